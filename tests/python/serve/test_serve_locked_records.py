"""`quintara serve` while another program holds its database locked: a request for the
records waits for the lock, or answers that the records are busy, and nothing else of
the server waits with it. The locks are taken by a real second process."""

from __future__ import annotations

import concurrent.futures
import sys
import time
from pathlib import Path

import pytest

from served_table import start_server

sys.path.insert(0, str(Path(__file__).parents[1] / "table_sim"))
from lock_holding import hold_lock, release

# What a request that needs no records may take while the database is locked.
PROMPT_SECONDS = 2.0
# How long the server of the busy tests waits for a lock, after its quiet half second.
SHORT_WAIT_SECONDS = 1.0


@pytest.fixture(scope="module")
def impatient(web_ready, tmp_path_factory):
    """A server whose records wait only a second for a lock, with one fast run recorded."""
    server = start_server(
        tmp_path_factory.mktemp("impatient"), "--seed", "11", lock_timeout=SHORT_WAIT_SECONDS
    )
    assert server.start_run()[0] == 202
    server.wait_idle()
    yield server
    assert server.stop() == 0
    assert "is locked by another program; waiting up to 1 s for it" in server.errors


def database(server):
    return server.out / "quintara.sqlite"


def test_while_the_runs_wait_for_a_lock_the_table_and_its_live_run_go_on(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "11")
    events = server.follow_events()
    waiting = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    try:
        assert server.start_run(speed=100)[0] == 202
        started = events.next_of_type("started", 30)
        holder = hold_lock(database(server), "backup", 60)
        try:
            listing = waiting.submit(server.request, "GET", "/api/runs")
            spins, began = 0, time.monotonic()
            while time.monotonic() - began < 2.0:
                status, table = server.request("GET", "/api/table", timeout=PROMPT_SECONDS)
                assert status == 200 and table["playing"]
                spins += events.next(PROMPT_SECONDS)["type"] == "spin"
            assert spins >= 2, "the run's spins reach the page while the database is locked"
            assert not listing.done(), "the runs wait for the lock"
        finally:
            release(holder)
        status, body = listing.result(timeout=30)
        assert status == 200
        assert body["runs"][0]["id"] == started["run"]
    finally:
        server.request("POST", "/api/stop", {})
        events.close()
        waiting.shutdown()
        assert server.stop() == 0


def test_a_read_passes_another_programs_write_transaction(impatient):
    (run_id,) = [run["id"] for run in impatient.get("/api/runs")["runs"]]
    holder = hold_lock(database(impatient), "writer", 60)
    try:
        for path in ("/api/runs", f"/api/runs/{run_id}"):
            status, _ = impatient.request("GET", path, timeout=PROMPT_SECONDS)
            assert status == 200, path
    finally:
        release(holder)


@pytest.mark.parametrize("path", ["/api/runs", "/api/runs/1"])
def test_a_lock_that_outlasts_the_wait_is_answered_as_busy(impatient, path):
    holder = hold_lock(database(impatient), "backup", 60)
    try:
        status, body = impatient.request("GET", path, timeout=30)
        assert status == 503
        assert body == {
            "error": "the records are busy: another program has held their database locked "
            f"for more than {SHORT_WAIT_SECONDS:g} s; try again later"
        }
    finally:
        release(holder)
    assert impatient.request("GET", path)[0] == 200


def test_records_that_cannot_be_read_are_answered_with_the_reason(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "11", lock_timeout=SHORT_WAIT_SECONDS)
    try:
        database(server).write_bytes(b"these are not the records of any run " * 200)
        for path in ("/api/runs", "/api/runs/1"):
            status, body = server.request("GET", path, timeout=30)
            assert status == 500, path
            assert body == {"error": "the records could not be read: file is not a database"}
        assert server.request("GET", "/api/table")[0] == 200
    finally:
        assert server.stop() == 0
