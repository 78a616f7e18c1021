"""What the stand-in host works with while it is installed: the table, the run in
progress, and where the records, reports and charts of each run go."""

from __future__ import annotations

from dataclasses import dataclass, field
from pathlib import Path
from typing import List, Mapping, Optional, Sequence

from . import live_graph
from .journal import RunJournal, RunRequest
from .outbox import Outbox
from .records import RECORD_LENGTH, RunStore
from .reporter import RunReporter
from .table import Table

DEFAULT_MESSAGE = "The table is quiet for now; the run starts when it fills up."


@dataclass
class HostSession:
    """The one table the stand-in host plays at, and the run it is playing there.

    A run begins with `begin_run`, which opens the player's book at the table and the
    run's journal (and, with a store, its row in the database, whose number names the
    run's chart and report); the engine's close ends it through `save_data`, and
    `end_run` lets go of it, marking a run that never closed as failed.
    """

    table: Table
    store: Optional[RunStore] = None
    outbox: Optional[Outbox] = None
    charts: Optional[Path] = None
    reporter: RunReporter = field(default_factory=RunReporter)
    message: str = DEFAULT_MESSAGE
    version: str = "quintara-table 1.0"
    journal: Optional[RunJournal] = None
    last_run: Optional[RunJournal] = None
    _series: List[List[float]] = field(default_factory=list)
    _message_told: bool = False

    def begin_run(self, request: RunRequest) -> RunJournal:
        if self.journal is not None:
            raise RuntimeError("a run is already in progress at the simulated table")
        self.table.set_balance(request.initial_balance)
        journal = RunJournal(request, self.table)
        journal.listeners.append(self.reporter)
        if self.store is not None:
            journal.run_id = self.store.begin(journal)
        self.table.add_settlement_listener(journal.settled)
        live_graph.follow(journal, self.chart_path(journal))
        self.journal = journal
        self._series = []
        self._message_told = False
        return journal

    def end_run(self, failure: Optional[str] = None) -> Optional[RunJournal]:
        journal = self.journal
        if journal is None:
            return None
        self.journal = None
        self.last_run = journal
        self.table.remove_settlement_listener(journal.settled)
        live_graph.follow(None, None)
        if not journal.closed:
            journal.fail(failure or "the run ended without its close")
            if self.store is not None:
                self.store.abandon(journal)
        elif failure is not None:
            # The record is saved; what failed after it (the report, the graph) is noted.
            journal.failure = failure
            if self.store is not None:
                self.store.note_failure(journal)
        return journal

    def current(self) -> RunJournal:
        if self.journal is None:
            raise RuntimeError(
                "no run is in progress at the simulated table; begin one with begin_run"
            )
        return self.journal

    def chart_path(self, journal: RunJournal) -> Optional[Path]:
        if self.charts is None:
            return None
        return self.charts / f"{run_name(journal)}.png"

    # What the host operations hand over.

    def message_spoken(self) -> None:
        """The host's message, said once per run however often the engine asks."""
        if not self._message_told:
            self._message_told = True
            self.reporter.line(f'{self.table.layout.name} says: "{self.message}"')

    def save_balance(self, values: Sequence[float]) -> None:
        self.current()
        self._series.append([float(value) for value in values])

    def save_data(self, record: Sequence[object]) -> None:
        journal = self.current()
        record = list(record)
        if len(record) != RECORD_LENGTH:
            raise ValueError(
                f"a run record has {RECORD_LENGTH} values, got {len(record)}: {record!r}"
            )
        spin_numbers, balances = (self._series + [[], []])[:2]
        journal.close(record, spin_numbers, balances)
        if self.store is not None:
            self.store.finish(journal, strategy=str(record[2]), casino=str(record[1]))

    def send_email(self, report: Mapping[str, object], from_addr: str) -> None:
        journal = self.current()
        if self.outbox is not None:
            self.outbox.send(report, journal, from_addr=from_addr, name=run_name(journal))


def run_name(journal: RunJournal) -> str:
    """`run-7` for the database's run 7; the start time for a run not kept there."""
    if journal.run_id is not None:
        return f"run-{journal.run_id}"
    return f"run-{journal.started_at:%Y%m%d-%H%M%S-%f}"
