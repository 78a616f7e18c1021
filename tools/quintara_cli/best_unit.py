"""`quintara best-unit`: the exact best base unit, and how often the estimate misses it.

The engine's search ranks the units by 10000-run estimates, whose noise of about one
point can put a worse unit first when two are close. This command ranks them by their
exact probabilities at the table given (its maximum stake, La Partage), with the same
eligibility and tie rules, then repeats the engine's search (which knows no table) to
count how often it would have chosen another unit. It recommends only a unit that can
be played: eligible, and with a first stake the table takes. Units are compared by
value, so a unit given twice is one candidate.
"""

from __future__ import annotations

import argparse
import math
from pathlib import Path
from typing import Any, Dict, List, Optional

from quintara_cli import amounts, engine, output, plots, run_checks
from quintara_cli.intervals import Z95
from quintara_cli.progress import ProgressBar

# Each repeat is one 10000-run estimate per eligible unit.
MAX_REPEATS = 10000


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "best-unit",
        help="the base unit with the best exact odds, and how often the estimate misses it",
        description="Every unit with its eligibility, exact probability and expected result at "
        "the table given, the exact best of the units that can be played there, and how often "
        "the engine's 10000-run search (simulator's rules) picks another unit.",
    )
    parser.add_argument(
        "--units",
        type=amounts.unit_list,
        default=amounts.unit_list("0.1,0.2,0.5,1,2,5"),
        help="candidate units, comma separated, in the order tried; a value given twice is one "
        f"unit; at most {amounts.MAX_LIST} (default: 0.1,0.2,0.5,1,2,5)",
    )
    amounts.add_run_options(parser)
    amounts.add_table_options(parser)
    parser.add_argument(
        "--repeats",
        type=amounts.count_up_to(MAX_REPEATS),
        default=200,
        help=f"times the 10000-run search is repeated, at most {MAX_REPEATS}; 0 skips it "
        "(default: %(default)s)",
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


def _exact_best(rows: List[Dict[str, Any]]) -> Optional[int]:
    """The first playable unit with the highest exact probability, if any is playable."""
    best = None
    for index, row in enumerate(rows):
        if row["playable"] and (
            best is None or row["exact_probability"] > rows[best]["exact_probability"]
        ):
            best = index
    return best


def report(args: argparse.Namespace, progress: ProgressBar) -> Dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    units, merged = amounts.distinct(args.units)
    rows = []
    for unit in units:
        eligible = module.is_eligible(unit, args.balance, args.goal, args.max_loss)
        taken = module.first_stake_taken(unit, args.table_max)
        row: Dict[str, Any] = {
            "unit": unit,
            "eligible": eligible,
            "first_stake_taken": taken,
            "playable": eligible and taken,
        }
        if eligible:
            exact = module.exact_odds(
                unit, args.balance, args.goal, args.max_loss, args.table_max, args.la_partage
            )
            row["exact_probability"] = exact["success_probability"]
            row["expected_result"] = exact["expected_final_balance"] - args.balance
        else:
            row["exact_probability"] = None
            row["expected_result"] = None
        rows.append(row)
    best = _exact_best(rows)

    picks = [0] * len(units)
    progress.update(0)
    for repeat in range(args.repeats):
        seed = None if args.seed is None else (args.seed + repeat) % 2**64
        index, _ = module.monte_carlo_search(units, args.balance, args.goal, args.max_loss, seed)
        picks[index] += 1
        progress.update(repeat + 1)
    for row, count in zip(rows, picks):
        row["estimate_picks"] = count
    missed = None if best is None else args.repeats - picks[best]
    if best is not None:
        exact_best = {
            "index": best,
            "unit": units[best],
            "probability": rows[best]["exact_probability"],
        }
        no_best = None
    else:
        exact_best = None
        no_best = (
            "no eligible unit has a first stake within the table maximum"
            if any(row["eligible"] for row in rows)
            else "no unit is eligible: a unit must be at most the goal, the balance and the "
            "loss limit"
        )
    return {
        "parameters": {
            "initial_balance": args.balance,
            "goal": args.goal,
            "max_loss": args.max_loss,
        },
        "table": {"table_max": args.table_max, "la_partage": args.la_partage},
        "units": rows,
        "merged_duplicates": merged,
        "exact_best": exact_best,
        "no_exact_best": no_best,
        "repeats": args.repeats,
        "estimate_misses": missed,
        "estimate_miss_share": (
            missed / args.repeats if missed is not None and args.repeats else None
        ),
    }


def _half_width(probability: float, runs: int) -> float:
    """Half the 95% spread of an estimate from `runs` runs around `probability`."""
    return Z95 * math.sqrt(probability * (1 - probability) / runs)


def _eligibility(row: Dict[str, Any]) -> str:
    if not row["eligible"]:
        return "no"
    return "yes" if row["first_stake_taken"] else "above max"


def print_text(data: Dict[str, Any]) -> None:
    p = data["parameters"]
    table = data["table"]
    print(
        f"Quintara best unit: balance {p['initial_balance']:g}, goal {p['goal']:g}, "
        f"loss limit {p['max_loss']:g}"
    )
    print(f"  at {amounts.table_text(table['table_max'], table['la_partage'])}")
    print()
    picked = data["repeats"] > 0
    heading = "        unit   eligible  exact probability  expected result"
    print(heading + ("  estimate picks" if picked else ""))
    exact_best = data["exact_best"]
    best = None if exact_best is None else exact_best["index"]
    for index, row in enumerate(data["units"]):
        if row["eligible"]:
            figures = f"{100 * row['exact_probability']:15.4f} %  {row['expected_result']:+15.4f}"
        else:
            figures = f"{'-':>17}  {'-':>15}"
        picks = f"  {row['estimate_picks']:14d}" if picked else ""
        mark = "  <- exact best" if index == best else ""
        print(f"  {row['unit']:10g}  {_eligibility(row):>9}  {figures}{picks}{mark}")
    print()
    if data["merged_duplicates"]:
        repeated = ", ".join(f"{unit:g}" for unit in data["merged_duplicates"])
        print(f"  {repeated} given more than once: duplicates were merged")
    if exact_best is None:
        print(f"  no exact best: {data['no_exact_best']}")
    else:
        print(f"  exact best: {exact_best['unit']:g} at {100 * exact_best['probability']:.4f} %")
    if picked and data["estimate_misses"] is not None:
        print(
            f"  the 10000-run search picked another unit in {data['estimate_misses']} of "
            f"{data['repeats']} repeats ({100 * data['estimate_miss_share']:.1f} %)"
        )


def best_unit(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    plots.check_target(args.plot, parser)
    run_checks.warn_about_loss_limit("best-unit", args.balance, args.max_loss)
    progress = ProgressBar(args.repeats, "repeating the 10000-run search")
    data = report(args, progress)
    if args.plot is not None:
        module = engine.load()
        rows = [(row["unit"], row["exact_probability"]) for row in data["units"]]
        noise = [
            _half_width(p, module.REPETITIONS) if p is not None else 0.0 for _, p in rows
        ]
        p = data["parameters"]
        best = data["exact_best"]
        plots.units(
            args.plot,
            parser,
            rows,
            noise,
            None if best is None else best["unit"],
            f"Balance {p['initial_balance']:g}, goal {p['goal']:g}, loss limit {p['max_loss']:g}\n"
            f"at {amounts.table_text(args.table_max, args.la_partage)}",
        )
    return output.emit(args, data, print_text, "chart")
