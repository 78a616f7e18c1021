"""Fixtures of the stand-in host's tests: a table on a clock that never really waits."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

_ROOT = Path(__file__).resolve().parents[3]
for _source in (_ROOT / "tools", _ROOT / "table_sim"):
    if str(_source) not in sys.path:
        sys.path.insert(0, str(_source))

from quintara_table import Table, TableClock, TableLayout, Wheel  # noqa: E402
from quintara_table.reporter import SpinReporter  # noqa: E402


@pytest.fixture
def make_table():
    """Builds a table on an instant clock; keyword arguments go to its layout."""

    def make(history=(17, 0, 14), seed=1, balance=100.0, **layout):
        layout.setdefault("light_seconds", 0.0)
        clock = TableClock(speed=0, origin=1_700_000_000.0)
        return Table(
            clock,
            TableLayout(**layout),
            wheel=Wheel(seed),
            history=history,
            balance=balance,
            reporter=SpinReporter(open_sink()),
        )

    return make


class _Sink:
    """A text stream that keeps the table's lines for the test to read."""

    def __init__(self) -> None:
        self.lines: list[str] = []

    def write(self, text: str) -> int:
        self.lines.extend(line for line in text.splitlines() if line)
        return len(text)

    def flush(self) -> None:
        pass


def open_sink() -> _Sink:
    return _Sink()
