"""Times the comparison of the nine plans at (1, 100, 20, 100) on each of the four tables
from Python (`_odds.compare_plans`), and `quintara compare --json` as a user runs it.

Run after `pip install .` (or `make bench`): python bench/compare_from_python.py
"""

import contextlib
import io

from timings import median_ms

from quintara_cli import _odds
from quintara_cli.main import main

TABLES: tuple[tuple[str, float | None, bool, list[str]], ...] = (
    ("the simulator's table", None, False, []),
    ("maximum 20", 20.0, False, ["--table-max", "20"]),
    ("La Partage", None, True, ["--la-partage"]),
    ("La Partage, maximum 20", 20.0, True, ["--table-max", "20", "--la-partage"]),
)


def compare_command(options):
    with contextlib.redirect_stdout(io.StringIO()):
        main(["compare", "1", "100", "20", "100", "--seed", "1", "--json", *options])


def main_bench():
    total = 0.0
    for name, table_max, la_partage, options in TABLES:
        core = median_ms(
            lambda m=table_max, p=la_partage: _odds.compare_plans(1, 100, 20, 100, m, p), 7
        )
        command = median_ms(lambda o=options: compare_command(o), 7)
        total += core
        print(
            f"compare nine plans (1, 100, 20, 100) at {name}: _odds.compare_plans median "
            f"{core:.1f} ms, quintara compare --json median {command:.1f} ms (of 7)"
        )
    print(f"the four comparisons from Python in all: {total:.1f} ms")


if __name__ == "__main__":
    main_bench()
