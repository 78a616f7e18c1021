"""Runs `quintara play ARGS...` in this process and records what the live graph was
handed, so a test can compare the chart's numbering with the console, the JSON and the
database. With `--interrupt-at N` the N-th chip placed at the table raises
KeyboardInterrupt, as Ctrl-C during the run would.

    python play_probe.py PROBE.json [--interrupt-at N] -- ARGS...
"""

from __future__ import annotations

import json
import sys

from quintara_cli.main import main
from quintara_table import live_graph
from quintara_table.table import Table


def record_graph_updates(updates: list) -> None:
    handed = live_graph.LiveGraph.update_graph

    def update_graph(self, series_name, spins, balances, stake):
        updates.append(
            {"spins": list(spins), "balances": [float(b) for b in balances], "stake": stake}
        )
        return handed(self, series_name, spins, balances, stake)

    # The probe wraps the method for the rest of its own process.
    live_graph.LiveGraph.update_graph = update_graph  # type: ignore[method-assign]


def interrupt_at(chip: int) -> None:
    place = Table.place
    placed = [0]

    def interrupted_place(self, colour):
        placed[0] += 1
        if placed[0] == chip:
            raise KeyboardInterrupt
        return place(self, colour)

    # The same, for the table's place.
    Table.place = interrupted_place  # type: ignore[method-assign]


def run(argv: list) -> int:
    probe, rest = argv[0], argv[1:]
    separator = rest.index("--")
    options, arguments = rest[:separator], rest[separator + 1 :]
    if options[:1] == ["--interrupt-at"]:
        interrupt_at(int(options[1]))
    updates: list = []
    record_graph_updates(updates)
    status = main(arguments)
    with open(probe, "w") as file:
        json.dump({"status": status, "updates": updates}, file)
    return status


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))
