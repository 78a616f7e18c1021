"""What the stand-in host works with while it is installed: the table, the run in
progress, and where the records, reports and charts of each run go."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path

from . import live_graph
from .closing import KeptRecord, keep_failure, keep_record
from .journal import RunJournal, RunRequest
from .outbox import Outbox, ReportError
from .records import RECORD_LENGTH, RunStore, closing_record
from .reporter import RunReporter
from .table import Table

DEFAULT_MESSAGE = "The table is quiet for now; the run starts when it fills up."


@dataclass
class HostSession:
    """The one table the stand-in host plays at, and the run it is playing there.

    A run begins with `begin_run`, which opens the player's book at the table and the
    run's journal (and, with a store, its row in the database, whose number names the
    run's chart and report); the engine's close ends it through `save_data`, and
    `end_run` lets go of it, marking a run that never closed as failed. The close keeps
    the record before it draws the final chart and sends the report; what cannot be
    written goes into the journal's `losses` instead of ending the engine's close.
    """

    table: Table
    store: RunStore | None = None
    outbox: Outbox | None = None
    charts: Path | None = None
    reporter: RunReporter = field(default_factory=RunReporter)
    message: str = DEFAULT_MESSAGE
    version: str = "quintara-table 1.0"
    journal: RunJournal | None = None
    last_run: RunJournal | None = None
    _series: list[list[float]] = field(default_factory=list)
    _message_told: bool = False
    _kept: KeptRecord | None = None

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
        self._kept = None
        return journal

    def close_refused(self, stake: float, total_time: str) -> None:
        """Ends the run whose next stake the table refused as a closed run: the host keeps
        its record with the stop reason, where the engine's close would have. The engine
        sent no report, so none is sent."""
        journal = self.current()
        journal.refused(stake, total_time)
        if self.store is not None:
            kept = closing_record(
                journal, strategy="Quintara", casino=str(self.table.layout.casino)
            )
            self._kept = keep_record(self.store, journal, kept)
        journal.announce_close()

    def end_run(self, failure: str | None = None) -> RunJournal | None:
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
                keep_record(self.store, journal, closing_record(journal))
        else:
            # The record is kept; what failed after it (the chart, the report) is noted.
            failures = journal.losses + ([failure] if failure is not None else [])
            if failures:
                journal.failure = "; ".join(failures)
                if self.store is not None and self._kept is not None:
                    keep_failure(self.store, journal, self._kept)
        return journal

    def losses(self) -> list[str]:
        """What the host could not keep of the last run that ended."""
        return list(self.last_run.losses) if self.last_run is not None else []

    def current(self) -> RunJournal:
        if self.journal is None:
            raise RuntimeError(
                "no run is in progress at the simulated table; begin one with begin_run"
            )
        return self.journal

    def chart_path(self, journal: RunJournal) -> Path | None:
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
        spin_numbers, balances = ([*self._series, [], []])[:2]
        journal.close(record, spin_numbers, balances)
        if self.store is not None:
            kept = closing_record(journal, strategy=str(record[2]), casino=str(record[1]))
            self._kept = keep_record(self.store, journal, kept)
        journal.announce_close()

    def send_email(self, report: Mapping[str, object], from_addr: str) -> None:
        journal = self.current()
        if self.outbox is not None:
            try:
                self.outbox.send(report, journal, from_addr=from_addr, name=run_name(journal))
            except ReportError as error:
                journal.lost(str(error))


def run_name(journal: RunJournal) -> str:
    """`run-7` for the database's run 7; the start time for a run not kept there."""
    if journal.run_id is not None:
        return stored_run_name(journal.run_id)
    return f"run-{journal.started_at:%Y%m%d-%H%M%S-%f}"


def stored_run_name(run_id: int) -> str:
    """`run-7`: what the chart and the report of the database's run 7 are named after."""
    return f"run-{run_id}"
