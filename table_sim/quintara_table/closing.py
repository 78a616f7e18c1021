"""How the stand-in host keeps the record of a run that ends: where it can, and saying
where it could not.

Once the table has settled a run, its record is what the player has of it, so the host
keeps it before anything that only shows the run (the final chart, the report): in the
database, in one transaction; when the database refuses it (held locked past the wait,
full, gone), in the record's file beside the database; when that fails too, the console
says both causes. Each failure is noted in the journal's `losses` and the close goes on,
so a second failure never hides the first and never costs what can still be written.
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Any

from .files import failure_text
from .journal import RunJournal
from .records import RecordsError, RunStore


@dataclass
class KeptRecord:
    """A run's record and where it went: the database, the file beside it, or nowhere."""

    record: dict[str, Any]
    in_database: bool = False
    aside: Path | None = None


def keep_record(store: RunStore, journal: RunJournal, record: dict[str, Any]) -> KeptRecord:
    """Keeps `record` (from `records.closing_record`) in the database, or beside it."""
    try:
        store.keep(record)
        return KeptRecord(record, in_database=True)
    except RecordsError as refused:
        cause = f"the record of run {journal.run_id} could not be saved in {store.path}: "
        cause += refused.reason
    aside = store.aside_path(record)
    note = f"{cause}; it is kept in {aside} until the database takes it"
    # What the record says of where it is, taken out again when the database takes it.
    record["aside_note"] = note
    try:
        store.keep_aside(record)
    except OSError as error:
        journal.lost(f"{cause}; nor kept in {aside}: {failure_text(error)}")
        return KeptRecord(record)
    journal.lost(note)
    return KeptRecord(record, aside=aside)


def keep_failure(store: RunStore, journal: RunJournal, kept: KeptRecord) -> None:
    """Adds to a kept record what failed after it was kept."""
    kept.record["values"]["failure"] = journal.failure
    try:
        if kept.in_database:
            store.note_failure(journal)
        elif kept.aside is not None:
            store.keep_aside(kept.record)
    except (RecordsError, OSError) as error:
        where = store.path if kept.in_database else kept.aside
        journal.lost(
            f"what failed in run {journal.run_id} could not be noted in {where}: "
            f"{failure_text(error)}"
        )
