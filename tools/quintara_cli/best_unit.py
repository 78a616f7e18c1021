"""`quintara best-unit`: the exact best base unit, and how often the estimate misses it.

The engine's search ranks the units by 10000-run estimates, whose noise of about one
point can put a worse unit first when two are close. This command ranks them by their
exact probabilities, with the same eligibility and tie rules, then repeats the engine's
search to count how often it would have chosen another unit.
"""

from __future__ import annotations

import argparse
import math
from pathlib import Path
from typing import Any, Dict, List

from quintara_cli import amounts, engine, output, plots
from quintara_cli.intervals import Z95
from quintara_cli.progress import ProgressBar


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "best-unit",
        help="the base unit with the best exact odds, and how often the estimate misses it",
        description="Every unit with its eligibility, exact probability and expected result, "
        "the exact best, and how often the engine's 10000-run search picks another unit.",
    )
    parser.add_argument(
        "--units",
        type=amounts.unit_list,
        default=amounts.unit_list("0.1,0.2,0.5,1,2,5"),
        help="candidate units, comma separated, in the order tried (default: 0.1,0.2,0.5,1,2,5)",
    )
    amounts.add_run_options(parser)
    parser.add_argument(
        "--repeats",
        type=amounts.count,
        default=200,
        help="times the 10000-run search is repeated; 0 skips it (default: %(default)s)",
    )
    parser.add_argument(
        "--seed",
        type=amounts.seed,
        default=None,
        help="seed of the first repeated search, the next ones counting up (default: new ones)",
    )
    parser.add_argument(
        "--plot", type=Path, default=None, metavar="FILE.png", help="draw probability against unit"
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    parser.set_defaults(handler=best_unit, command_parser=parser)


def report(args: argparse.Namespace, progress: ProgressBar) -> Dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    units: List[float] = args.units
    rows = []
    for unit in units:
        eligible = module.is_eligible(unit, args.balance, args.goal, args.max_loss)
        row: Dict[str, Any] = {"unit": unit, "eligible": eligible}
        if eligible:
            exact = module.exact_odds(unit, args.balance, args.goal, args.max_loss)
            row["exact_probability"] = exact["success_probability"]
            row["expected_result"] = exact["expected_final_balance"] - args.balance
        else:
            row["exact_probability"] = None
            row["expected_result"] = None
        rows.append(row)
    best, best_probability = module.exact_search(units, args.balance, args.goal, args.max_loss)

    picks = [0] * len(units)
    progress.update(0)
    for repeat in range(args.repeats):
        seed = None if args.seed is None else (args.seed + repeat) % 2**64
        index, _ = module.monte_carlo_search(units, args.balance, args.goal, args.max_loss, seed)
        picks[index] += 1
        progress.update(repeat + 1)
    for row, count in zip(rows, picks):
        row["estimate_picks"] = count
    missed = args.repeats - picks[best]
    return {
        "parameters": {
            "initial_balance": args.balance,
            "goal": args.goal,
            "max_loss": args.max_loss,
        },
        "units": rows,
        "exact_best": {"index": best, "unit": units[best], "probability": best_probability},
        "repeats": args.repeats,
        "estimate_misses": missed,
        "estimate_miss_share": missed / args.repeats if args.repeats else None,
    }


def _half_width(probability: float, runs: int) -> float:
    """Half the 95% spread of an estimate from `runs` runs around `probability`."""
    return Z95 * math.sqrt(probability * (1 - probability) / runs)


def print_text(data: Dict[str, Any]) -> None:
    p = data["parameters"]
    print(
        f"Quintara best unit: balance {p['initial_balance']:g}, goal {p['goal']:g}, "
        f"loss limit {p['max_loss']:g}"
    )
    print()
    picked = data["repeats"] > 0
    heading = "        unit  eligible  exact probability  expected result"
    print(heading + ("  estimate picks" if picked else ""))
    best = data["exact_best"]["index"]
    for index, row in enumerate(data["units"]):
        if row["eligible"]:
            figures = f"{100 * row['exact_probability']:15.4f} %  {row['expected_result']:+15.4f}"
        else:
            figures = f"{'-':>17}  {'-':>15}"
        picks = f"  {row['estimate_picks']:14d}" if picked else ""
        mark = "  <- exact best" if index == best else ""
        eligible = "yes" if row["eligible"] else "no"
        print(f"  {row['unit']:10g}  {eligible:>8}  {figures}{picks}{mark}")
    print()
    exact_best = data["exact_best"]
    print(f"  exact best: {exact_best['unit']:g} at {100 * exact_best['probability']:.4f} %")
    if picked:
        print(
            f"  the 10000-run search picked another unit in {data['estimate_misses']} of "
            f"{data['repeats']} repeats ({100 * data['estimate_miss_share']:.1f} %)"
        )


def best_unit(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    progress = ProgressBar(args.repeats, "repeating the 10000-run search")
    data = report(args, progress)
    if args.plot is not None:
        module = engine.load()
        rows = [(row["unit"], row["exact_probability"]) for row in data["units"]]
        noise = [
            _half_width(p, module.REPETITIONS) if p is not None else 0.0 for _, p in rows
        ]
        p = data["parameters"]
        plots.units(
            args.plot,
            parser,
            rows,
            noise,
            data["exact_best"]["unit"],
            f"Balance {p['initial_balance']:g}, goal {p['goal']:g}, loss limit {p['max_loss']:g}",
        )
    return output.emit(args, data, print_text, "chart")
