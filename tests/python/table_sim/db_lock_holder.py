"""Holds a lock on an SQLite file from a process of its own, as another program would.

    python db_lock_holder.py DATABASE KIND SECONDS

KIND is `writer` (a write transaction begun), `backup` (an exclusive lock) or `viewer`
(a read transaction in progress). The holder prints "locked" once it holds the lock and
lets go after SECONDS, or as soon as its standard input closes.
"""

from __future__ import annotations

import select
import sqlite3
import sys

BEGIN = {
    "writer": "BEGIN IMMEDIATE",
    "backup": "BEGIN EXCLUSIVE",
    "viewer": "BEGIN DEFERRED",
}


def hold(database: str, kind: str, seconds: float) -> None:
    db = sqlite3.connect(database, isolation_level=None, timeout=60)
    db.execute(BEGIN[kind])
    # A deferred transaction takes its shared lock with the first read.
    db.execute("SELECT COUNT(*) FROM sqlite_master").fetchone()
    print("locked", flush=True)
    select.select([sys.stdin], [], [], seconds)
    db.execute("ROLLBACK")
    db.close()


if __name__ == "__main__":
    hold(sys.argv[1], sys.argv[2], float(sys.argv[3]))
