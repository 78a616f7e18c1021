"""Runs `quintara play ARGS...` in this process and records what the live graph was
handed and how the run's close left its stake chart, so a test can compare the chart's
numbering with the console, the JSON and the database. With `--interrupt-at N` the N-th
chip placed at the table raises KeyboardInterrupt, as Ctrl-C during the run would.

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
    place = Table.place
    placed = [0]

    def interrupted_place(self, colour):
        placed[0] += 1
        if placed[0] == chip:
            raise KeyboardInterrupt
        return place(self, colour)

    Table.place = interrupted_place  # type: ignore[method-assign]


def run(argv: list) -> int:
    probe, rest = argv[0], argv[1:]
    separator = rest.index("--")
    options, arguments = rest[:separator], rest[separator + 1 :]
    if options[:1] == ["--interrupt-at"]:
        interrupt_at(int(options[1]))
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
