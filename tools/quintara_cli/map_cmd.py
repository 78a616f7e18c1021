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
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from quintara_cli import engine, option_types, options, output, plots, printing, ranking, run_checks

AMOUNTS = (options.BALANCE, options.MAX_LOSS)


# What --help says: the line in the list of subcommands, then the description.
SUMMARY = """\
the exact odds for every base unit with every goal, as a table and a heatmap

For every base unit with every goal: the exact probability of reaching the goal and the
expected result of one run, at the simulator's table or at one with a maximum stake and
La Partage; the best unit for each goal is marked.
"""


@dataclass(frozen=True)
class MapArgs:
    """What `quintara map` is asked; units and goals once each, in the order given."""

    units: tuple[float, ...]
    goals: tuple[float, ...]
    merged_units: tuple[float, ...]
    merged_goals: tuple[float, ...]
    initial_balance: float
    max_loss: float
    table: options.TableRules
    outputs: options.Outputs


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "map", run_command, SUMMARY)
    options.add_amounts(parser, AMOUNTS)
    options.add_units(parser, "0.5,1,2,5", "base units")
    parser.add_argument(
        "--goals",
        type=option_types.goal_list,
        default=option_types.goal_list("10,20,40"),
        help=f"profit goals, comma separated, at most {option_types.MAX_LIST} (default: 10,20,40)",
    )
    options.add_table_rules(parser, table_max=None)
    options.add_outputs(parser, "the map as a heatmap")


def parse(args: argparse.Namespace, parser: argparse.ArgumentParser) -> MapArgs:
    amounts = options.amounts_of(args, parser, AMOUNTS)
    units, merged_units = option_types.distinct(args.units)
    goals, merged_goals = option_types.distinct(args.goals)
    run_checks.refuse_amounts_lost_in_rounding(
        parser,
        amounts[options.BALANCE],
        goals=goals,
        max_loss=amounts[options.MAX_LOSS],
        units=units,
        goal_option="--goals",
        unit_option="--units",
    )
    run_checks.warn_about_loss_limit("map", amounts[options.BALANCE], amounts[options.MAX_LOSS])
    return MapArgs(
        tuple(units),
        tuple(goals),
        tuple(merged_units),
        tuple(merged_goals),
        amounts[options.BALANCE],
        amounts[options.MAX_LOSS],
        options.table_rules_of(args),
        options.outputs_of(args),
    )


def _columns(
    cells: list[dict[str, Any]], goals: tuple[float, ...]
) -> list[list[tuple[bool, bool, float | None]]]:
    """For each goal, its cells as the candidates of `ranking`."""
    return [[ranking.candidate(cell) for cell in cells[j :: len(goals)]] for j in range(len(goals))]


def report(asked: MapArgs) -> dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    units, goals, table = asked.units, asked.goals, asked.table
    computed = module.exact_map(
        list(units),
        list(goals),
        asked.initial_balance,
        asked.max_loss,
        table.table_max,
        table.la_partage,
    )
    taken = [module.first_stake_taken(unit, table.table_max) for unit in units]
    cells = []
    for index, (eligible, probability, final_balance) in enumerate(computed):
        cells.append(
            {
                "unit": units[index // len(goals)],
                "goal": goals[index % len(goals)],
                "eligible": eligible,
                "first_stake_taken": taken[index // len(goals)],
                "exact_probability": probability if eligible else None,
                "expected_result": final_balance - asked.initial_balance if eligible else None,
                "best_for_goal": False,
            }
        )
    columns = _columns(cells, goals)
    best = [ranking.best_index(column) for column in columns]
    for j, i in enumerate(best):
        if i is not None:
            cells[i * len(goals) + j]["best_for_goal"] = True
    return {
        "parameters": {"initial_balance": asked.initial_balance, "max_loss": asked.max_loss},
        "table": table.as_dict(),
        "units": list(units),
        "goals": list(goals),
        "merged_duplicates": {"units": list(asked.merged_units), "goals": list(asked.merged_goals)},
        "cells": cells,
        "best_per_goal": [
            {
                "goal": goal,
                "unit": None if i is None else units[i],
                "exact_probability": (
                    None if i is None else cells[i * len(goals) + j]["exact_probability"]
                ),
                "reason": None if i is not None else ranking.no_best_reason(columns[j]),
            }
            for j, (goal, i) in enumerate(zip(goals, best))
        ],
    }


CELL = 22  # characters per cell of the text table


def print_text(data: dict[str, Any]) -> None:
    p = data["parameters"]
    table = data["table"]
    goals = data["goals"]
    print(f"Quintara map: balance {p['initial_balance']:g}, loss limit {p['max_loss']:g}")
    print(f"  at {options.TableRules(**table).text()}")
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
                result = printing.amount(cell["expected_result"], sign=True, width=7)
                line += f"{100 * cell['exact_probability']:10.4f} % {result}{mark}"
        print(line)
    merged = data["merged_duplicates"]
    for what in ("units", "goals"):
        if merged[what]:
            repeated = ", ".join(f"{value:g}" for value in merged[what])
            print(f"\n  {what}: {repeated} given more than once; duplicates were merged")
    without = [row for row in data["best_per_goal"] if row["unit"] is None]
    if without:
        print()
    for row in without:
        print(f"  goal {row['goal']:g}: {row['reason']}")


def draw(asked: MapArgs, path: Path, data: dict[str, Any]) -> None:
    goals = data["goals"]
    rows = [data["cells"][i * len(goals) : (i + 1) * len(goals)] for i in range(len(data["units"]))]
    best_rows = [
        None if row["unit"] is None else data["units"].index(row["unit"])
        for row in data["best_per_goal"]
    ]
    plots.heatmap(
        path,
        data["units"],
        goals,
        [[cell["exact_probability"] for cell in row] for row in rows],
        [cell["first_stake_taken"] for cell in data["cells"][:: len(goals)]],
        [[cell["expected_result"] for cell in row] for row in rows],
        best_rows,
        f"Balance {asked.initial_balance:g}, loss limit {asked.max_loss:g}, at "
        f"{asked.table.text()}",
    )


run_command = output.analysis(parse, report, draw, print_text, "heatmap")
