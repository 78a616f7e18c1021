"""The host's records of its runs, in an SQLite file with a versioned schema.

`runs` holds one row per run the host began: every run parameter, the real start and end
times in ISO 8601, the outcome and the stop reason, or why a run that began never closed.
`spins` holds one row per booked spin, keyed by its run and its number. Each run also
gets a random `run_key` when it begins: its number names it within one database, its key
among all of them. The schema's version is the file's `PRAGMA user_version`; a file
written before versions existed (version 0: a `runs` table with a dd/mm/yyyy date and the
spin and balance histories in `series` and `series_values`), before run keys (version
1) or before the stop reason of a stake the table refuses (version 2) is migrated in one
transaction when it is opened.

Another program may hold the file locked (a second run closing, a viewer, a backup).
Every change waits for the lock, saying so on the console, up to `lock_timeout`
seconds. A read takes no write lock: it passes another program's open transaction, and
waits in the same way only for a lock that keeps readers out (a backup, a commit under
way). A run's end goes in as one transaction, its row and its spins together; when
the database refuses it, the same record can be kept in a JSON file beside the database
(`quintara.sqlite.run-7-<key>.json`), which the next opening of the store (or
`take_in_kept_records`) takes in, into the run that bears its key and no other: a file
kept from a database since replaced stays where it is, said so.
"""

from __future__ import annotations

import contextlib
import datetime
import errno
import glob
import json
import os
import re
import secrets
import sqlite3
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, TypeVar

from .files import failure_text, written_whole

if TYPE_CHECKING:
    from .journal import RunJournal

SCHEMA_VERSION = 3

# How long a change waits for another program's lock: long enough for a backup or a
# second run's close, short enough that a run left locked is kept aside the same day.
LOCK_TIMEOUT_SECONDS = 30.0
# A lock that is let go within this time passes without a word on the console.
QUIET_WAIT_SECONDS = 0.5

_T = TypeVar("_T")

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
    stop_reason TEXT CHECK (stop_reason IN ('goal', 'loss_limit', 'table_max', 'plan_end',
                                            'uncovered')),
    final_balance REAL,
    total_time TEXT,
    duration_seconds REAL,
    table_seconds REAL,
    failure TEXT,
    run_key TEXT UNIQUE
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
    """A database file this code cannot keep its records in; `reason` says why without
    naming the file."""

    def __init__(self, message: str, reason: str | None = None) -> None:
        super().__init__(message)
        self.reason = reason or message


class RecordsBusy(RecordsError):
    """Another program held the database locked for longer than the store waits;
    `failing` says what could not be done, in which file."""

    def __init__(self, failing: str, seconds: float) -> None:
        reason = f"it stayed locked by another program for {seconds:g} s"
        super().__init__(f"{failing}: {reason}", reason)
        self.seconds = seconds


class _Locked(Exception):
    """Another connection holds the lock a transaction needs."""


@dataclass(frozen=True)
class _Access:
    """How a transaction begins, and what its failure says could not be done."""

    begin: str
    failing: str


# A change takes the write lock as it begins, so that it waits before any of its work
# rather than failing in its middle, where SQLite refuses to wait for a lock. A read
# takes only a shared lock, at its first statement: it passes another program's open
# transaction and waits only while a lock keeps readers out.
_WRITE = _Access("BEGIN IMMEDIATE", "cannot keep records in")
_READ = _Access("BEGIN DEFERRED", "cannot read the records in")


def _say_on_stderr(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


@dataclass
class StoredRun:
    """One run as read back from the database: its row, and its spins by number."""

    row: dict[str, Any]
    spins: list[dict[str, Any]]


class RunStore:
    """The SQLite file of the host's runs.

    The file is opened for each call and closed again, so a crashed run leaves whatever
    was saved readable and another program may read the file meanwhile. `notice` hears
    what the console should say: that a change waits for a lock, that a record kept
    aside went into the database.
    """

    def __init__(
        self,
        path: str | os.PathLike,
        *,
        notice: Callable[[str], None] = _say_on_stderr,
        lock_timeout: float = LOCK_TIMEOUT_SECONDS,
    ) -> None:
        self.path = os.fspath(path)
        self.notice = notice
        self.lock_timeout = lock_timeout
        self._transaction(self._upgrade)
        self._take_in_kept_records()

    def _transaction(
        self, work: Callable[[sqlite3.Connection], _T], access: _Access = _WRITE
    ) -> _T:
        """`work` in one transaction, after waiting for another program's lock."""
        try:
            return self._attempt(work, access, QUIET_WAIT_SECONDS)
        except _Locked:
            self.notice(
                f"{self.path} is locked by another program; waiting up to "
                f"{self.lock_timeout:g} s for it"
            )
        try:
            return self._attempt(work, access, self.lock_timeout)
        except _Locked:
            raise RecordsBusy(f"{access.failing} {self.path}", self.lock_timeout) from None

    def _attempt(
        self, work: Callable[[sqlite3.Connection], _T], access: _Access, wait: float
    ) -> _T:
        try:
            connection = sqlite3.connect(self.path, timeout=wait, isolation_level=None)
        except sqlite3.Error as error:
            reason = described(error, self.path)
            raise RecordsError(f"cannot open the database {self.path}: {reason}", reason) from None
        with contextlib.closing(connection) as db:
            try:
                db.execute("PRAGMA foreign_keys = ON")
                db.execute(access.begin)
                result = work(db)
                db.execute("COMMIT")
                return result
            except sqlite3.Error as error:
                _roll_back(db)
                if _is_lock(error):
                    raise _Locked from None
                reason = described(error, self.path)
                raise RecordsError(f"{access.failing} {self.path}: {reason}", reason) from None
            except BaseException:
                _roll_back(db)
                raise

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
        if "runs" not in tables:
            _create_tables(db)
        elif version == 0:
            _migrate_from_version_0(db)
        else:
            if version == 1:
                db.execute("ALTER TABLE runs ADD COLUMN run_key TEXT")
            _rebuild_tables(db)
        db.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")

    def begin(self, journal: RunJournal) -> int:
        """Adds the row of a run that is starting; its id names the run, and the key it
        gives `journal.run_key` binds the run's record to this row alone."""
        table, request = journal.table, journal.request
        journal.run_key = secrets.token_hex(16)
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
            "run_key": journal.run_key,
        }

        def insert(db: sqlite3.Connection) -> int:
            cursor = db.execute(
                f"INSERT INTO runs ({', '.join(row)}) VALUES ({', '.join('?' * len(row))})",
                tuple(row.values()),
            )
            return int(cursor.lastrowid)  # type: ignore[arg-type]

        return self._transaction(insert)

    def keep(self, record: dict[str, Any]) -> None:
        """Puts a record of `closing_record` into its run's row, replacing its spins."""
        self._transaction(lambda db: _write_closing(db, record))

    def note_failure(self, journal: RunJournal) -> None:
        """Notes what failed after a run's record was saved."""

        def note(db: sqlite3.Connection) -> None:
            db.execute(
                "UPDATE runs SET failure = ? WHERE id = ?", (journal.failure, journal.run_id)
            )

        self._transaction(note)

    def aside_path(self, record: dict[str, Any]) -> Path:
        """The file beside the database that keeps a record it refused, named after its
        run's number and key, so that no other run's file is ever overwritten."""
        key = record.get("key")
        return Path(f"{self.path}.run-{record['id']}{f'-{key}' if key else ''}.json")

    def keep_aside(self, record: dict[str, Any]) -> Path:
        """Writes a record of `closing_record` into its file beside the database."""
        path = self.aside_path(record)
        written_whole(path, json.dumps(record, indent=1).encode() + b"\n")
        return path

    def kept_records(self) -> list[Path]:
        """The files of records kept beside the database, oldest run first."""
        database = Path(self.path)
        return sorted(database.parent.glob(f"{glob.escape(database.name)}.run-*.json"))

    def take_in_kept_records(self) -> list[int]:
        """Moves the records kept aside into the database, each file once its record is
        committed, and answers their runs; a file that cannot go in yet stays for later.
        Once in, a record no longer says that it is kept aside."""
        taken = []
        for path in self.kept_records():
            try:
                record = json.loads(path.read_text())
                if not record.get("key"):
                    raise RecordsError("it names no run key, so its run cannot be told apart")
                note = record.pop("aside_note", None)
                failure = record["values"].get("failure")
                if note and failure:
                    rest = [part for part in failure.split("; ") if part not in note.split("; ")]
                    record["values"]["failure"] = "; ".join(rest) or None
                self.keep(record)
                path.unlink()
            except (
                OSError,
                ValueError,
                KeyError,
                TypeError,
                AttributeError,
                RecordsError,
            ) as error:
                self.notice(f"the record kept in {path} stays there: {failure_text(error)}")
                continue
            taken.append(int(record["id"]))
            self.notice(f"the record of run {record['id']} kept in {path} is now in {self.path}")
        return taken

    def _take_in_kept_records(self) -> None:
        self.take_in_kept_records()

    def close_unfinished(self, failure: str, ended_at: str, keep_open: set[int]) -> list[int]:
        """Marks failed, with `failure`, the runs that began and have no end (neither an
        outcome nor a failure), but those of `keep_open`; answers them. For a host that
        knows that nothing still plays them."""

        def close(db: sqlite3.Connection) -> list[int]:
            found = [
                run_id
                for (run_id,) in db.execute(
                    "SELECT id FROM runs WHERE ended_at IS NULL AND outcome IS NULL "
                    "AND failure IS NULL ORDER BY id"
                )
                if run_id not in keep_open
            ]
            db.executemany(
                "UPDATE runs SET failure = ?, ended_at = ? WHERE id = ?",
                [(failure, ended_at, run_id) for run_id in found],
            )
            return found

        return self._transaction(close)

    def run(self, run_id: int) -> StoredRun | None:
        def read(db: sqlite3.Connection) -> StoredRun | None:
            row = db.execute(
                f"SELECT {', '.join(RUN_COLUMNS)} FROM runs WHERE id = ?", (run_id,)
            ).fetchone()
            if row is None:
                return None
            spins = db.execute(
                f"SELECT {', '.join(SPIN_COLUMNS)} FROM spins WHERE run_id = ? ORDER BY number",
                (run_id,),
            ).fetchall()
            return StoredRun(
                dict(zip(RUN_COLUMNS, row)), [dict(zip(SPIN_COLUMNS, s)) for s in spins]
            )

        return self._transaction(read, _READ)

    def latest_run(self) -> StoredRun | None:
        found = self._transaction(
            lambda db: db.execute("SELECT MAX(id) FROM runs").fetchone()[0], _READ
        )
        return None if found is None else self.run(found)

    def newest_runs(self, limit: int) -> list[dict[str, Any]]:
        """The rows of the newest `limit` runs, newest first, each with its count of spins."""

        def read(db: sqlite3.Connection) -> list[dict[str, Any]]:
            rows = db.execute(
                f"SELECT {', '.join(RUN_COLUMNS)}, "
                "(SELECT COUNT(*) FROM spins WHERE spins.run_id = runs.id) "
                "FROM runs ORDER BY id DESC LIMIT ?",
                (limit,),
            ).fetchall()
            return [{**dict(zip(RUN_COLUMNS, row)), "spins": row[-1]} for row in rows]

        return self._transaction(read, _READ)


def closing_record(
    journal: RunJournal, *, strategy: str | None = None, casino: str | None = None
) -> dict[str, Any]:
    """What a run's end writes: its row's new values and every booked spin. A closed run
    (with `strategy` and `casino` from the engine's record) brings its outcome; one that
    never closed brings why."""
    values: dict[str, Any] = {
        "ended_at": _iso(journal.ended_at),
        "duration_seconds": journal.duration_seconds,
        "table_seconds": journal.table_seconds,
        "failure": journal.failure,
        # A run that never closed keeps its balance so far; a closed one, its final one.
        "final_balance": journal.balance,
    }
    if strategy is not None:
        values.update(
            strategy=strategy,
            casino=casino,
            outcome=journal.outcome,
            stop_reason=journal.stop_reason,
            final_balance=journal.final_balance,
            total_time=journal.total_time,
        )
    spins = [
        [s.number, s.result, s.red, s.black, s.stake, s.colour, s.net, s.balance]
        for s in journal.spins
    ]
    return {"id": journal.run_id, "key": journal.run_key, "values": values, "spins": spins}


_CLOSING_COLUMNS = frozenset(RUN_COLUMNS) - {"id"}


def _write_closing(db: sqlite3.Connection, record: dict[str, Any]) -> None:
    run_id, values = int(record["id"]), dict(record["values"])
    # Column names are taken only from the schema: a record read back from a file
    # cannot name anything else.
    unknown = set(values) - _CLOSING_COLUMNS
    if unknown:
        raise RecordsError(f"a run record with unknown columns {sorted(unknown)}")
    key = record.get("key")
    # A record with a key goes into the run that bears it and no other.
    updated = db.execute(
        f"UPDATE runs SET {', '.join(f'{name} = ?' for name in values)} WHERE id = ?"
        + (" AND run_key = ?" if key else ""),
        (*values.values(), run_id, *([key] if key else [])),
    )
    if updated.rowcount != 1:
        if key and db.execute("SELECT 1 FROM runs WHERE id = ?", (run_id,)).fetchone():
            raise RecordsError(
                f"the database's run {run_id} is another run than the one this record is of"
            )
        raise RecordsError(f"the database holds no run {run_id}")
    db.execute("DELETE FROM spins WHERE run_id = ?", (run_id,))
    db.executemany(
        f"INSERT INTO spins (run_id, {', '.join(SPIN_COLUMNS)}) "
        f"VALUES (?, {', '.join('?' * len(SPIN_COLUMNS))})",
        [(run_id, *spin) for spin in record["spins"]],
    )


# What an extended I/O result code says failed, in the system's terms.
_IO_STEPS = {
    "SQLITE_IOERR_READ": "a read from the disk failed",
    "SQLITE_IOERR_SHORT_READ": "a read from the disk came back short",
    # A read that fails inside the file's length: the disk, not the database.
    "SQLITE_IOERR_CORRUPTFS": "a read from the disk failed",
    "SQLITE_IOERR_WRITE": "a write to the disk failed",
    "SQLITE_IOERR_FSYNC": "the disk did not confirm that the data was written",
    "SQLITE_IOERR_DIR_FSYNC": "the disk did not confirm the folder's new names",
    "SQLITE_IOERR_TRUNCATE": "the file could not be shortened",
    "SQLITE_IOERR_FSTAT": "the file could not be looked at",
    "SQLITE_IOERR_DELETE": "the journal beside the database could not be removed",
    "SQLITE_IOERR_ACCESS": "the journal beside the database could not be looked at",
    "SQLITE_IOERR_CLOSE": "closing the file failed",
    "SQLITE_IOERR_SEEK": "a read or write could not be placed in the file",
    "SQLITE_IOERR_NOMEM": "the system ran out of memory",
    "SQLITE_CANTOPEN": "the file could not be opened",
}

# Free space below this is taken as a full disk.
_FULL_DISK_BYTES = 64 * 1024


def described(error: sqlite3.Error, path: str) -> str:
    """SQLite's words for a failure, and beside them the system's cause where it can be
    known: the step that the extended result code names, a disk found full, a file that
    checks whole although SQLite called it malformed (a read of the disk failed)."""
    name = str(getattr(error, "sqlite_errorname", "") or "")
    causes = []
    if name in _IO_STEPS:
        causes.append(_IO_STEPS[name])
    if name.startswith(("SQLITE_IOERR", "SQLITE_FULL", "SQLITE_CANTOPEN")) and _disk_full(path):
        causes.append(os.strerror(errno.ENOSPC))
    if name.startswith("SQLITE_CORRUPT") and _checks_whole(path):
        causes.append("the file checks whole, so a read from the disk failed")
    return f"{error} ({'; '.join(causes)})" if causes else str(error)


def _disk_full(path: str) -> bool:
    try:
        space = os.statvfs(os.path.dirname(os.path.abspath(path)))
    except OSError:
        return False
    free = space.f_bfree if os.geteuid() == 0 else space.f_bavail
    return free * space.f_frsize < _FULL_DISK_BYTES


def _checks_whole(path: str) -> bool:
    try:
        with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
            return bool(db.execute("PRAGMA quick_check").fetchone()[0] == "ok")
    except sqlite3.Error:
        return False


def _roll_back(db: sqlite3.Connection) -> None:
    """Ends a failed transaction; the failure that ended it is the one reported, so a
    rollback that fails in turn (the database already undid it) is passed over."""
    if db.in_transaction:
        with contextlib.suppress(sqlite3.Error):
            db.execute("ROLLBACK")


def _is_lock(error: sqlite3.Error) -> bool:
    code = getattr(error, "sqlite_errorcode", None)
    if code is not None:
        return code & 0xFF in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED)
    return isinstance(error, sqlite3.OperationalError) and "locked" in str(error)


def _create_tables(db: sqlite3.Connection) -> None:
    # One statement at a time: executescript would commit the transaction it runs in.
    for statement in _TABLES.split(";"):
        if statement.strip():
            db.execute(statement)


def _iso(moment: datetime.datetime | None) -> str | None:
    return None if moment is None else moment.isoformat(timespec="seconds")


_OLD_DATE = re.compile(r"(\d{2})/(\d{2})/(\d{4})")


def _old_date_as_iso(date: str) -> str:
    """dd/mm/yyyy as an ISO 8601 date; anything else is kept as it was written."""
    match = _OLD_DATE.fullmatch(date)
    return f"{match[3]}-{match[2]}-{match[1]}" if match else date


def _rebuild_tables(db: sqlite3.Connection) -> None:
    """Moves every row of `runs` and `spins` into tables of this schema, whose checks
    SQLite cannot change in place. The old tables are renamed first, so the old spins
    point at the old runs, and dropped child first, so no cascade takes a spin."""
    tables = {name for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    db.execute("ALTER TABLE runs RENAME TO runs_before")
    if "spins" in tables:
        db.execute("ALTER TABLE spins RENAME TO spins_before")
    db.execute("DROP INDEX IF EXISTS runs_by_key")
    _create_tables(db)
    old_runs = {row[1] for row in db.execute("PRAGMA table_info(runs_before)")}
    kept = [name for name in (*RUN_COLUMNS, "run_key") if name in old_runs]
    db.execute(f"INSERT INTO runs ({', '.join(kept)}) SELECT {', '.join(kept)} FROM runs_before")
    if "spins" in tables:
        old_spins = {row[1] for row in db.execute("PRAGMA table_info(spins_before)")}
        moved = [name for name in ("run_id", *SPIN_COLUMNS) if name in old_spins]
        db.execute(
            f"INSERT INTO spins ({', '.join(moved)}) SELECT {', '.join(moved)} FROM spins_before"
        )
        db.execute("DROP TABLE spins_before")
    db.execute("DROP TABLE runs_before")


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
    series: dict[int, dict[str, list[float]]] = {}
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
