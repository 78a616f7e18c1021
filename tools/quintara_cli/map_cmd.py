"""`quintara map`: the exact odds over a grid of base units and goals.

For every (base unit, goal) pair of the lists, at the balance, loss limit and table
given, the exact probability of reaching the goal and the expected result of one run,
as a table with the best unit for each goal marked, a heatmap, or JSON. A unit that the
base-unit search would not consider for a goal (above the goal, the balance or the loss
limit) is shown as ineligible; a unit whose first stake the table refuses is never the
best.
"""

from __future__ import annotations

import argparse
from pathlib import Path
from typing import Any, Dict, List, Optional

from quintara_cli import amounts, engine, output, plots, run_checks


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "map",
        help="the exact odds for every base unit with every goal, as a table and a heatmap",
        description="For every base unit with every goal: the exact probability of reaching "
        "the goal and the expected result of one run, at the simulator's table or at one with "
        "a maximum stake and La Partage; the best unit for each goal is marked.",
    )
    parser.add_argument(
        "--units",
        type=amounts.unit_list,
        default=amounts.unit_list("0.5,1,2,5"),
        help=f"base units, comma separated, at most {amounts.MAX_LIST} (default: 0.5,1,2,5)",
    )
    parser.add_argument(
        "--goals",
        type=amounts.goal_list,
        default=amounts.goal_list("10,20,40"),
        help=f"profit goals, comma separated, at most {amounts.MAX_LIST} (default: 10,20,40)",
    )
    amounts.add_run_options(parser, goal=False)
    amounts.add_table_options(parser)
    parser.add_argument(
        "--plot", type=Path, default=None, metavar="FILE.png", help="draw the map as a heatmap"
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    parser.set_defaults(handler=odds_map, command_parser=parser)


def _best_units(
    cells: List[Dict[str, Any]], units: List[float], goals: List[float], taken: List[bool]
) -> List[Optional[int]]:
    """For each goal, the first playable unit with the highest probability, if any."""
    best: List[Optional[int]] = []
    for j in range(len(goals)):
        chosen = None
        for i in range(len(units)):
            cell = cells[i * len(goals) + j]
            if cell["eligible"] and taken[i] and (
                chosen is None
                or cell["exact_probability"] > cells[chosen * len(goals) + j]["exact_probability"]
            ):
                chosen = i
        best.append(chosen)
    return best


def report(args: argparse.Namespace) -> Dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    units, merged_units = amounts.distinct(args.units)
    goals, merged_goals = amounts.distinct(args.goals)
    computed = module.exact_map(
        units, goals, args.balance, args.max_loss, args.table_max, args.la_partage
    )
    taken = [module.first_stake_taken(unit, args.table_max) for unit in units]
    cells = []
    for index, (eligible, probability, final_balance) in enumerate(computed):
        cells.append(
            {
                "unit": units[index // len(goals)],
                "goal": goals[index % len(goals)],
                "eligible": eligible,
                "first_stake_taken": taken[index // len(goals)],
                "exact_probability": probability if eligible else None,
                "expected_result": final_balance - args.balance if eligible else None,
                "best_for_goal": False,
            }
        )
    best = _best_units(cells, units, goals, taken)
    for j, i in enumerate(best):
        if i is not None:
            cells[i * len(goals) + j]["best_for_goal"] = True
    return {
        "parameters": {"initial_balance": args.balance, "max_loss": args.max_loss},
        "table": {"table_max": args.table_max, "la_partage": args.la_partage},
        "units": units,
        "goals": goals,
        "merged_duplicates": {"units": merged_units, "goals": merged_goals},
        "cells": cells,
        "best_per_goal": [
            {
                "goal": goal,
                "unit": None if i is None else units[i],
                "exact_probability": (
                    None if i is None else cells[i * len(goals) + j]["exact_probability"]
                ),
            }
            for j, (goal, i) in enumerate(zip(goals, best))
        ],
    }


CELL = 20  # characters per cell of the text table


def print_text(data: Dict[str, Any]) -> None:
    p = data["parameters"]
    table = data["table"]
    goals = data["goals"]
    print(f"Quintara map: balance {p['initial_balance']:g}, loss limit {p['max_loss']:g}")
    print(f"  at {amounts.table_text(table['table_max'], table['la_partage'])}")
    print("  each cell: the exact probability of reaching the goal and the expected result")
    print("  of one run; * marks the best unit for the goal; ineligible: a unit the search")
    print("  would not consider (above the goal, the balance or the loss limit)")
    print()
    print("  " + "unit / goal".rjust(11) + "".join(f"{goal:>{CELL}g}" for goal in goals))
    for i, unit in enumerate(data["units"]):
        line = f"  {unit:>11g}"
        for cell in data["cells"][i * len(goals) : (i + 1) * len(goals)]:
            if not cell["eligible"]:
                line += f"{'ineligible':>{CELL - 2}}  "
            elif not cell["first_stake_taken"]:
                line += f"{'above table max':>{CELL - 2}}  "
            else:
                mark = " *" if cell["best_for_goal"] else "  "
                line += (
                    f"{100 * cell['exact_probability']:8.2f} % "
                    f"{cell['expected_result']:+7.2f}{mark}"
                )
        print(line)
    merged = data["merged_duplicates"]
    for what in ("units", "goals"):
        if merged[what]:
            repeated = ", ".join(f"{value:g}" for value in merged[what])
            print(f"\n  {what}: {repeated} given more than once; duplicates were merged")
    without = [row["goal"] for row in data["best_per_goal"] if row["unit"] is None]
    if without:
        listed = ", ".join(f"{goal:g}" for goal in without)
        print(f"\n  no unit can be played for goal {listed}")


def odds_map(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    plots.check_target(args.plot, parser)
    run_checks.warn_about_loss_limit("map", args.balance, args.max_loss)
    data = report(args)
    if args.plot is not None:
        goals = data["goals"]
        rows = [
            data["cells"][i * len(goals) : (i + 1) * len(goals)] for i in range(len(data["units"]))
        ]
        best_rows = [
            None if row["unit"] is None else data["units"].index(row["unit"])
            for row in data["best_per_goal"]
        ]
        p = data["parameters"]
        plots.heatmap(
            args.plot,
            parser,
            data["units"],
            goals,
            [[cell["exact_probability"] for cell in row] for row in rows],
            [cell["first_stake_taken"] for cell in data["cells"][:: len(goals)]],
            [[cell["expected_result"] for cell in row] for row in rows],
            best_rows,
            f"Exact probability of reaching the goal: balance {p['initial_balance']:g}, "
            f"loss limit {p['max_loss']:g},\nat "
            + amounts.table_text(data["table"]["table_max"], data["table"]["la_partage"]),
        )
    return output.emit(args, data, print_text, "heatmap")
