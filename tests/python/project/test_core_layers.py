"""The engine core's folders build on each other in one direction only.

The host interface is the floor that both the live run and the analysis stand on; the
simulation and the live run never reach into each other, and nothing reaches back up.
Inside the simulation the wheel stands alone, one run by the rules stands on the plan,
the plan's tables on that run, and the runs on all three.
"""

import re
from pathlib import Path

import pytest

CORE = Path(__file__).resolve().parents[3] / "engine" / "core"

WHEEL = "simulation/wheel"
PLAY = "simulation/play"
TABLES = "simulation/tables"
RUNS = "simulation/runs"

# Each folder of the core that holds files, and the folders its files may include,
# besides its own.
ALLOWED = {
    "plan": set(),
    "host": set(),
    WHEEL: set(),
    PLAY: {"plan"},
    TABLES: {"plan", PLAY},
    RUNS: {"plan", "host", WHEEL, PLAY, TABLES},
    "odds": {"plan", WHEEL, PLAY, TABLES, RUNS},
    "compare": {"plan", WHEEL, PLAY, TABLES, RUNS, "odds"},
    "live": {"plan", "host"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)/[^/"]+"', re.MULTILINE)


def folders_with_files() -> set[str]:
    return {path.parent.relative_to(CORE).as_posix() for path in CORE.rglob("*") if path.is_file()}


def includes_across(folder: str) -> list[tuple[str, str]]:
    """(file, included folder) for every include of another core folder."""
    found = []
    for source in sorted(p for p in (CORE / folder).iterdir() if p.is_file()):
        for target in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if target != folder:
                found.append((source.name, target))
    return found


def test_every_core_folder_has_its_place() -> None:
    assert folders_with_files() == set(ALLOWED)


@pytest.mark.parametrize("folder", sorted(ALLOWED))
def test_includes_only_the_folders_below(folder: str) -> None:
    wrong = [
        (name, target) for name, target in includes_across(folder) if target not in ALLOWED[folder]
    ]
    assert wrong == []
