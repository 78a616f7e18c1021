"""One run per table, always: Starts that race each other, Stop, and the server's exit."""

from __future__ import annotations

import os
import signal
import sqlite3
import threading
import time
from pathlib import Path

from quintara_table import RunStore
from served_table import start_server


def workers_of(pid: int) -> list[int]:
    """The run workers that process `pid` started and that still live."""
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
            command = (stat.parent / "cmdline").read_bytes()
        except OSError:
            continue
        if int(fields[1]) == pid and b"quintara_table.web.run_worker" in command:
            found.append(int(stat.parent.name))
    return found


def alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def test_starts_at_once_play_one_run_and_the_exit_ends_its_worker(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "40", "--speed", "20", "--light", "0")
    try:
        events = server.follow_events()
        barrier = threading.Barrier(20)
        answers: list[int] = []

        def start() -> None:
            barrier.wait()
            answers.append(server.start_run(speed=20)[0])

        threads = [threading.Thread(target=start) for _ in range(20)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert sorted(answers) == [202] + [409] * 19
        assert events.next(30)["type"] == "run"
        spins = [events.next_of_type("spin", 60)["spin"] for _ in range(3)]
        assert spins == [1, 2, 3]
        workers = workers_of(server.process.pid)
        assert len(workers) == 1
    finally:
        assert server.stop() == 0
        events.close()
    deadline = time.monotonic() + 10
    while any(alive(pid) for pid in workers):
        assert time.monotonic() < deadline, "a run worker outlived the server"
        time.sleep(0.05)
    assert server.rows("SELECT id, seed, failure FROM runs") == [(1, 40, "interrupted")]


def test_stop_right_after_start_ends_the_run_and_the_next_start_plays(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "70")
    try:
        events = server.follow_events()
        for _ in range(3):
            assert server.start_run(speed=1)[0] == 202
            assert server.request("POST", "/api/stop", {})[0] == 200
            ended = events.next_of_type("ended", 60)
            assert ended["status"] in ("cancelled", "interrupted"), ended
            assert not server.get("/api/table")["playing"]
        assert server.start_run(speed=0)[0] == 202
        last = events.next_of_type("ended", 60)
        assert last["status"] == "closed"
    finally:
        assert server.stop() == 0
        events.close()
    # Only runs that opened take a seed, so run k still plays seed 70 + k - 1.
    rows = server.rows("SELECT id, seed FROM runs ORDER BY id")
    assert rows == [(k, 70 + k - 1) for k in range(1, len(rows) + 1)]
    assert server.rows("SELECT COUNT(*) FROM runs WHERE ended_at IS NULL") == [(0,)]


def test_a_worker_killed_mid_run_leaves_its_run_failed_with_the_spins_relayed(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "12", "--speed", "20", "--light", "0")
    try:
        events = server.follow_events()
        assert server.start_run(speed=20)[0] == 202
        relayed = [events.next_of_type("spin", 60) for _ in range(3)]
        (worker,) = workers_of(server.process.pid)
        os.kill(worker, signal.SIGKILL)
        ended = events.next_of_type("ended", 60)
        assert ended["status"] == "failed" and ended["run"] == 1
        assert "worker ended without closing the run" in ended["failure"]
        server.wait_idle()
        run = server.get("/api/runs")["runs"][0]
        details = server.get("/api/runs/1")
    finally:
        assert server.stop() == 0
        events.close()
    spins = [spin["spin"] for spin in details["spins"]]
    assert spins[:3] == [1, 2, 3] and run["spins"] == len(spins) >= 3
    assert run["ended_at"] is not None and run["outcome"] is None
    assert run["failure"].startswith("the run's worker ended without closing the run")
    assert run["final_balance"] == details["spins"][-1]["balance"]
    assert relayed[2]["balance"] == details["spins"][2]["balance"]
    assert "run 1: the run's worker ended without closing the run" in server.errors


def test_a_stopped_run_keeps_its_balance_so_far_and_its_chart(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "12", "--speed", "20", "--light", "0")
    try:
        events = server.follow_events()
        assert server.start_run(speed=20)[0] == 202
        spins = [events.next_of_type("spin", 60) for _ in range(3)]
        assert server.request("POST", "/api/stop", {})[0] == 200
        ended = events.next_of_type("ended", 60)
        server.wait_idle()
        details = server.get("/api/runs/1")
    finally:
        assert server.stop() == 0
        events.close()
    assert (ended["status"], ended["failure"]) == ("interrupted", "interrupted")
    row = details["run"]
    assert row["failure"] == "interrupted" and row["outcome"] is None
    assert len(details["spins"]) >= len(spins)
    assert row["final_balance"] == details["spins"][-1]["balance"]
    assert details["chart"], "the chart of the run so far"
    assert (server.out / "charts" / "run-1.png").read_bytes().startswith(b"\x89PNG")


def test_a_server_that_starts_closes_the_runs_no_worker_can_finish(web_ready, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    RunStore(out / "quintara.sqlite")
    with sqlite3.connect(out / "quintara.sqlite") as db:
        db.executemany(
            "INSERT INTO runs (id, casino, base_unit, initial_balance, goal, outcome, failure)"
            " VALUES (?, 'Casino', 1, 100, 20, ?, ?)",
            [(1, "Won", None), (2, None, None), (3, None, "interrupted")],
        )
    server = start_server(out)
    try:
        runs = {run["id"]: run for run in server.get("/api/runs")["runs"]}
    finally:
        assert server.stop() == 0
    assert runs[1]["failure"] is None and runs[3]["failure"] == "interrupted"
    assert runs[2]["failure"].startswith("the run never closed") and runs[2]["ended_at"]
    assert "marked failed the runs that began and never ended: 2" in server.errors


def test_a_worker_whose_server_is_killed_outright_ends_its_run_as_failed(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--speed", "20", "--light", "0")
    events = server.follow_events()
    try:
        assert server.start_run(speed=20)[0] == 202
        events.next_of_type("spin", 60)
        workers = workers_of(server.process.pid)
        assert len(workers) == 1
    finally:
        server.process.kill()
        server.stop()
        events.close()
    deadline = time.monotonic() + 30
    while any(alive(pid) for pid in workers):
        assert time.monotonic() < deadline, "the worker plays on for no one"
        time.sleep(0.05)
    assert server.rows("SELECT failure, ended_at IS NOT NULL FROM runs") == [
        ("ServerGone: the server that started the run is gone", 1)
    ]
