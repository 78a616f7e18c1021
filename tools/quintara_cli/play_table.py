"""What a single run and a batch of runs at the simulated table share: the table built
from its setup, the lines that open the output, the engine and the way to fail."""

from __future__ import annotations

import importlib
import sys
from types import ModuleType

from quintara_cli.play_options import TableSetup
from quintara_table import RunRequest, Table, TableClock, TableLayout, Wheel


def layout_of(setup: TableSetup, *, poll: float) -> TableLayout:
    return TableLayout(
        casino=setup.casino,
        name=setup.name,
        currency=setup.currency,
        maximum=setup.table_max,
        la_partage=setup.rules.la_partage,
        chips=setup.chips.values,
        light_seconds=setup.light_seconds,
        poll=poll,
    )


def build_table(setup: TableSetup, *, speed: float, poll: float) -> Table:
    return Table(TableClock(speed=speed), layout_of(setup, poll=poll), wheel=Wheel(setup.seed))


def fail(message: str) -> int:
    print(f"quintara play: {message}", file=sys.stderr)
    return 1


def load_engine() -> ModuleType | None:
    """The engine, once the stand-in host is installed; None, said, when it cannot load."""
    try:
        return importlib.import_module("Quintara")
    except ImportError as error:
        fail(f"the engine module Quintara cannot be loaded: {error}")
        return None


def header_lines(run: RunRequest, table: Table) -> list[str]:
    layout = table.layout
    return [
        f"Quintara at {layout.casino}, {layout.name}: {layout.currency}, maximum "
        f"{table.max_bets()[6]:g}, La Partage {'on' if layout.la_partage else 'off'}, "
        f"wheel seed {table.wheel.seed}",
        f"Run: base unit {run.base_unit:g}, balance {run.initial_balance:g}, goal "
        f"{run.goal:g} (goal line {run.goal_line:g}), loss limit {run.max_loss:g} "
        f"(floor {run.loss_floor:g})",
    ]
