"""Runs `quintara play ARGS...` in this process and records what the live graph was
handed and how the run's close left its stake chart, so a test can compare the chart's
numbering with the console, the JSON and the database. With `--interrupt-at N` the N-th
chip placed at the table raises KeyboardInterrupt, as Ctrl-C during the run would. With
`--fill-disk-at N:FREE` the N-th chip placed fills the file system of the output folder
until FREE bytes are left. With `--lock-at-close KIND:SECONDS` a second process takes a
KIND of lock on the database (see `db_lock_holder.py`) when the engine's close begins, and
holds it for SECONDS.

    python play_probe.py PROBE.json [OPTIONS] -- ARGS...
"""

from __future__ import annotations

import functools
import json
import os
import sys
from pathlib import Path

from quintara_cli.main import main
from quintara_table import live_graph
from quintara_table.session import HostSession
from quintara_table.table import Table

sys.path.insert(0, str(Path(__file__).parents[1] / "table_sim"))
from lock_holding import hold_lock


def record_graph_updates(updates: list) -> None:
    handed = live_graph.LiveGraph.update_graph

    def update_graph(self, series_name, spins, balances, stake):
        updates.append(
            {"spins": list(spins), "balances": [float(b) for b in balances], "stake": stake}
        )
        return handed(self, series_name, spins, balances, stake)

    # The probe wraps the method for the rest of its own process.
    live_graph.LiveGraph.update_graph = update_graph  # type: ignore[method-assign]


def record_closed_chart(closed: list) -> None:
    """Keeps the spin axis and the bars of the stake chart as the run's close left them."""
    handed = live_graph.LiveGraph.run_closed

    def run_closed(self, journal):
        handed(self, journal)
        closed.append(
            {
                "last_spin": self._last_spin(),
                "xlim": list(self.stake_axes.get_xlim()),
                "ylim": list(self.stake_axes.get_ylim()),
                "bars": [
                    {
                        "x0": bar.get_x(),
                        "x1": bar.get_x() + bar.get_width(),
                        "top": bar.get_height(),
                        "placed": not bar.get_hatch(),
                    }
                    for bar in self.stake_axes.patches
                ],
            }
        )

    live_graph.LiveGraph.run_closed = run_closed  # type: ignore[method-assign]


def interrupt_at(chip: int) -> None:
    def interrupt() -> None:
        raise KeyboardInterrupt

    at_chip(chip, interrupt)


def at_chip(chip: int, action) -> None:
    """Calls `action` when the `chip`-th chip is placed, before it is placed."""
    place = Table.place
    placed = [0]

    def acting_place(self, colour):
        placed[0] += 1
        if placed[0] == chip:
            action()
        return place(self, colour)

    # The same, for the table's place.
    Table.place = acting_place  # type: ignore[method-assign]


def fill_disk(folder: Path, free: int) -> None:
    """Writes a file beside `folder` until its file system has `free` bytes left."""
    stats = os.statvfs(folder)
    room = stats.f_bavail * stats.f_frsize - free
    block = b"\0" * 4096
    with open(folder.parent / "filler", "wb", buffering=0) as filler:
        try:
            while room > 0:
                room -= filler.write(block[: min(room, len(block))])
        except OSError:
            pass


def lock_at_close(database: Path, kind: str, seconds: float) -> None:
    """A second process locks the database at the engine's first `save_balance`."""
    save_balance = HostSession.save_balance
    holders: list = []

    def locked_save_balance(self, values):
        if not holders:
            holders.append(hold_lock(database, kind, seconds))
        return save_balance(self, values)

    # The same, for the session's save_balance.
    HostSession.save_balance = locked_save_balance  # type: ignore[method-assign]


def run(argv: list) -> int:
    probe, rest = argv[0], argv[1:]
    separator = rest.index("--")
    options, arguments = rest[:separator], rest[separator + 1 :]
    out = Path(arguments[arguments.index("--out") + 1]) if "--out" in arguments else None
    for option, value in zip(options[::2], options[1::2]):
        if option == "--interrupt-at":
            interrupt_at(int(value))
        elif option == "--fill-disk-at" and out is not None:
            chip, free = value.split(":")
            at_chip(int(chip), functools.partial(fill_disk, out, int(free)))
        elif option == "--lock-at-close" and out is not None:
            kind, seconds = value.split(":")
            lock_at_close(out / "quintara.sqlite", kind, float(seconds))
        else:
            raise SystemExit(f"play_probe: {option} {value} is not understood here")
    updates: list = []
    closed: list = []
    record_graph_updates(updates)
    record_closed_chart(closed)
    status = main(arguments)
    with open(probe, "w") as file:
        json.dump({"status": status, "updates": updates, "closed": closed}, file)
    return status


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))
