"""Fixtures of the stand-in host's tests: a table on a clock that never really waits, and
its installation as the host, undone after the test."""

from __future__ import annotations

import io

import pytest

from quintara_table import RunReporter, Table, TableClock, TableLayout, Wheel, install
from quintara_table import live_graph as live_graph_module


class Sink(io.StringIO):
    """A text stream that keeps the lines written to it for the test to read."""

    def __init__(self) -> None:
        super().__init__()
        self.lines: list[str] = []

    def write(self, text: str) -> int:
        self.lines.extend(line for line in text.splitlines() if line)
        return len(text)


@pytest.fixture
def make_table():
    """Builds a table on an instant clock; keyword arguments go to its layout."""

    def make(history=(17, 0, 14), seed=1, balance=100.0, **layout):
        layout.setdefault("light_seconds", 0.0)
        clock = TableClock(speed=0, origin=1_700_000_000.0)
        return Table(
            clock, TableLayout(**layout), wheel=Wheel(seed), history=history, balance=balance
        )

    return make


@pytest.fixture
def host(tmp_path):
    """Installs a table as the host, writing into tmp_path/out, its lines kept in a Sink;
    everything is undone after the test."""
    installations = []
    saved = dict(live_graph_module._settings)

    def put(table, out=tmp_path / "out"):
        installation = install(table, out, window=False, reporter=RunReporter(Sink()))
        installations.append(installation)
        return installation

    yield put
    for installation in installations:
        installation.uninstall()
    live_graph_module._settings.update(saved)
