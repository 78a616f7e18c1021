"""The host's records of finished runs, in an SQLite file."""

from __future__ import annotations

import contextlib
import os
import sqlite3
from dataclasses import dataclass
from typing import Iterator, List, Optional, Sequence

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    date TEXT NOT NULL,
    casino TEXT NOT NULL,
    strategy TEXT NOT NULL,
    base_unit REAL NOT NULL,
    initial_balance REAL NOT NULL,
    goal REAL NOT NULL,
    final_balance REAL NOT NULL,
    outcome TEXT NOT NULL,
    total_time TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS series (
    id INTEGER PRIMARY KEY,
    run_id INTEGER REFERENCES runs(id),
    kind TEXT NOT NULL CHECK (kind IN ('spins', 'balances'))
);
CREATE TABLE IF NOT EXISTS series_values (
    series_id INTEGER NOT NULL REFERENCES series(id),
    position INTEGER NOT NULL,
    value REAL NOT NULL,
    PRIMARY KEY (series_id, position)
);
"""

RECORD_FIELDS = (
    "date",
    "casino",
    "strategy",
    "base_unit",
    "initial_balance",
    "goal",
    "final_balance",
    "outcome",
    "total_time",
)


@dataclass
class StoredRun:
    """One run as read back from the database."""

    id: int
    date: str
    casino: str
    strategy: str
    base_unit: float
    initial_balance: float
    goal: float
    final_balance: float
    outcome: str
    total_time: str
    spins: List[float]
    balances: List[float]


class RunStore:
    """The SQLite file of `save_balance` and `save_data`.

    A run's close saves its spin numbers, then its balances, then its record. The two
    sequences are kept as saved and joined to the record that follows them, so each
    stored run carries its own history. The file is opened for each call and closed
    again, so a crashed run leaves whatever it had saved readable.
    """

    def __init__(self, path: str | os.PathLike) -> None:
        self.path = os.fspath(path)
        with self._connect() as db:
            db.executescript(_SCHEMA)

    @contextlib.contextmanager
    def _connect(self) -> Iterator[sqlite3.Connection]:
        with contextlib.closing(sqlite3.connect(self.path)) as db:
            with db:
                yield db

    def save_balance(self, values: Sequence[float]) -> None:
        values = [float(value) for value in values]
        with self._connect() as db:
            pending = db.execute("SELECT COUNT(*) FROM series WHERE run_id IS NULL").fetchone()[0]
            # The host saves the spin numbers first and the balances second.
            kind = "spins" if pending % 2 == 0 else "balances"
            series_id = db.execute("INSERT INTO series (kind) VALUES (?)", (kind,)).lastrowid
            db.executemany(
                "INSERT INTO series_values VALUES (?, ?, ?)",
                [(series_id, position, value) for position, value in enumerate(values)],
            )

    def save_data(self, record: Sequence[object]) -> int:
        record = list(record)
        if len(record) != len(RECORD_FIELDS):
            raise ValueError(
                f"a run record has {len(RECORD_FIELDS)} values ({', '.join(RECORD_FIELDS)}), "
                f"got {len(record)}: {record!r}"
            )
        date, casino, strategy, base_unit, initial, goal, final, outcome, total_time = record
        row = (
            str(date),
            str(casino),
            str(strategy),
            float(base_unit),  # type: ignore[arg-type]
            float(initial),  # type: ignore[arg-type]
            float(goal),  # type: ignore[arg-type]
            float(final),  # type: ignore[arg-type]
            str(outcome),
            str(total_time),
        )
        with self._connect() as db:
            run_id = db.execute(
                f"INSERT INTO runs ({', '.join(RECORD_FIELDS)}) VALUES ({', '.join('?' * 9)})",
                row,
            ).lastrowid
            db.execute("UPDATE series SET run_id = ? WHERE run_id IS NULL", (run_id,))
        return int(run_id)

    def latest_run(self) -> Optional[StoredRun]:
        with self._connect() as db:
            row = db.execute(
                f"SELECT id, {', '.join(RECORD_FIELDS)} FROM runs ORDER BY id DESC LIMIT 1"
            ).fetchone()
            if row is None:
                return None
            series = {"spins": [], "balances": []}
            for series_id, kind in db.execute(
                "SELECT id, kind FROM series WHERE run_id = ? ORDER BY id", (row[0],)
            ):
                series[kind] = [
                    value
                    for (value,) in db.execute(
                        "SELECT value FROM series_values WHERE series_id = ? ORDER BY position",
                        (series_id,),
                    )
                ]
        return StoredRun(*row, spins=series["spins"], balances=series["balances"])
