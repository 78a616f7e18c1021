"""`quintara odds`: the exact odds of one run beside the engine's 10000-run estimate.

The exact figures follow the mass of all runs through the plan, so they carry no
sampling noise. Given a table (its maximum stake, La Partage) they are the live run's
at that table; the estimate is always the engine's own count of simulated runs, which
knows no table, shown with its 95% interval and the exact figure of the same rules, so
that the table's difference shows.
"""

from __future__ import annotations

import argparse
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from quintara_cli import engine, option_types, options, output, plots, printing, run_checks
from quintara_cli.intervals import wilson_interval
from quintara_cli.progress import ProgressBar

# The distribution table shows this many of the likeliest final balances.
SHOWN_BALANCES = 12
# The estimate counts its runs in a C int; `_odds.MAX_RUNS` is the same bound.
MAX_RUNS = 2**31 - 1

# How the text names each way a run ends, in the order the live run tests them.
END_REASONS = (
    ("goal", "goal line reached"),
    ("loss_limit", "loss limit (next stake could break it)"),
    ("table_max", "table maximum (next stake above it)"),
    ("plan_end", "end of the plan (11 results on a side)"),
    ("uncovered", "stake refused (above the balance)"),
)
OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")


# What --help says: the line in the list of subcommands, then the description.
SUMMARY = """\
the exact probability of reaching the goal, and the estimate beside it

The exact probability that one run reaches its goal, at the simulator's table or at one
with a maximum stake, La Partage and a refusal of stakes above the balance, with how
runs end; the engine's 10000-run estimate
(simulator's rules) beside it with its 95% interval; the expected result of a run and
the distribution of the final balance.
"""


@dataclass(frozen=True)
class OddsArgs:
    """What `quintara odds` is asked."""

    run: options.RunAmounts
    table: options.TableRules
    runs: int | None
    seed: int | None
    outputs: options.Outputs


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "odds", run_command, SUMMARY)
    options.add_amounts(parser, options.RUN_PARAMETERS)
    options.add_table_rules(parser, table_max=None)
    options.add_covered_only(parser)
    parser.add_argument(
        "--runs",
        type=option_types.count_up_to(MAX_RUNS),
        default=None,
        help=f"simulated runs of the estimate, at most {MAX_RUNS} (default: the engine's 10000)",
    )
    options.add_seed(parser, "seed of the estimate (default: a new one)")
    options.add_outputs(parser, "the distribution of the final balance")


def parse(args: argparse.Namespace, parser: argparse.ArgumentParser) -> OddsArgs:
    run = options.RunAmounts(**options.amounts_of(args, parser, options.RUN_PARAMETERS))
    run_checks.refuse_amounts_lost_in_rounding(
        parser, run.initial_balance, goals=[run.goal], max_loss=run.max_loss, units=[run.base_unit]
    )
    table = options.table_rules_of(args)
    run_checks.warn_about_loss_limit(
        "odds",
        run.initial_balance,
        run.max_loss,
        table.covered_only,
    )
    return OddsArgs(run, table, args.runs, args.seed, options.outputs_of(args))


def report(asked: OddsArgs) -> dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    runs = module.REPETITIONS if asked.runs is None else asked.runs
    run, table = asked.run, asked.table
    exact = module.exact_odds(
        *run.as_tuple(), table.table_max, table.la_partage, covered_only=table.covered_only
    )
    simulator_probability = module.exact_probability(*run.as_tuple())
    with ProgressBar(runs, "simulating runs") as progress:
        successes = module.monte_carlo_successes(
            *run.as_tuple(), runs, asked.seed, progress.update if progress.active else None
        )
    low, high = wilson_interval(successes, runs)
    goal_line = run.initial_balance + run.goal
    result = exact["expected_final_balance"] - run.initial_balance
    staked = exact["expected_staked"]
    return {
        "parameters": run.as_dict(),
        "table": table.as_dict(),
        "goal_line": goal_line,
        "exact_probability": exact["success_probability"],
        "exact_probability_simulator_rules": simulator_probability,
        "estimate": {
            "rules": "simulator",
            "runs": runs,
            "successes": successes,
            "probability": successes / runs if runs else None,
            "interval_95": [low, high],
            "seed": asked.seed,
        },
        "end_reasons": exact["end_reasons"],
        "outcomes": exact["outcomes"],
        "expected_final_balance": exact["expected_final_balance"],
        "expected_result": result,
        "expected_staked": staked,
        "expected_result_per_staked": result / staked if staked else None,
        "expected_spins": exact["expected_spins"],
        "distribution": [
            {"balance": balance, "probability": p, "reaches_goal": balance >= goal_line}
            for balance, p in exact["distribution"]
        ],
    }


def _short_table(rows: list[dict[str, Any]]) -> tuple[list[dict[str, Any]], int, float]:
    """The likeliest balances in balance order, and how many and how likely the rest are."""
    likeliest = sorted(rows, key=lambda row: -row["probability"])[:SHOWN_BALANCES]
    shown = sorted(likeliest, key=lambda row: row["balance"])
    rest = len(rows) - len(shown)
    return shown, rest, 1.0 - sum(row["probability"] for row in shown) if rest else 0.0


def _has_table(data: dict[str, Any]) -> bool:
    table = data["table"]
    return table["table_max"] is not None or table["la_partage"] or table.get("covered_only", False)


def _line(label: str, value: str, note: str = "") -> None:
    """One figure of the text output, the numbers lined up on their decimal points."""
    print(f"  {label:<41}{value}{note}")


def print_text(data: dict[str, Any]) -> None:
    p = data["parameters"]
    table = data["table"]
    estimate = data["estimate"]
    print(
        f"Quintara odds: base unit {p['base_unit']:g}, balance {p['initial_balance']:g}, "
        f"goal {p['goal']:g} (goal line {data['goal_line']:g}), loss limit {p['max_loss']:g}"
    )
    print(f"  at {options.TableRules(**table).text()}")
    print()
    _line("exact probability of reaching the goal", f"{100 * data['exact_probability']:8.4f} %")
    if _has_table(data):
        _line(
            "  the same at the simulator's table",
            f"{100 * data['exact_probability_simulator_rules']:8.4f} %",
        )
    print("    (the run ends at or above the goal line, whatever stopped it)")
    if estimate["runs"]:
        low, high = estimate["interval_95"]
        _line(
            f"estimate from {estimate['runs']} simulated runs",
            f"{100 * estimate['probability']:6.2f} %",
            f"     (95% interval {100 * low:.2f} % to {100 * high:.2f} %; simulator's rules)",
        )
    else:
        _line("estimate from simulated runs", "    none", "     (--runs 0 asks for none)")
    share = data["expected_result_per_staked"]
    if share is None:
        share_text = "nothing staked"
    else:
        share_text = f"{100 * share:+.2f} % of {printing.amount(data['expected_staked'])} staked"
    _line(
        "expected result of one run",
        printing.amount(data["expected_result"], places=4, sign=True, width=8),
        f"     ({share_text})",
    )
    _line("expected spins per run", f"{data['expected_spins']:8.4f}")
    print()
    print("  how a run ends: what stopped it (a run that another bound stops above the goal")
    print("  line reaches the goal too)")
    for key, text in END_REASONS:
        # Only a table that refuses uncovered stakes ends a run that way.
        if key != "uncovered" or table.get("covered_only", False):
            _line(f"  {text}", f"{100 * data['end_reasons'][key]:8.4f} %")
    print("  outcome text of the run's close")
    for name in OUTCOMES:
        _line(f"  {name}", f"{100 * data['outcomes'][name]:8.4f} %")
    print()
    shown, rest, rest_probability = _short_table(data["distribution"])
    print("  final balance   probability")
    for row in shown:
        mark = "  goal" if row["reaches_goal"] else ""
        balance = printing.amount(row["balance"], width=13)
        print(f"  {balance}   {100 * row['probability']:9.4f} %{mark}")
    if rest:
        print(f"  {rest} other balances {100 * rest_probability:7.4f} %")


def draw(asked: OddsArgs, path: Path, data: dict[str, Any]) -> None:
    run = asked.run
    plots.distribution(
        path,
        [(row["balance"], row["probability"]) for row in data["distribution"]],
        data["goal_line"],
        run.initial_balance,
        f"Final balance: base unit {run.base_unit:g}, balance {run.initial_balance:g}, "
        f"goal {run.goal:g}, loss limit {run.max_loss:g}\n"
        f"at {asked.table.text()} (exact {100 * data['exact_probability']:.4f} %)",
    )


run_command = output.analysis(parse, report, draw, print_text, "distribution")
