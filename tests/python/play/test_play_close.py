"""The close of a `quintara play` run under trouble from outside: a reader that goes away,
a database another program holds locked, a disk that fills. The table is played to its
end and its record kept whatever the console, the chart or the report meet."""

from __future__ import annotations

import os
import re
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest


def stored(out: Path):
    """The rows of the runs in OUT/quintara.sqlite and the number of spins of each."""
    with sqlite3.connect(out / "quintara.sqlite") as db:
        runs = db.execute(
            "SELECT id, outcome, final_balance, stop_reason, failure FROM runs ORDER BY id"
        ).fetchall()
        spins = dict(db.execute("SELECT run_id, COUNT(*) FROM spins GROUP BY run_id"))
    return runs, spins


def leftovers(folder: Path):
    return sorted(p.name for p in folder.rglob("*") if ".partial" in p.name or "tmp" in p.name)


@pytest.fixture
def small_disk():
    """A 4 MB tmpfs of its own, mounted for the test; the test is skipped where only root
    may mount one. The mount point is a folder of its own, not pytest's tmp_path, which
    another pytest session of the same user may rename while the test runs."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root")
    mount = Path(tempfile.mkdtemp(prefix="quintara-small-disk-"))
    done = subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(mount)], capture_output=True
    )
    if done.returncode != 0:
        mount.rmdir()
        pytest.skip(f"no tmpfs can be mounted here: {done.stderr.decode().strip()}")
    yield mount
    # Another process of the machine may hold the mount for a moment (a scan of /tmp, a
    # new mount namespace); a lazy unmount then lets go of it once that is over.
    if subprocess.run(["umount", str(mount)], capture_output=True).returncode != 0:
        subprocess.run(["umount", "--lazy", str(mount)], check=True)
    mount.rmdir()


def test_a_reader_that_goes_away_leaves_the_run_to_finish_and_be_kept(engine_built, tmp_path):
    # `quintara play | head -1`: the pipe closes after the first line, while the run plays.
    out = tmp_path / "out"
    command = subprocess.Popen(
        [
            sys.executable,
            "-m",
            "quintara_cli",
            "play",
            "--speed",
            "300",
            "--seed",
            "7",
            "--no-window",
            "--out",
            str(out),
        ],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=dict(os.environ, QUINTARA_HEADLESS="1"),
    )
    assert command.stdout is not None
    assert command.stdout.readline().startswith(b"Quintara at ")
    command.stdout.close()
    _, err = command.communicate(timeout=240)
    assert err == b"", "nothing is said about the closed stream, on any stream"
    assert command.returncode == 1
    runs, spins = stored(out)
    ((run, outcome, final_balance, stop_reason, failure),) = runs
    assert outcome in ("Won", "Lost", "Tied", "Table Limit") and final_balance is not None
    assert stop_reason is not None and failure is None and spins[run] > 0
    assert (out / "charts" / "run-1.png").stat().st_size > 0
    assert (out / "outbox" / "run-1.eml").stat().st_size > 0


@pytest.mark.slow
def test_a_database_locked_at_the_close_is_waited_for_and_the_run_kept(probe, tmp_path):
    # Longer than the 5 s an SQLite connection waits by default.
    out = tmp_path / "out"
    finished, _ = probe("--no-window", "--seed", "7", "--out", str(out), lock_at_close="backup:7")
    assert finished.returncode == 0, finished.stderr
    database = out / "quintara.sqlite"
    assert f"{database} is locked by another program; waiting up to 30 s" in finished.stdout
    runs, spins = stored(out)
    ((run, outcome, final_balance, stop_reason, failure),) = runs
    assert outcome is not None and final_balance is not None and stop_reason is not None
    assert failure is None and spins[run] > 0
    assert (out / "outbox" / "run-1.eml").exists()


def test_a_disk_that_fills_during_the_run_costs_the_chart_not_the_record(probe, small_disk):
    # Room for the record and the report, not for a chart.
    out = small_disk / "out"
    finished, updates = probe(
        "--json", "--no-window", "--seed", "7", "--out", str(out), fill_disk_at="3:32768"
    )
    assert finished.returncode == 1
    assert "Traceback" not in finished.stderr and "rollback" not in finished.stderr
    chart = out / "charts" / "run-1.png"
    problems = [line for line in finished.stderr.splitlines() if "could not" in line]
    assert problems == [
        f"quintara play: the chart {chart} could not be written: No space left on device"
    ]
    runs, spins = stored(out)
    ((run, outcome, final_balance, stop_reason, failure),) = runs
    assert outcome is not None and final_balance is not None and stop_reason is not None
    assert spins[run] == len(updates[-1]["spins"]) - 1, "every booked spin is kept"
    assert failure == f"the chart {chart} could not be written: No space left on device"
    assert (out / "outbox" / "run-1.eml").exists()
    assert leftovers(out) == []


def test_a_full_disk_reports_each_loss_in_turn_and_leaves_no_partial_file(probe, small_disk):
    out = small_disk / "out"
    finished, _ = probe("--no-window", "--seed", "7", "--out", str(out), fill_disk_at="3:0")
    assert finished.returncode == 1
    assert "Traceback" not in finished.stderr and "rollback" not in finished.stderr
    database, chart = out / "quintara.sqlite", out / "charts" / "run-1.png"
    problems = [line for line in finished.stderr.splitlines() if "could not" in line]
    assert [line.split(":", 2)[1].strip() for line in problems] == [
        f"the chart {chart} could not be written",
        f"the record of run 1 could not be saved in {database}",
        f"the report {out / 'outbox' / 'run-1.eml'} could not be written",
    ]
    assert problems[0].endswith("No space left on device")
    assert "database or disk is full" in problems[1] and "No space left on device" in problems[1]
    assert re.search(
        re.escape(str(out / "quintara.sqlite.run-1-")) + "[0-9a-f]{32}.json", problems[1]
    )
    assert problems[2].endswith("No space left on device")
    assert leftovers(small_disk) == []
    assert not (out / "outbox" / "run-1.eml").exists()
