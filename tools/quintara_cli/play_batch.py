"""`quintara play --runs N`: many live runs back to back, beside the exact odds.

Each run is a real `Quintara_Strategy` call at the simulated table, played in table time
without any real pause and without the live graph, starting from the table's latest
results as they stand when the previous run ended, with the balance opened afresh. The
table is fair and the engine plays every spin, so the share of runs that reach the goal
must agree with the exact odds of the same table (its maximum stake and La Partage
included); the summary puts the two side by side, and the histogram of the final
balances carries the exact distribution drawn over it.
"""

from __future__ import annotations

import json
import sys
import time
from collections import Counter
from collections.abc import Sequence
from pathlib import Path
from typing import Any

from quintara_cli import engine as odds_engine
from quintara_cli import output, play_charts, plot_extra
from quintara_cli.intervals import wilson_interval
from quintara_cli.odds_cmd import OUTCOMES
from quintara_cli.play_options import PlayArgs
from quintara_cli.play_table import build_table, fail, header_lines, load_engine
from quintara_cli.progress import ProgressBar
from quintara_table import STOP_REASONS, STOP_TEXTS, RunJournal, RunReporter, install

# The progress bar is redrawn this many times over a batch at most.
PROGRESS_STEPS = 200


def run_entry(journal: RunJournal) -> dict[str, Any]:
    return {
        "outcome": journal.outcome,
        "final_balance": journal.final_balance,
        "reached_goal": journal.final_balance is not None
        and journal.final_balance >= journal.request.goal_line,
        "stop_reason": journal.stop_reason,
        "spins": len(journal.spins),
    }


def exact_figures(asked: PlayArgs, table_max: float) -> dict[str, Any]:
    """The exact odds of one run at this table, from the engine core."""
    result: dict[str, Any] = odds_engine.load().exact_odds(
        asked.run.base_unit,
        asked.run.initial_balance,
        asked.run.goal,
        asked.run.max_loss,
        table_max=table_max,
        la_partage=asked.table.rules.la_partage,
        covered_only=asked.table.rules.covered_only,
    )
    return result


def summarise(runs: list[dict[str, Any]], opening: float, exact: dict[str, Any]) -> dict[str, Any]:
    count = len(runs)
    reached = sum(1 for run in runs if run["reached_goal"])
    low, high = wilson_interval(reached, count)
    finals = [run["final_balance"] for run in runs]
    worst = min(range(count), key=lambda k: finals[k])
    best = max(range(count), key=lambda k: finals[k])
    stops = Counter(run["stop_reason"] for run in runs)
    outcomes = Counter(run["outcome"] for run in runs)
    exact_probability = exact["success_probability"]
    return {
        "runs": count,
        "reached_goal": reached,
        "share_reaching_goal": reached / count,
        "interval_95": [low, high],
        "exact_probability": exact_probability,
        "exact_inside_interval": low <= exact_probability <= high,
        "mean_final_balance": sum(finals) / count,
        "mean_result": sum(finals) / count - opening,
        "exact_expected_result": exact["expected_final_balance"] - opening,
        "worst_run": {"run": worst + 1, "final_balance": finals[worst]},
        "best_run": {"run": best + 1, "final_balance": finals[best]},
        "stop_reasons": {reason: stops.get(reason, 0) for reason in STOP_REASONS},
        "exact_stop_reasons": {r: exact["end_reasons"].get(r, 0.0) for r in STOP_REASONS},
        "outcomes": {outcome: outcomes.get(outcome, 0) for outcome in OUTCOMES},
        "exact_outcomes": {o: exact["outcomes"].get(o, 0.0) for o in OUTCOMES},
        # Spins as the odds count them: the spins each run booked after its start.
        "mean_spins": sum(run["spins"] for run in runs) / count,
        "exact_expected_spins": exact["expected_spins"],
    }


def print_summary(summary: dict[str, Any], currency: str) -> None:
    count = summary["runs"]
    low, high = summary["interval_95"]
    inside = "inside" if summary["exact_inside_interval"] else "OUTSIDE"
    print()
    print(
        f"  reached the goal       {summary['reached_goal']} of {count} runs, "
        f"{100 * summary['share_reaching_goal']:.2f} % (95% interval {100 * low:.2f} % to "
        f"{100 * high:.2f} %)"
    )
    print(
        f"  exact odds, this table {100 * summary['exact_probability']:.4f} % ({inside} the "
        "interval)"
    )
    print(
        f"  mean result per run    {summary['mean_result']:+.2f} {currency} (exact "
        f"{summary['exact_expected_result']:+.2f})"
    )
    worst, best = summary["worst_run"], summary["best_run"]
    print(
        f"  worst run              run {worst['run']}, final balance {worst['final_balance']:.2f}"
    )
    print(f"  best run               run {best['run']}, final balance {best['final_balance']:.2f}")
    print(
        f"  mean spins per run     {summary['mean_spins']:.2f} (exact "
        f"{summary['exact_expected_spins']:.4f})"
    )
    print()
    _print_shares(
        "stop reason (what stopped the run)",
        [(STOP_TEXTS[r], r) for r in STOP_REASONS],
        summary["stop_reasons"],
        summary["exact_stop_reasons"],
        count,
    )
    print()
    _print_shares(
        "outcome", [(o, o) for o in OUTCOMES], summary["outcomes"], summary["exact_outcomes"], count
    )


def play_runs(asked: PlayArgs, count: int) -> int:
    # Nobody watches a batch in real time, so the table's waits go straight to the moment
    # they wait for instead of polling every half second.
    table = build_table(asked.table, speed=0.0, poll=3600.0)
    exact = exact_figures(asked, table.max_bets()[6])
    out = sys.stderr if asked.json else sys.stdout
    for line in header_lines(asked.run, table):
        print(line, file=out)
    installation = install(table, None, window=False, reporter=RunReporter(quiet=True))
    engine = load_engine()
    if engine is None:
        installation.uninstall()
        return 1
    step = max(1, count // PROGRESS_STEPS)
    runs: list[dict[str, Any]] = []
    discrepancies: list[str] = []
    started = time.monotonic()
    request = asked.run
    interrupted = False
    try:
        with ProgressBar(count, "runs") as progress:
            for number in range(1, count + 1):
                journal = installation.play(engine, request)
                runs.append(run_entry(journal))
                discrepancies.extend(f"run {number}: {d}" for d in journal.discrepancies)
                if number % step == 0 or number == count:
                    progress.update(number)
    except KeyboardInterrupt:
        # The runs played so far are summed up: a long batch stopped is not time lost.
        interrupted = True
        played = f"interrupted after {len(runs)} of {count} runs"
        fail(f"{played}; the summary is of those" if runs else played)
        if not runs:
            return 130
    except Exception as error:  # a failing run ends the command, without a traceback
        return fail(f"run {len(runs) + 1} stopped: {type(error).__name__}: {error}")
    finally:
        installation.uninstall()
    seconds = time.monotonic() - started
    summary = summarise(runs, asked.run.initial_balance, exact)
    summary["seconds"] = seconds
    histogram = draw_histogram(asked, runs, exact, summary)
    if asked.json:
        batch = {
            "runs": runs,
            "summary": summary,
            "interrupted": interrupted,
            "files": output.files(histogram=histogram),
        }
        json.dump(batch, sys.stdout, indent=1)
        print()
    else:
        print_summary(summary, asked.table.currency)
        print()
        drawn = f"histogram of the final balances: {histogram}" if histogram else "no histogram"
        print(f"  played in {seconds:.1f} s; {drawn}")
    for discrepancy in discrepancies[:10]:
        fail(f"the table disagrees with the engine: {discrepancy}")
    if interrupted:
        return 130
    return 1 if discrepancies else 0


def draw_histogram(
    asked: PlayArgs,
    runs: list[dict[str, Any]],
    exact: dict[str, Any],
    summary: dict[str, Any],
) -> Path | None:
    """The batch's histogram, or None, said why, where matplotlib is not installed."""
    if not plot_extra.available():
        fail(f"{plot_extra.hint('the histogram')}; the batch is summed up without it")
        return None
    amounts, table = asked.run, asked.table
    shares = Counter(run["final_balance"] for run in runs)
    return play_charts.batch_histogram(
        asked.out / "batches",
        observed={balance: n / len(runs) for balance, n in shares.items()},
        exact=exact["distribution"],
        goal_line=amounts.goal_line,
        loss_floor=amounts.loss_floor,
        opening=amounts.initial_balance,
        currency=table.currency,
        title=(
            f"{len(runs)} runs at {table.name}: base unit {amounts.base_unit:g}, balance "
            f"{amounts.initial_balance:g}, goal {amounts.goal:g}, loss limit "
            f"{amounts.max_loss:g}, maximum {table.table_max:g}"
            f"{', La Partage' if table.rules.la_partage else ''}\n"
            f"reached the goal {100 * summary['share_reaching_goal']:.2f} % "
            f"(exact {100 * summary['exact_probability']:.4f} %)"
        ),
    )


def _print_shares(
    heading: str,
    rows: Sequence[tuple[str, str]],
    counted: dict[str, int],
    exact: dict[str, float],
    count: int,
) -> None:
    """One table of runs counted by `key`, with their share and the exact probability."""
    print(f"  {heading:<45}   runs     share       exact")
    for label, key in rows:
        runs = counted[key]
        print(f"  {label:<45} {runs:>6} {100 * runs / count:8.2f} % {100 * exact[key]:9.4f} %")
