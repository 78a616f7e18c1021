"""`quintara table`: the plan's stake table, with the positions that can end the plan.

At a position on line 10 a further red result makes line 11, and on column 10 a
further black result makes column 11; either ends the plan, so those positions are
marked.
"""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any

from quintara_cli import engine, options

# The last line and column of the table; one more booked result there ends the plan.
LAST = 10


# What --help says: the line in the list of subcommands, then the description.
SUMMARY = """\
the stake table, with the positions that can end the plan marked

The stake table in base units by line (red results booked) and column (black results
booked); * marks the positions where one more result on the side at 10 ends the plan.
"""


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "table", run_command, SUMMARY)
    options.add_outputs(parser, None)


def ends_plan(line: int, column: int) -> list[str]:
    """The colours whose result at (line, column) ends the plan."""
    return [colour for colour, count in (("red", line), ("black", column)) if count == LAST]


def report() -> dict[str, Any]:
    rows = engine.load().stake_table()
    return {
        "stake_table": rows,
        "ending_positions": [
            {"line": line, "column": column, "ending_results": ends_plan(line, column)}
            for line in range(len(rows))
            for column in range(len(rows[line]))
            if ends_plan(line, column)
        ],
    }


def print_text(data: dict[str, Any]) -> None:
    rows = data["stake_table"]
    print("Quintara stake table, in base units (line: red results booked, column: black)")
    print()
    print("  line\\column " + "".join(f"{column:>5}" for column in range(len(rows[0]))))
    for line, row in enumerate(rows):
        cells = "".join(
            f"{units:>4}{'*' if ends_plan(line, column) else ' '}"
            for column, units in enumerate(row)
        )
        print(f"  {line:>11} {cells}")
    print()
    print("  * one more result on the side at 10 ends the plan (a red one on line 10,")
    print("    a black one on column 10); level positions (the diagonal) stake nothing.")


def run_command(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    outputs = options.outputs_of(args)
    data = report()
    if outputs.json:
        json.dump(data, sys.stdout, indent=2)
        print()
    else:
        print_text(data)
    return 0
