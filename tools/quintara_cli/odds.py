"""`quintara odds`: the exact odds of one run beside the engine's 10000-run estimate.

The exact figures follow the mass of all runs through the plan, so they carry no
sampling noise; the estimate is the same count of simulated runs that the engine's
percentage makes, shown with its 95% interval to show how far it may wander.
"""

from __future__ import annotations

import argparse
from pathlib import Path
from typing import Any, Dict, List, Tuple

from quintara_cli import amounts, engine, output, plots
from quintara_cli.intervals import wilson_interval

# The distribution table shows this many of the likeliest final balances.
SHOWN_BALANCES = 12


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "odds",
        help="the exact probability of reaching the goal, and the estimate beside it",
        description="The exact probability that one simulated run reaches its goal, the "
        "10000-run estimate beside it with its 95% interval, the expected result of a run "
        "and the distribution of the final balance.",
    )
    parser.add_argument(
        "--base-unit",
        type=amounts.positive,
        default=1.0,
        help="money value of one unit (default: %(default)g)",
    )
    amounts.add_run_options(parser)
    parser.add_argument(
        "--runs",
        type=amounts.count,
        default=None,
        help="simulated runs of the estimate (default: the engine's 10000)",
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
    exact = module.exact_odds(args.base_unit, args.balance, args.goal, args.max_loss)
    successes = module.monte_carlo_successes(
        args.base_unit, args.balance, args.goal, args.max_loss, runs, args.seed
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
        "goal_line": goal_line,
        "exact_probability": exact["success_probability"],
        "estimate": {
            "runs": runs,
            "successes": successes,
            "probability": successes / runs if runs else None,
            "interval_95": [low, high],
            "seed": args.seed,
        },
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


def print_text(data: Dict[str, Any]) -> None:
    p = data["parameters"]
    estimate = data["estimate"]
    print(
        f"Quintara odds: base unit {p['base_unit']:g}, balance {p['initial_balance']:g}, "
        f"goal {p['goal']:g} (goal line {data['goal_line']:g}), loss limit {p['max_loss']:g}"
    )
    print()
    print(f"  exact probability of reaching the goal   {100 * data['exact_probability']:8.4f} %")
    if estimate["runs"]:
        low, high = estimate["interval_95"]
        print(
            f"  estimate from {estimate['runs']} simulated runs    "
            f"{100 * estimate['probability']:8.2f} %   "
            f"(95% interval {100 * low:.2f} % to {100 * high:.2f} %)"
        )
    share = data["expected_result_per_staked"]
    if share is None:
        share_text = "nothing staked"
    else:
        share_text = f"{100 * share:+.2f} % of {data['expected_staked']:.2f} staked"
    result = data["expected_result"]
    print(f"  expected result of one run              {result:+9.4f}   ({share_text})")
    print(f"  expected spins per run                  {data['expected_spins']:9.4f}")
    print()
    shown, rest, rest_probability = _short_table(data["distribution"])
    print("  final balance   probability")
    for row in shown:
        mark = "  goal" if row["reaches_goal"] else ""
        print(f"  {row['balance']:13.2f}   {100 * row['probability']:9.4f} %{mark}")
    if rest:
        print(f"  {rest} other balances {100 * rest_probability:7.4f} %")


def odds(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    data = report(args)
    if args.plot is not None:
        p = data["parameters"]
        plots.distribution(
            args.plot,
            parser,
            [(row["balance"], row["probability"]) for row in data["distribution"]],
            data["goal_line"],
            args.balance,
            f"Final balance: base unit {p['base_unit']:g}, balance {p['initial_balance']:g}, "
            f"goal {p['goal']:g}, loss limit {p['max_loss']:g} "
            f"(exact {100 * data['exact_probability']:.2f} %)",
        )
    return output.emit(args, data, print_text, "distribution")
