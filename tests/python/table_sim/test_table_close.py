"""The stand-in host's close when the database is held by another process: it waits and
says so, keeps the record beside the database when the wait runs out, and takes that
record in when the database is opened again; and a reader of the records, which waits only
for a lock that keeps readers out. The locks are taken by a real second process
(`db_lock_holder.py`)."""

from __future__ import annotations

import contextlib
import json
import sqlite3
import subprocess
import time

import pytest

import table_driver
from lock_holding import hold_lock, release
from quintara_table import RunStore, rotaflux
from quintara_table.records import RecordsBusy


def play_locked_at_close(make_table, host, kind, seconds, *, lock_timeout, session_edit=None):
    """Plays a short run whose database a second process locks when the close begins;
    returns the installation, the journal and the holder (still running if it holds).
    `session_edit(session)` may change the host's session before the run."""
    table = make_table(seed=4)
    installation = host(table)
    session = installation.session
    session.store.lock_timeout = lock_timeout
    if session_edit is not None:
        session_edit(session)
    save_balance = session.save_balance
    holders: list[subprocess.Popen] = []

    def locked_save_balance(values):
        if not holders:
            holders.append(hold_lock(installation.database, kind, seconds))
        save_balance(values)

    session.save_balance = locked_save_balance
    try:
        with table.clock.patched_time():
            table_driver.play(installation, rotaflux, table, stake=1.0, balance=100.0, passes=6)
    except BaseException:
        for holder in holders:
            release(holder)
        raise
    return installation, session.last_run, holders[0]


def console(installation):
    return installation.session.reporter.out.lines


@pytest.mark.parametrize("kind", ["writer", "backup", "viewer"])
def test_a_lock_let_go_within_the_wait_is_waited_for_and_said(make_table, host, kind):
    installation, journal, holder = play_locked_at_close(
        make_table, host, kind, 1.5, lock_timeout=30
    )
    release(holder)
    waits = [line for line in console(installation) if "is locked by another program" in line]
    assert waits == [
        f"{installation.database} is locked by another program; waiting up to 30 s for it"
    ]
    stored = installation.session.store.run(journal.run_id)
    assert stored is not None
    assert stored.row["outcome"] == journal.outcome and stored.row["failure"] is None
    assert stored.row["final_balance"] == journal.final_balance
    assert len(stored.spins) == len(journal.spins) == 6
    assert journal.losses == []


def test_a_lock_held_past_the_wait_keeps_the_record_beside_the_database(make_table, host):
    installation, journal, holder = play_locked_at_close(
        make_table, host, "backup", 120, lock_timeout=0.5
    )
    database = installation.database
    aside = database.with_name(f"{database.name}.run-{journal.run_id}-{journal.run_key}.json")
    try:
        assert journal.losses == [
            f"the record of run {journal.run_id} could not be saved in {database}: it stayed "
            f"locked by another program for 0.5 s; it is kept in {aside} until the database "
            "takes it"
        ]
        kept = json.loads(aside.read_text())
        assert kept["values"]["outcome"] == journal.outcome
        assert kept["values"]["final_balance"] == journal.final_balance
        assert [spin[0] for spin in kept["spins"]] == [1, 2, 3, 4, 5, 6]
        assert (installation.outbox / f"run-{journal.run_id}.eml").exists()
    finally:
        release(holder)

    reopened = RunStore(database, notice=console(installation).append)
    assert console(installation)[-1] == (
        f"the record of run {journal.run_id} kept in {aside} is now in {database}"
    )
    assert not aside.exists()
    stored = reopened.run(journal.run_id)
    assert stored is not None
    assert stored.row["outcome"] == journal.outcome
    assert stored.row["stop_reason"] == journal.stop_reason
    assert [spin["balance"] for spin in stored.spins] == [s.balance for s in journal.spins]
    assert stored.row["failure"] is None, "once in, the record is kept aside no more"


def test_a_record_file_the_database_cannot_take_stays_for_later(tmp_path):
    database = tmp_path / "quintara.sqlite"
    RunStore(database)
    aside = tmp_path / "quintara.sqlite.run-3-ab12.json"
    aside.write_text(
        json.dumps({"id": 3, "key": "ab12", "values": {"outcome": "Won"}, "spins": []})
    )
    keyless = tmp_path / "quintara.sqlite.run-4.json"
    keyless.write_text(json.dumps({"id": 4, "values": {"outcome": "Won"}, "spins": []}))
    said: list = []
    RunStore(database, notice=said.append)
    assert said == [
        f"the record kept in {aside} stays there: the database holds no run 3",
        f"the record kept in {keyless} stays there: it names no run key, so its run cannot "
        "be told apart",
    ]
    assert aside.exists() and keyless.exists()


def test_a_record_kept_from_a_replaced_database_goes_into_no_other_run(tmp_path):
    # Run 1 of an old database was kept aside; the database was then replaced by one
    # whose run 1 is another run (seed 5000). The file stays, and says why.
    database = tmp_path / "quintara.sqlite"
    store = RunStore(database)
    with sqlite3.connect(database) as db:
        db.execute(
            "INSERT INTO runs (id, casino, base_unit, initial_balance, goal, seed, run_key) "
            "VALUES (1, 'Casino', 1, 100, 20, 5000, 'another')"
        )
    old = {
        "id": 1,
        "key": "old-run-1",
        "values": {"final_balance": 111.0},
        "spins": [[1, 3, 1, 0, 1.0, "red", 1.0, 101.0]],
    }
    path = store.keep_aside(old)
    said: list = []
    RunStore(database, notice=said.append)
    assert said == [
        f"the record kept in {path} stays there: the database's run 1 is another run than "
        "the one this record is of"
    ]
    with sqlite3.connect(database) as db:
        assert db.execute("SELECT seed, final_balance FROM runs").fetchall() == [(5000, None)]
        assert db.execute("SELECT COUNT(*) FROM spins").fetchone() == (0,)
    assert path.exists()


def test_a_run_that_never_closed_is_kept_beside_a_locked_database_too(make_table, host):
    # The engine's close fails after the lock is taken: the run is abandoned, its record
    # goes beside the database, and the close's own error is the one that comes out.
    sessions = []

    def failing_close(session):
        def save_data(record):
            raise RuntimeError("the close failed")

        session.save_data = save_data
        sessions.append(session)

    with pytest.raises(RuntimeError, match="the close failed"):
        play_locked_at_close(
            make_table, host, "writer", 120, lock_timeout=0.5, session_edit=failing_close
        )
    (session,) = sessions
    journal = session.last_run
    said: list[str] = []
    (loss,) = journal.losses
    assert loss.startswith(f"the record of run {journal.run_id} could not be saved")
    stored = RunStore(session.store.path, notice=said.append).run(journal.run_id)
    assert stored is not None
    assert len(said) == 1 and said[0].endswith(f"is now in {session.store.path}")
    assert stored.row["failure"] == "the run ended without its close"
    assert stored.row["outcome"] is None
    assert [spin["number"] for spin in stored.spins] == [1, 2, 3, 4, 5, 6]


@pytest.fixture
def one_run_store(tmp_path):
    """A store holding run 1 with two spins, which waits 0.5 s for a lock; its notices
    are kept in `said`."""
    said: list[str] = []
    store = RunStore(tmp_path / "quintara.sqlite", notice=said.append, lock_timeout=0.5)
    with contextlib.closing(sqlite3.connect(store.path)) as db, db:
        db.execute(
            "INSERT INTO runs (casino, base_unit, initial_balance, goal) VALUES (?, 1, 100, 20)",
            ("c",),
        )
        db.executemany(
            "INSERT INTO spins (run_id, number, balance) VALUES (1, ?, ?)", [(1, 99.0), (2, 101.0)]
        )
    return store, said


@pytest.mark.parametrize("kind", ["writer", "viewer"])
def test_a_read_passes_another_programs_open_transaction(one_run_store, kind):
    # Another program's write transaction leaves the file readable until it commits.
    store, said = one_run_store
    holder = hold_lock(store.path, kind, 60)
    try:
        began = time.monotonic()
        assert [row["id"] for row in store.newest_runs(10)] == [1]
        stored = store.run(1)
        assert stored is not None
        assert [spin["balance"] for spin in stored.spins] == [99.0, 101.0]
        assert time.monotonic() - began < 0.5, "the reads waited for the lock"
    finally:
        release(holder)
    assert said == []


def test_a_read_kept_out_past_the_wait_says_the_records_are_busy(one_run_store):
    store, said = one_run_store
    holder = hold_lock(store.path, "backup", 60)
    try:
        for read in (lambda: store.newest_runs(10), lambda: store.run(1)):
            with pytest.raises(RecordsBusy) as refused:
                read()
            assert refused.value.reason == "it stayed locked by another program for 0.5 s"
            assert refused.value.seconds == 0.5
    finally:
        release(holder)
    assert said == [f"{store.path} is locked by another program; waiting up to 0.5 s for it"] * 2
    assert [row["id"] for row in store.newest_runs(10)] == [1]
