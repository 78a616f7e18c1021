"""Times `quintara map` over a 50 x 50 grid, the whole command as a user runs it with
--json (parsing, the exact odds of every cell, the best unit per goal, the output) and
once with its heatmap, and the exact odds of one run at a table called from Python.

Run after `pip install .` (or `make bench`): python bench/odds_map_from_python.py
"""

import contextlib
import io
import pathlib
import tempfile

from timings import median_ms

from quintara_cli import _odds
from quintara_cli.main import main

UNITS = ",".join(f"{0.1 * i:.1f}" for i in range(1, 51))
GOALS = ",".join(str(goal) for goal in range(1, 51))


def run_map(*extra):
    with contextlib.redirect_stdout(io.StringIO()):
        main(
            [
                "map",
                "--units",
                UNITS,
                "--goals",
                GOALS,
                "--balance",
                "100",
                "--max-loss",
                "100",
                "--table-max",
                "20",
                "--la-partage",
                *extra,
            ]
        )


def main_bench():
    run_map("--json")
    command = median_ms(lambda: run_map("--json"), 7)
    print(
        f"quintara map, 50 units x 50 goals at a La Partage table with maximum 20, --json: "
        f"median {command:.0f} ms (of 7)"
    )
    with tempfile.TemporaryDirectory() as folder:
        drawn = median_ms(lambda: run_map("--plot", str(pathlib.Path(folder) / "map.png")), 1)
    print(f"the same with its heatmap (--plot): {drawn / 1000:.1f} s (one run)")
    one = median_ms(lambda: _odds.exact_odds(1, 100, 20, 100, table_max=20, la_partage=True), 201)
    print(
        f"_odds.exact_odds(1, 100, 20, 100, table_max=20, la_partage=True) from Python: "
        f"median {1000 * one:.1f} us (of 201)"
    )


if __name__ == "__main__":
    main_bench()
