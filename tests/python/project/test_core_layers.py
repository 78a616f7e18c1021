"""The engine core's folders build on each other in one direction only.

The host interface is the floor that both the live run and the analysis stand on; the
simulation and the live run never reach into each other, and nothing reaches back up.
"""

import re
from pathlib import Path

import pytest

CORE = Path(__file__).resolve().parents[3] / "engine" / "core"

# Each folder of the core and the folders its files may include, besides its own.
ALLOWED = {
    "plan": set(),
    "host": set(),
    "simulation": {"plan", "host"},
    "odds": {"plan", "simulation"},
    "compare": {"plan", "simulation", "odds"},
    "live": {"plan", "host"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"', re.MULTILINE)


def includes_across(folder: str) -> list[tuple[str, str]]:
    """(file, included folder) for every include of another core folder."""
    found = []
    for source in sorted((CORE / folder).iterdir()):
        for target in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if target != folder:
                found.append((source.name, target))
    return found


def test_every_core_folder_has_its_place() -> None:
    assert {p.name for p in CORE.iterdir() if p.is_dir()} == set(ALLOWED)


@pytest.mark.parametrize("folder", sorted(ALLOWED))
def test_includes_only_the_folders_below(folder: str) -> None:
    wrong = [
        (name, target) for name, target in includes_across(folder) if target not in ALLOWED[folder]
    ]
    assert wrong == []
