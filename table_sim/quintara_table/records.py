"""The host's records of its runs, in an SQLite file with a versioned schema.

`runs` holds one row per run the host began: every run parameter, the real start and end
times in ISO 8601, the outcome and the stop reason, or why a run that began never closed.
`spins` holds one row per booked spin, keyed by its run and its number. The schema's
version is the file's `PRAGMA user_version`; a file written before versions existed
(version 0: a `runs` table with a dd/mm/yyyy date and the spin and balance histories in
`series` and `series_values`) is migrated in one transaction when it is opened.
"""

from __future__ import annotations

import contextlib
import os
import re
import sqlite3
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional

if TYPE_CHECKING:
    from .journal import RunJournal

SCHEMA_VERSION = 1

# The values of the engine's run record, `save_data`'s one argument.
RECORD_LENGTH = 9

_TABLES = """
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    casino TEXT NOT NULL,
    table_name TEXT,
    currency TEXT,
    strategy TEXT NOT NULL DEFAULT 'Quintara',
    base_unit REAL NOT NULL,
    initial_balance REAL NOT NULL,
    goal REAL NOT NULL,
    max_loss REAL,
    table_max REAL,
    la_partage INTEGER CHECK (la_partage IN (0, 1)),
    seed INTEGER,
    started_at TEXT,
    ended_at TEXT,
    outcome TEXT,
    stop_reason TEXT CHECK (stop_reason IN ('goal', 'loss_limit', 'table_max', 'plan_end')),
    final_balance REAL,
    total_time TEXT,
    duration_seconds REAL,
    table_seconds REAL,
    failure TEXT
);
CREATE TABLE spins (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    number INTEGER NOT NULL CHECK (number >= 1),
    result INTEGER CHECK (result BETWEEN 0 AND 36),
    red INTEGER,
    black INTEGER,
    stake REAL,
    colour TEXT CHECK (colour IN ('red', 'black')),
    net REAL,
    balance REAL NOT NULL,
    PRIMARY KEY (run_id, number)
) WITHOUT ROWID;
"""

RUN_COLUMNS = (
    "id",
    "casino",
    "table_name",
    "currency",
    "strategy",
    "base_unit",
    "initial_balance",
    "goal",
    "max_loss",
    "table_max",
    "la_partage",
    "seed",
    "started_at",
    "ended_at",
    "outcome",
    "stop_reason",
    "final_balance",
    "total_time",
    "duration_seconds",
    "table_seconds",
    "failure",
)

SPIN_COLUMNS = ("number", "result", "red", "black", "stake", "colour", "net", "balance")


class RecordsError(RuntimeError):
    """A database file this code cannot keep its records in."""


@dataclass
class StoredRun:
    """One run as read back from the database: its row, and its spins by number."""

    row: Dict[str, Any]
    spins: List[Dict[str, Any]]


class RunStore:
    """The SQLite file of the host's runs.

    The file is opened for each call and closed again, so a crashed run leaves whatever
    was saved readable and another program may read the file meanwhile.
    """

    def __init__(self, path: str | os.PathLike) -> None:
        self.path = os.fspath(path)
        with self._connect() as db:
            self._upgrade(db)

    @contextlib.contextmanager
    def _connect(self) -> Iterator[sqlite3.Connection]:
        try:
            connection = sqlite3.connect(self.path, isolation_level=None)
        except sqlite3.Error as error:
            raise RecordsError(f"cannot open the database {self.path}: {error}") from None
        with contextlib.closing(connection) as db:
            try:
                db.execute("PRAGMA foreign_keys = ON")
                db.execute("BEGIN IMMEDIATE")
            except sqlite3.DatabaseError as error:
                raise RecordsError(f"cannot keep records in {self.path}: {error}") from None
            try:
                yield db
            except BaseException:
                db.execute("ROLLBACK")
                raise
            db.execute("COMMIT")

    def _upgrade(self, db: sqlite3.Connection) -> None:
        try:
            version = db.execute("PRAGMA user_version").fetchone()[0]
            tables = {name for (name,) in db.execute("SELECT name FROM sqlite_master")}
        except sqlite3.DatabaseError as error:
            raise RecordsError(f"{self.path} is not a database of runs: {error}") from None
        if version > SCHEMA_VERSION:
            raise RecordsError(
                f"{self.path} holds schema version {version}, newer than this program's "
                f"{SCHEMA_VERSION}"
            )
        if version == SCHEMA_VERSION:
            return
        if "runs" in tables:
            _migrate_from_version_0(db)
        else:
            _create_tables(db)
        db.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")

    def begin(self, journal: "RunJournal") -> int:
        """Adds the row of a run that is starting; its id names the run."""
        table, request = journal.table, journal.request
        layout = table.layout
        row = {
            "casino": str(layout.casino),
            "table_name": str(layout.name),
            "currency": str(layout.currency),
            "base_unit": float(request.base_unit),
            "initial_balance": float(request.initial_balance),
            "goal": float(request.goal),
            "max_loss": float(request.max_loss),
            "table_max": float(table.max_bets()[6]),
            "la_partage": int(bool(layout.la_partage)),
            "seed": table.wheel.seed,
            "started_at": journal.started_at.isoformat(timespec="seconds"),
        }
        with self._connect() as db:
            cursor = db.execute(
                f"INSERT INTO runs ({', '.join(row)}) VALUES ({', '.join('?' * len(row))})",
                tuple(row.values()),
            )
            return int(cursor.lastrowid)  # type: ignore[arg-type]

    def finish(self, journal: "RunJournal", *, strategy: str, casino: str) -> None:
        """Completes a closed run's row and adds its spins."""
        with self._connect() as db:
            db.execute(
                "UPDATE runs SET strategy = ?, casino = ?, ended_at = ?, outcome = ?, "
                "stop_reason = ?, final_balance = ?, total_time = ?, duration_seconds = ?, "
                "table_seconds = ? WHERE id = ?",
                (
                    strategy,
                    casino,
                    _iso(journal.ended_at),
                    journal.outcome,
                    journal.stop_reason,
                    journal.final_balance,
                    journal.total_time,
                    journal.duration_seconds,
                    journal.table_seconds,
                    journal.run_id,
                ),
            )
            self._insert_spins(db, journal)

    def abandon(self, journal: "RunJournal") -> None:
        """Marks a run that never closed, keeping the spins it booked."""
        with self._connect() as db:
            db.execute(
                "UPDATE runs SET ended_at = ?, failure = ?, duration_seconds = ?, "
                "table_seconds = ? WHERE id = ?",
                (
                    _iso(journal.ended_at),
                    journal.failure,
                    journal.duration_seconds,
                    journal.table_seconds,
                    journal.run_id,
                ),
            )
            self._insert_spins(db, journal)

    def note_failure(self, journal: "RunJournal") -> None:
        """Notes what failed after a run's record was saved."""
        with self._connect() as db:
            db.execute(
                "UPDATE runs SET failure = ? WHERE id = ?", (journal.failure, journal.run_id)
            )

    @staticmethod
    def _insert_spins(db: sqlite3.Connection, journal: "RunJournal") -> None:
        db.executemany(
            f"INSERT INTO spins (run_id, {', '.join(SPIN_COLUMNS)}) "
            f"VALUES (?, {', '.join('?' * len(SPIN_COLUMNS))})",
            [
                (
                    journal.run_id,
                    s.number,
                    s.result,
                    s.red,
                    s.black,
                    s.stake,
                    s.colour,
                    s.net,
                    s.balance,
                )
                for s in journal.spins
            ],
        )

    def run(self, run_id: int) -> Optional[StoredRun]:
        with self._connect() as db:
            row = db.execute(
                f"SELECT {', '.join(RUN_COLUMNS)} FROM runs WHERE id = ?", (run_id,)
            ).fetchone()
            if row is None:
                return None
            spins = db.execute(
                f"SELECT {', '.join(SPIN_COLUMNS)} FROM spins WHERE run_id = ? ORDER BY number",
                (run_id,),
            ).fetchall()
        return StoredRun(dict(zip(RUN_COLUMNS, row)), [dict(zip(SPIN_COLUMNS, s)) for s in spins])

    def latest_run(self) -> Optional[StoredRun]:
        with self._connect() as db:
            found = db.execute("SELECT MAX(id) FROM runs").fetchone()[0]
        return None if found is None else self.run(found)


def _create_tables(db: sqlite3.Connection) -> None:
    # One statement at a time: executescript would commit the transaction it runs in.
    for statement in _TABLES.split(";"):
        if statement.strip():
            db.execute(statement)


def _iso(moment) -> Optional[str]:
    return None if moment is None else moment.isoformat(timespec="seconds")


_OLD_DATE = re.compile(r"(\d{2})/(\d{2})/(\d{4})")


def _old_date_as_iso(date: str) -> str:
    """dd/mm/yyyy as an ISO 8601 date; anything else is kept as it was written."""
    match = _OLD_DATE.fullmatch(date)
    return f"{match[3]}-{match[2]}-{match[1]}" if match else date


def _migrate_from_version_0(db: sqlite3.Connection) -> None:
    """Moves the old runs into the new tables; the old histories become spin rows.

    The old `spins` series holds the number of booked spins before each bet and once at
    the close, its `balances` series the balance at those points, so point k (k >= 1) is
    the balance after booked spin k. Series never joined to a record are dropped, as no
    run they belong to was ever saved.
    """
    old_runs = db.execute(
        "SELECT id, date, casino, strategy, base_unit, initial_balance, goal, final_balance, "
        "outcome, total_time FROM runs"
    ).fetchall()
    series: Dict[int, Dict[str, List[float]]] = {}
    for run_id, kind, series_id in db.execute(
        "SELECT run_id, kind, id FROM series WHERE run_id IS NOT NULL ORDER BY id"
    ).fetchall():
        values = [
            value
            for (value,) in db.execute(
                "SELECT value FROM series_values WHERE series_id = ? ORDER BY position",
                (series_id,),
            )
        ]
        series.setdefault(run_id, {}).setdefault(kind, values)
    db.execute("ALTER TABLE runs RENAME TO runs_version_0")
    _create_tables(db)
    for run_id, date, casino, strategy, unit, initial, goal, final, outcome, total in old_runs:
        db.execute(
            "INSERT INTO runs (id, casino, strategy, base_unit, initial_balance, goal, "
            "started_at, final_balance, outcome, total_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?)",
            (
                run_id,
                casino,
                strategy,
                unit,
                initial,
                goal,
                _old_date_as_iso(str(date)),
                final,
                outcome,
                total,
            ),
        )
        histories = series.get(run_id, {})
        points = {
            int(number): balance
            for number, balance in zip(histories.get("spins", []), histories.get("balances", []))
            if number >= 1
        }
        db.executemany(
            "INSERT INTO spins (run_id, number, balance) VALUES (?, ?, ?)",
            [(run_id, number, balance) for number, balance in sorted(points.items())],
        )
    db.execute("DROP TABLE series_values")
    db.execute("DROP TABLE series")
    db.execute("DROP TABLE runs_version_0")
