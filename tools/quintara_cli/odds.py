"""`quintara odds`: the exact odds of one run beside the engine's 10000-run estimate.

The exact figures follow the mass of all runs through the plan, so they carry no
sampling noise. Given a table (its maximum stake, La Partage) they are the live run's
at that table; the estimate is always the engine's own count of simulated runs, which
knows no table, shown with its 95% interval and the exact figure of the same rules, so
that the table's difference shows.
"""

from __future__ import annotations

import argparse
from pathlib import Path
from typing import Any, Dict, List, Tuple

from quintara_cli import amounts, engine, output, plots, run_checks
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
)
OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "odds",
        help="the exact probability of reaching the goal, and the estimate beside it",
        description="The exact probability that one run reaches its goal, at the simulator's "
        "table or at one with a maximum stake and La Partage, with how runs end; the engine's "
        "10000-run estimate (simulator's rules) beside it with its 95% interval; the expected "
        "result of a run and the distribution of the final balance.",
    )
    parser.add_argument(
        "--base-unit",
        type=amounts.positive,
        default=1.0,
        help="money value of one unit (default: %(default)g)",
    )
    amounts.add_run_options(parser)
    amounts.add_table_options(parser)
    parser.add_argument(
        "--runs",
        type=amounts.count_up_to(MAX_RUNS),
        default=None,
        help=f"simulated runs of the estimate, at most {MAX_RUNS} (default: the engine's 10000)",
    )
    parser.add_argument(
        "--seed", type=amounts.seed, default=None, help="seed of the estimate (default: a new one)"
    )
    parser.add_argument(
        "--plot", type=Path, default=None, metavar="FILE.png", help="draw the distribution"
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    parser.set_defaults(handler=odds, command_parser=parser)


def report(args: argparse.Namespace) -> Dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    runs = module.REPETITIONS if args.runs is None else args.runs
    run = (args.base_unit, args.balance, args.goal, args.max_loss)
    exact = module.exact_odds(*run, args.table_max, args.la_partage)
    simulator_probability = module.exact_probability(*run)
    progress = ProgressBar(runs, "simulating runs")
    successes = module.monte_carlo_successes(
        *run, runs, args.seed, progress.update if progress.shown else None
    )
    low, high = wilson_interval(successes, runs)
    goal_line = args.balance + args.goal
    result = exact["expected_final_balance"] - args.balance
    staked = exact["expected_staked"]
    return {
        "parameters": {
            "base_unit": args.base_unit,
            "initial_balance": args.balance,
            "goal": args.goal,
            "max_loss": args.max_loss,
        },
        "table": {"table_max": args.table_max, "la_partage": args.la_partage},
        "goal_line": goal_line,
        "exact_probability": exact["success_probability"],
        "exact_probability_simulator_rules": simulator_probability,
        "estimate": {
            "rules": "simulator",
            "runs": runs,
            "successes": successes,
            "probability": successes / runs if runs else None,
            "interval_95": [low, high],
            "seed": args.seed,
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


def _short_table(rows: List[Dict[str, Any]]) -> Tuple[List[Dict[str, Any]], int, float]:
    """The likeliest balances in balance order, and how many and how likely the rest are."""
    likeliest = sorted(rows, key=lambda row: -row["probability"])[:SHOWN_BALANCES]
    shown = sorted(likeliest, key=lambda row: row["balance"])
    rest = len(rows) - len(shown)
    return shown, rest, 1.0 - sum(row["probability"] for row in shown) if rest else 0.0


def _has_table(data: Dict[str, Any]) -> bool:
    return data["table"]["table_max"] is not None or data["table"]["la_partage"]


def _line(label: str, value: str, note: str = "") -> None:
    """One figure of the text output, the numbers lined up on their decimal points."""
    print(f"  {label:<41}{value}{note}")


def print_text(data: Dict[str, Any]) -> None:
    p = data["parameters"]
    table = data["table"]
    estimate = data["estimate"]
    print(
        f"Quintara odds: base unit {p['base_unit']:g}, balance {p['initial_balance']:g}, "
        f"goal {p['goal']:g} (goal line {data['goal_line']:g}), loss limit {p['max_loss']:g}"
    )
    print(f"  at {amounts.table_text(table['table_max'], table['la_partage'])}")
    print()
    _line("exact probability of reaching the goal", f"{100 * data['exact_probability']:8.4f} %")
    if _has_table(data):
        _line(
            "  the same at the simulator's table",
            f"{100 * data['exact_probability_simulator_rules']:8.4f} %",
        )
    if estimate["runs"]:
        low, high = estimate["interval_95"]
        _line(
            f"estimate from {estimate['runs']} simulated runs",
            f"{100 * estimate['probability']:6.2f} %",
            f"     (95% interval {100 * low:.2f} % to {100 * high:.2f} %; simulator's rules)",
        )
    share = data["expected_result_per_staked"]
    if share is None:
        share_text = "nothing staked"
    else:
        share_text = f"{100 * share:+.2f} % of {data['expected_staked']:.2f} staked"
    _line("expected result of one run", f"{data['expected_result']:+8.4f}", f"     ({share_text})")
    _line("expected spins per run", f"{data['expected_spins']:8.4f}")
    print()
    print("  how a run ends")
    for key, text in END_REASONS:
        _line(f"  {text}", f"{100 * data['end_reasons'][key]:8.4f} %")
    print("  outcome text of the run's close")
    for name in OUTCOMES:
        _line(f"  {name}", f"{100 * data['outcomes'][name]:8.4f} %")
    print()
    shown, rest, rest_probability = _short_table(data["distribution"])
    print("  final balance   probability")
    for row in shown:
        mark = "  goal" if row["reaches_goal"] else ""
        print(f"  {row['balance']:13.2f}   {100 * row['probability']:9.4f} %{mark}")
    if rest:
        print(f"  {rest} other balances {100 * rest_probability:7.4f} %")


def odds(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    plots.check_target(args.plot, parser)
    run_checks.warn_about_loss_limit("odds", args.balance, args.max_loss)
    data = report(args)
    if args.plot is not None:
        p = data["parameters"]
        table = data["table"]
        plots.distribution(
            args.plot,
            parser,
            [(row["balance"], row["probability"]) for row in data["distribution"]],
            data["goal_line"],
            args.balance,
            f"Final balance: base unit {p['base_unit']:g}, balance {p['initial_balance']:g}, "
            f"goal {p['goal']:g}, loss limit {p['max_loss']:g}\n"
            f"at {amounts.table_text(table['table_max'], table['la_partage'])} "
            f"(exact {100 * data['exact_probability']:.2f} %)",
        )
    return output.emit(args, data, print_text, "distribution")
