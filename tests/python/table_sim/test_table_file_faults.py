"""Faults under the stand-in host's files: a record file beside the database that names
what is not a column, a failure that cannot be noted beside a record already kept aside,
the steps of a whole write (the flush before the rename, a partial name that cannot be
removed once the file is in place, the partial file of a killed write), and the system's
cause beside SQLite's words."""

from __future__ import annotations

import errno
import fcntl
import json
import os
import sqlite3
import subprocess
import sys
from pathlib import Path
from typing import Any, cast

import pytest

from quintara_table import RunStore
from quintara_table import files as files_module
from quintara_table.closing import KeptRecord, keep_failure
from quintara_table.files import written_whole
from quintara_table.journal import RunJournal


def store_with_run(folder: Path, run_id: int, key: str | None = None) -> Path:
    database = folder / "quintara.sqlite"
    RunStore(database)
    with sqlite3.connect(database) as db:
        db.execute(
            "INSERT INTO runs (id, casino, base_unit, initial_balance, goal, run_key) "
            "VALUES (?, 'Simulated Casino', 1, 100, 10, ?)",
            (run_id, key),
        )
    return database


def test_an_aside_record_that_names_no_column_is_refused_and_kept(tmp_path):
    database = store_with_run(tmp_path, 7, "k7")
    aside = tmp_path / "quintara.sqlite.run-7-k7.json"
    planted = {
        "id": 7,
        "key": "k7",
        "values": {"outcome = 'Won', final_balance": 1e9},
        "spins": [],
    }
    aside.write_text(json.dumps(planted))
    said: list[str] = []
    RunStore(database, notice=said.append)
    assert len(said) == 1 and said[0].startswith(f"the record kept in {aside} stays there: ")
    assert "unknown columns" in said[0]
    assert json.loads(aside.read_text()) == planted
    with sqlite3.connect(database) as db:
        assert db.execute("SELECT outcome, final_balance FROM runs").fetchall() == [(None, None)]


class FullDiskStore:
    """A store whose database was locked and whose disk is now full."""

    path = "/records/quintara.sqlite"

    def keep_aside(self, record: dict[str, Any]) -> Path:
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), "/records/x.json.partial")


class Journal:
    run_id = 4
    failure = "the report could not be written"

    def __init__(self) -> None:
        self.losses: list[str] = []

    def lost(self, text: str) -> None:
        self.losses.append(text)


def test_a_failure_that_cannot_be_noted_beside_a_kept_record_is_a_named_loss():
    journal = Journal()
    aside = Path("/records/quintara.sqlite.run-4.json")
    kept = KeptRecord({"id": 4, "values": {}, "spins": []}, aside=aside)
    keep_failure(cast(RunStore, FullDiskStore()), cast(RunJournal, journal), kept)
    assert journal.losses == [
        f"what failed in run 4 could not be noted in {aside}: No space left on device"
    ]


def test_a_whole_write_is_flushed_before_it_takes_its_name(tmp_path, monkeypatch):
    steps: list[str] = []
    real_fsync, real_replace = os.fsync, os.replace

    def fsync(fd: int) -> None:
        steps.append("fsync")
        real_fsync(fd)

    def replace(source: Any, target: Any) -> None:
        steps.append("replace")
        real_replace(source, target)

    monkeypatch.setattr(files_module.os, "fsync", fsync)
    monkeypatch.setattr(files_module.os, "replace", replace)
    written_whole(tmp_path / "run-1.png", b"chart")
    assert steps == ["fsync", "replace"]
    assert (tmp_path / "run-1.png").read_bytes() == b"chart"


def test_a_report_in_place_is_written_although_its_partial_name_stays(tmp_path, monkeypatch):
    report = tmp_path / "run-1.eml"
    real_unlink = os.unlink

    def refusing_unlink(path: Any, *args: Any, **kwargs: Any) -> None:
        if str(path).endswith(".partial"):
            raise PermissionError(errno.EPERM, "Operation not permitted", str(path))
        real_unlink(path, *args, **kwargs)

    monkeypatch.setattr(files_module.os, "unlink", refusing_unlink)
    written_whole(report, b"the report", exclusive=True)
    assert report.read_bytes() == b"the report"


def test_a_killed_writes_partial_file_goes_and_a_live_ones_stays(tmp_path):
    charts = tmp_path / "charts"
    charts.mkdir()
    (charts / "run-1.png.partial").write_bytes(b"half a chart")
    live = charts / "run-2.png.partial"
    live.write_bytes(b"being written")
    with open(live, "rb") as holder:
        fcntl.flock(holder.fileno(), fcntl.LOCK_EX)
        written_whole(charts / "run-3.png", b"chart")
        assert sorted(os.listdir(charts)) == ["run-2.png.partial", "run-3.png"]


# Reads an existing database under the fault library, which fails its first read of
# the file with EIO (or its first flush with ENOSPC on a disk that reports itself full),
# and prints what the store says.
READ_UNDER_FAULT = r"""
import os, sys
from quintara_table import RecordsError, RunStore
if sys.argv[2] == "full":
    real = os.statvfs
    def full(path):
        space = real(path)
        return os.statvfs_result((space.f_bsize, space.f_frsize, space.f_blocks, 0, 0,
                                  *space[5:]))
    os.statvfs = full
try:
    store = RunStore(sys.argv[1])
    store.begin if sys.argv[2] == "read" else None
except RecordsError as error:
    print(error.reason)
"""


@pytest.mark.parametrize(
    ("mode", "call", "cause"),
    [
        ("read", "pread", "a read from the disk failed"),
        ("full", "fdatasync", "No space left on device"),
    ],
)
def test_the_systems_cause_stands_beside_sqlites_words(tmp_path, fault_library, mode, call, cause):
    folder = tmp_path / "records"
    folder.mkdir()
    database = folder / "quintara.sqlite"
    if mode == "read":
        RunStore(database)
    log = tmp_path / "calls.log"
    env = dict(
        os.environ,
        LD_PRELOAD=str(fault_library),
        QUINTARA_FAULTS_DIR=str(folder),
        QUINTARA_FAULTS_LOG=str(log),
    )
    command = [sys.executable, "-c", READ_UNDER_FAULT, str(database), mode]
    subprocess.run(command, env=env, check=True, capture_output=True)
    at = next(line.split()[0] for line in log.read_text().splitlines() if line.split()[1] == call)
    if mode == "full":
        database.unlink()
    faulted = subprocess.run(
        command,
        env=dict(
            env, QUINTARA_FAULTS_AT=at, QUINTARA_FAULTS_MODE="EIO" if mode == "read" else "ENOSPC"
        ),
        capture_output=True,
        text=True,
        check=True,
    )
    assert cause in faulted.stdout, faulted.stdout + faulted.stderr
