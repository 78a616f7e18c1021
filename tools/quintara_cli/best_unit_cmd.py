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
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from quintara_cli import engine, option_types, options, output, plots, printing, ranking, run_checks
from quintara_cli.intervals import Z95
from quintara_cli.progress import ProgressBar

# Each repeat is one 10000-run estimate per eligible unit.
MAX_REPEATS = 10000
AMOUNTS = (options.BALANCE, options.GOAL, options.MAX_LOSS)


# What --help says: the line in the list of subcommands, then the description.
SUMMARY = """\
the base unit with the best exact odds, and how often the estimate misses it

Every unit with its eligibility, exact probability and expected result at the table
given, the exact best of the units that can be played there, and how often the engine's
10000-run search (simulator's rules) picks another unit.
"""


@dataclass(frozen=True)
class BestUnitArgs:
    """What `quintara best-unit` is asked; the units once each, in the order given."""

    units: tuple[float, ...]
    merged_units: tuple[float, ...]
    initial_balance: float
    goal: float
    max_loss: float
    table: options.TableRules
    repeats: int
    seed: int | None
    outputs: options.Outputs


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "best-unit", run_command, SUMMARY)
    options.add_amounts(parser, AMOUNTS)
    options.add_units(
        parser,
        "0.1,0.2,0.5,1,2,5",
        "candidate units in the order tried, a value given twice being one unit",
    )
    options.add_table_rules(parser, table_max=None)
    options.add_covered_only(parser)
    parser.add_argument(
        "--repeats",
        type=option_types.count_up_to(MAX_REPEATS),
        default=200,
        help=f"times the 10000-run search is repeated, at most {MAX_REPEATS}; 0 skips it "
        "(default: %(default)s)",
    )
    options.add_seed(
        parser, "seed of the first repeated search, the next ones counting up (default: new ones)"
    )
    options.add_outputs(parser, "the probability against the unit")


def parse(args: argparse.Namespace, parser: argparse.ArgumentParser) -> BestUnitArgs:
    amounts = options.amounts_of(args, parser, AMOUNTS)
    units, merged = option_types.distinct(args.units)
    run_checks.refuse_amounts_lost_in_rounding(
        parser,
        amounts[options.BALANCE],
        goals=[amounts[options.GOAL]],
        max_loss=amounts[options.MAX_LOSS],
        units=units,
        unit_option="--units",
    )
    table = options.table_rules_of(args)
    run_checks.warn_about_loss_limit(
        "best-unit",
        amounts[options.BALANCE],
        amounts[options.MAX_LOSS],
        table.covered_only,
    )
    return BestUnitArgs(
        tuple(units),
        tuple(merged),
        amounts[options.BALANCE],
        amounts[options.GOAL],
        amounts[options.MAX_LOSS],
        table,
        args.repeats,
        args.seed,
        options.outputs_of(args),
    )


def report(asked: BestUnitArgs) -> dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    units = list(asked.units)
    amounts = (asked.initial_balance, asked.goal, asked.max_loss)
    table = asked.table
    rows = []
    for unit in units:
        eligible = module.is_eligible(unit, *amounts)
        taken = module.first_stake_taken(unit, table.table_max)
        row: dict[str, Any] = {
            "unit": unit,
            "eligible": eligible,
            "first_stake_taken": taken,
            "playable": eligible and taken,
        }
        if eligible:
            exact = module.exact_odds(
                unit, *amounts, table.table_max, table.la_partage, covered_only=table.covered_only
            )
            row["exact_probability"] = exact["success_probability"]
            row["expected_result"] = exact["expected_final_balance"] - asked.initial_balance
        else:
            row["exact_probability"] = None
            row["expected_result"] = None
        rows.append(row)
    candidates = [ranking.candidate(row) for row in rows]
    best = ranking.best_index(candidates)

    picks = [0] * len(units)
    with ProgressBar(asked.repeats, "repeating the 10000-run search") as progress:
        for repeat in range(asked.repeats):
            seed = None if asked.seed is None else asked.seed + repeat
            index, _ = module.monte_carlo_search(units, *amounts, seed)
            picks[index] += 1
            progress.update(repeat + 1)
    for row, count in zip(rows, picks):
        row["estimate_picks"] = count
        # The search falls back to its first candidate when no eligible unit has a chance.
        row["picked_as_fallback"] = count > 0 and not row["eligible"]
    missed = None if best is None else asked.repeats - picks[best]
    exact_best = None
    if best is not None:
        exact_best = {
            "index": best,
            "unit": units[best],
            "probability": rows[best]["exact_probability"],
        }
    return {
        "parameters": {
            "initial_balance": asked.initial_balance,
            "goal": asked.goal,
            "max_loss": asked.max_loss,
        },
        "table": table.as_dict(),
        "units": rows,
        "merged_duplicates": list(asked.merged_units),
        "exact_best": exact_best,
        "no_exact_best": None if best is not None else ranking.no_best_reason(candidates),
        "repeats": asked.repeats,
        "estimate_misses": missed,
        "estimate_miss_share": (
            missed / asked.repeats if missed is not None and asked.repeats else None
        ),
    }


def _half_width(probability: float, runs: int) -> float:
    """Half the 95% spread of an estimate from `runs` runs around `probability`."""
    return Z95 * math.sqrt(probability * (1 - probability) / runs)


def _eligibility(row: dict[str, Any]) -> str:
    if not row["eligible"]:
        return "no"
    return "yes" if row["first_stake_taken"] else "above max"


def print_text(data: dict[str, Any]) -> None:
    p = data["parameters"]
    table = data["table"]
    print(
        f"Quintara best unit: balance {p['initial_balance']:g}, goal {p['goal']:g}, "
        f"loss limit {p['max_loss']:g}"
    )
    print(f"  at {options.TableRules(**table).text()}")
    print()
    picked = data["repeats"] > 0
    heading = "        unit   eligible  exact probability  expected result"
    print(heading + ("  estimate picks" if picked else ""))
    exact_best = data["exact_best"]
    best = None if exact_best is None else exact_best["index"]
    for index, row in enumerate(data["units"]):
        if row["eligible"]:
            result = printing.amount(row["expected_result"], places=4, sign=True, width=15)
            figures = f"{100 * row['exact_probability']:15.4f} %  {result}"
        else:
            figures = f"{'-':>17}  {'-':>15}"
        picks = f"  {row['estimate_picks']:14d}" if picked else ""
        mark = ""
        if index == best:
            mark = "  <- exact best"
        elif row["picked_as_fallback"]:
            mark = "  <- the search's fallback, not eligible"
        print(f"  {row['unit']:10g}  {_eligibility(row):>9}  {figures}{picks}{mark}")
    print()
    if data["merged_duplicates"]:
        repeated = ", ".join(f"{unit:g}" for unit in data["merged_duplicates"])
        print(f"  {repeated} given more than once: duplicates were merged")
    if exact_best is None:
        print(f"  no exact best: {data['no_exact_best']}")
    else:
        print(f"  exact best: {exact_best['unit']:g} at {100 * exact_best['probability']:.4f} %")
    missed = miss_text(data)
    if missed is not None:
        print(f"  {missed}")


def miss_text(data: dict[str, Any]) -> str | None:
    """How often the engine's search chose another unit than the exact best, if it ran."""
    if not data["repeats"] or data["estimate_misses"] is None:
        return None
    return (
        f"the 10000-run search picked another unit than the exact best in "
        f"{data['estimate_misses']} of {data['repeats']} repeats "
        f"({100 * data['estimate_miss_share']:.2f} %)"
    )


def draw(asked: BestUnitArgs, path: Path, data: dict[str, Any]) -> None:
    module = engine.load()
    rows = [(row["unit"], row["exact_probability"]) for row in data["units"]]
    noise = [_half_width(p, module.REPETITIONS) if p is not None else 0.0 for _, p in rows]
    best = data["exact_best"]
    plots.units(
        path,
        rows,
        noise,
        [row["estimate_picks"] / asked.repeats for row in data["units"]] if asked.repeats else None,
        None if best is None else best["unit"],
        f"Balance {asked.initial_balance:g}, goal {asked.goal:g}, loss limit "
        f"{asked.max_loss:g}\nat {asked.table.text()}",
        miss_text(data) or data["no_exact_best"] or "",
    )


run_command = output.analysis(parse, report, draw, print_text, "chart")
