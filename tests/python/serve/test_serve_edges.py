"""The server at its edges: what a page's stream asks to replay, seeds at the top of
their range, records from an older database, and a worker told to stop at awkward times."""

from __future__ import annotations

import errno
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
from dataclasses import asdict
from pathlib import Path

import pytest

from quintara_cli import main as cli_main
from quintara_table import TableLayout
from quintara_table.web.run_worker import RunOrder
from served_table import start_server

FIXTURES = Path(__file__).parents[1] / "table_sim" / "fixtures"
MAX_SEED = 2**63 - 1


@pytest.fixture(scope="module")
def one_run(web_ready, tmp_path_factory):
    """A server that has played one fast run, its events numbered from 1."""
    server = start_server(tmp_path_factory.mktemp("serve"))
    events = server.follow_events()
    try:
        assert server.start_run()[0] == 202
        seen = [events.next(60)]
        while seen[-1]["type"] != "ended":
            seen.append(events.next(60))
    finally:
        events.close()
    assert [event["seq"] for event in seen] == list(range(1, len(seen) + 1))
    assert len(seen) > 13
    yield server
    assert server.stop() == 0


@pytest.mark.parametrize(
    ("last", "first"),
    [
        ("12", 13),
        ("0", 1),
        # Not a number this server gave: the page gets the whole run.
        ("\u00b2", 1),
        ("-3", 1),
        ("1" * 40, 1),
        ("100000", 1),
    ],
)
def test_a_stream_picks_up_after_the_event_it_names(one_run, last, first):
    stream = one_run.follow_events(last_event_id=last)
    try:
        assert stream.next(10)["seq"] == first
    finally:
        stream.close()


def test_the_seed_after_the_largest_wraps_to_0(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", str(MAX_SEED))
    try:
        for _ in range(2):
            assert server.start_run()[0] == 202
            server.wait_idle()
    finally:
        assert server.stop() == 0
    assert server.rows("SELECT id, seed FROM runs ORDER BY id") == [(1, MAX_SEED), (2, 0)]


def test_spins_of_a_migrated_database_are_served_with_numbers(web_ready, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    shutil.copyfile(FIXTURES / "runs_version_0.sqlite", out / "quintara.sqlite")
    server = start_server(out)
    try:
        spins = server.get("/api/runs/1")["spins"]
    finally:
        assert server.stop() == 0
    assert spins
    for spin in spins:
        assert spin["stake"] == 0.0 and spin["net"] == 0.0, spin
        assert spin["result"] is None and spin["result_colour"] == ""


def worker(tmp_path: Path) -> subprocess.Popen:
    return subprocess.Popen(
        [sys.executable, "-m", "quintara_table.web.run_worker"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )


def order(out: Path, speed: float) -> str:
    return RunOrder(
        layout=asdict(TableLayout(light_seconds=0)),
        seed=21,
        speed=speed,
        base_unit=1.0,
        initial_balance=100.0,
        goal=20.0,
        max_loss=100.0,
        out=str(out),
        live_stats=False,
    ).to_json()


def events_of(process: subprocess.Popen):
    assert process.stdout is not None
    for line in process.stdout:
        yield json.loads(line)


def test_a_stop_before_the_run_opens_ends_with_no_run(web_ready, tmp_path):
    with worker(tmp_path) as process:
        events = events_of(process)
        assert next(events)["type"] == "ready"
        process.send_signal(signal.SIGINT)
        assert process.stdin is not None
        process.stdin.write(order(tmp_path / "out", 0.0))
        process.stdin.close()
        (ended,) = list(events)
        assert process.wait(30) == 0
        assert (ended["type"], ended["status"], ended["run"]) == ("ended", "cancelled", None)
    database = tmp_path / "out" / "quintara.sqlite"
    if database.exists():
        with sqlite3.connect(database) as db:
            assert db.execute("SELECT COUNT(*) FROM runs").fetchone() == (0,)


def test_a_second_sigint_while_the_run_unwinds_keeps_its_whole_record(web_ready, tmp_path):
    with worker(tmp_path) as process:
        events = events_of(process)
        assert next(events)["type"] == "ready"
        assert process.stdin is not None
        process.stdin.write(order(tmp_path / "out", 20.0))
        process.stdin.close()
        spins = 0
        for event in events:
            spins += event["type"] == "spin"
            if spins == 3:
                break
        for _ in range(3):
            process.send_signal(signal.SIGINT)
        rest = list(events)
        assert process.wait(30) == 0
        spins += sum(event["type"] == "spin" for event in rest)
        assert (rest[-1]["status"], rest[-1]["run"]) == ("interrupted", 1)
    with sqlite3.connect(tmp_path / "out" / "quintara.sqlite") as db:
        row = db.execute("SELECT failure, ended_at IS NOT NULL FROM runs").fetchall()
        kept = db.execute("SELECT COUNT(*) FROM spins").fetchone()[0]
    assert row == [("interrupted", 1)]
    assert kept == spins >= 3


def raw_connection(server) -> socket.socket:
    address = urllib.parse.urlsplit(server.base)
    return socket.create_connection((address.hostname, address.port), timeout=30)


def closed_by_server(connection: socket.socket) -> bool:
    try:
        return connection.recv(4096) == b""
    except ConnectionResetError:
        return True


@pytest.mark.slow
def test_connections_that_send_no_request_are_closed_and_the_page_goes_on(served):
    host = urllib.parse.urlsplit(served.base).netloc
    slow = [raw_connection(served) for _ in range(200)]
    for connection in slow[:100]:
        connection.sendall(f"GET /api/table HTTP/1.1\r\nHost: {host}\r\nX-Qu".encode())
    assert served.get("/api/table")["table"] == "Table 1"
    began = time.monotonic()
    assert all(closed_by_server(connection) for connection in slow)
    assert time.monotonic() - began < 25
    for connection in slow:
        connection.close()


def test_a_client_that_drops_mid_body_leaves_no_traceback(web_ready, tmp_path):
    server = start_server(tmp_path / "out")
    try:
        host = urllib.parse.urlsplit(server.base).netloc
        for _ in range(3):
            with raw_connection(server) as connection:
                connection.sendall(
                    f"POST /api/runs HTTP/1.1\r\nHost: {host}\r\nX-Quintara-Token: "
                    f"{server.token}\r\nContent-Type: application/json\r\n"
                    'Content-Length: 1000\r\n\r\n{"strategy":'.encode()
                )
                time.sleep(0.2)
        assert server.get("/api/table")["playing"] is False
    finally:
        assert server.stop() == 0
    assert "Traceback" not in server.errors


@pytest.mark.parametrize(
    ("method", "path", "body", "status"),
    [
        ("POST", "/api/runs", b"[" * 20000 + b"]" * 20000, 400),
        ("POST", "/api/runs", b'{"a":' * 10000 + b"1" + b"}" * 10000, 400),
        ("TRACE", "/api/runs", None, 405),
        ("PUT", "/api/stop", b"{}", 405),
        ("DELETE", "/api/runs/1", None, 405),
    ],
)
def test_odd_requests_get_their_own_status_without_a_traceback(served, method, path, body, status):
    answer, said = served.request(method, path, body)
    assert answer == status, said
    assert said["error"]


@pytest.mark.parametrize("field", ["strategy", "speed", "goal"])
def test_a_long_value_is_not_echoed(served, field):
    answer, said = served.start_run(**{field: "7" * 5000})
    assert (answer, said["field"]) == (400, field)
    assert len(said["error"]) < 200


@pytest.mark.parametrize("host", ["127.0.0.2", "localhost"])
def test_a_loopback_host_prints_a_url_the_server_answers(web_ready, tmp_path, host):
    server = start_server(tmp_path / "out", "--host", host)
    try:
        assert urllib.parse.urlsplit(server.base).hostname == host
        assert server.get("/api/table")["table"] == "Table 1"
        assert server.request("GET", "/", token=None)[0] == 200
    finally:
        assert server.stop() == 0
    assert "warning" not in server.errors


def page_folders_of(pid: int) -> list[Path]:
    return list(Path(tempfile.gettempdir()).glob(f"quintara-page-{pid}-*"))


def test_a_server_killed_outright_leaves_its_page_folder_to_the_next_one(web_ready, tmp_path):
    first = start_server(tmp_path / "first")
    (folder,) = page_folders_of(first.process.pid)
    first.process.kill()
    first.stop()
    assert folder.is_dir()
    second = start_server(tmp_path / "second")
    try:
        assert not folder.exists()
        assert len(page_folders_of(second.process.pid)) == 1
    finally:
        assert second.stop() == 0
    assert page_folders_of(second.process.pid) == []


def test_a_page_folder_that_cannot_be_written_is_said_as_such(
    web_ready, tmp_path, monkeypatch, capsys
):
    def full(*args, **kwargs):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(shutil, "copyfile", full)
    assert cli_main.main(["serve", "--port", "0", "--out", str(tmp_path / "out")]) == 1
    said = capsys.readouterr().err
    assert "cannot listen" not in said
    assert "the page could not be copied into" in said and "No space left on device" in said
