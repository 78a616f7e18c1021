"""A `quintara serve` started for a test or a benchmark: in a subprocess on a free port,
its URL read from the line it prints, and a small HTTP client for its API."""

from __future__ import annotations

import contextlib
import http.client
import json
import os
import queue
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

# A run of the default table, as the page sends it, at speed 0.
DEFAULT_RUN = {
    "strategy": "Quintara",
    "base_unit": "1",
    "balance": "100",
    "goal": "20",
    "max_loss": "100",
    "speed": "0",
}
PROBE = Path(__file__).with_name("serve_probe.py")
URL_LINE = re.compile(r"(http://[^/\s]+)/\?token=(\S+)")


@dataclass
class ServedTable:
    """One running server: its address, its token, its output folder."""

    process: subprocess.Popen
    base: str
    token: str
    out: Path
    errors: str = ""

    @property
    def url(self) -> str:
        return f"{self.base}/?token={self.token}"

    def request(
        self,
        method: str,
        path: str,
        body: object | None = None,
        *,
        token: str | None = "",
        headers: Mapping[str, str] | None = None,
        timeout: float = 30,
    ) -> tuple[int, Any]:
        """Sends one request, with the server's token unless `token` is None or another;
        answers the status and the decoded JSON body (or raw bytes)."""
        sent = dict(headers or {})
        if token is not None:
            sent["X-Quintara-Token"] = token or self.token
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            sent.setdefault("Content-Type", "application/json")
        request = urllib.request.Request(self.base + path, data=data, method=method, headers=sent)
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                status, raw, kind = answer.status, answer.read(), answer.headers.get_content_type()
        except urllib.error.HTTPError as error:
            status, raw, kind = error.code, error.read(), error.headers.get_content_type()
        return status, json.loads(raw) if kind == "application/json" else raw

    def get(self, path: str, **query: object) -> Any:
        suffix = f"?{urllib.parse.urlencode(query)}" if query else ""
        status, body = self.request("GET", path + suffix)
        assert status == 200, (status, body)
        return body

    def start_run(self, **values: object) -> tuple[int, Any]:
        run = dict(DEFAULT_RUN)
        run.update({key: str(value) for key, value in values.items()})
        return self.request("POST", "/api/runs", run)

    def wait_idle(self, timeout: float = 60) -> None:
        deadline = time.monotonic() + timeout
        while self.get("/api/table")["playing"]:
            assert time.monotonic() < deadline, "the run did not end"
            time.sleep(0.05)

    def follow_events(self, last_event_id: str | None = None) -> EventStream:
        """The server's event stream, opened now: the current run so far (or what came
        after `last_event_id`), then each new event as it comes."""
        address = urllib.parse.urlsplit(self.base)
        connection = http.client.HTTPConnection(address.hostname or "", address.port, timeout=60)
        headers = {"X-Quintara-Token": self.token}
        if last_event_id is not None:
            headers["Last-Event-ID"] = last_event_id.encode()  # type: ignore[assignment]
        connection.request("GET", "/api/events", headers=headers)
        return EventStream(connection, connection.getresponse())

    def rows(self, query: str) -> list:
        """What `query` finds in the table's database."""
        with sqlite3.connect(self.out / "quintara.sqlite") as db:
            return db.execute(query).fetchall()

    def stop(self, timeout: float = 60) -> int:
        """Ends the server as Ctrl-C would; answers its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            _, self.errors = self.process.communicate(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.communicate()
        return self.process.returncode


class EventStream:
    """An open `/api/events` stream, read by a thread of its own into a queue."""

    def __init__(
        self, connection: http.client.HTTPConnection, response: http.client.HTTPResponse
    ) -> None:
        assert response.status == 200, response.status
        self._connection = connection
        self._response = response
        self._events: queue.Queue[dict[str, Any] | None] = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        try:
            for line in self._response:
                if line.startswith(b"data: "):
                    self._events.put(json.loads(line[len(b"data: ") :]))
        except (OSError, ValueError, http.client.HTTPException):
            pass
        self._events.put(None)

    def next(self, timeout: float) -> dict[str, Any]:
        """The next event; fails when none comes within `timeout` seconds."""
        try:
            event = self._events.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no event came within {timeout:g} s") from None
        assert event is not None, "the stream ended"
        return event

    def next_of_type(self, kind: str, timeout: float) -> dict[str, Any]:
        deadline = time.monotonic() + timeout
        while True:
            event = self.next(max(deadline - time.monotonic(), 0.0))
            if event["type"] == kind:
                return event

    def close(self) -> None:
        # Shut down first: closing alone does not wake the thread blocked reading it, and
        # the response is closed only once that thread has let go of it.
        if self._connection.sock is not None:
            with contextlib.suppress(OSError):
                self._connection.sock.shutdown(socket.SHUT_RDWR)
        self._reader.join(timeout=30)
        self._connection.close()


def start_server(
    out: Path, *args: str, python: str = sys.executable, lock_timeout: float | None = None
) -> ServedTable:
    """A server of the table in `out`; with `lock_timeout`, its records wait that many
    seconds for another program's lock instead of the server's own wait."""
    environment = dict(os.environ, QUINTARA_HEADLESS="1")
    command = [python, "-m", "quintara_cli"]
    if lock_timeout is not None:
        command = [python, str(PROBE), str(lock_timeout), "--"]
    process = subprocess.Popen(
        [*command, "serve", "--port", "0", "--out", str(out), *args],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=environment,
    )
    assert process.stdout is not None
    line = process.stdout.readline()
    found = URL_LINE.search(line)
    if found is None:
        process.kill()
        _, errors = process.communicate()
        raise AssertionError(f"the server printed {line!r}; stderr: {errors}")
    return ServedTable(process, found[1], found[2], out)


def cli_json(*args: str) -> dict[str, Any]:
    """`quintara ARGS... --json`, decoded, without the files the command wrote (a plot
    the page never draws into a file)."""
    done = subprocess.run(
        [sys.executable, "-m", "quintara_cli", *args, "--json"],
        capture_output=True,
        text=True,
        check=True,
    )
    answer: dict[str, Any] = json.loads(done.stdout)
    answer.pop("files", None)
    return answer


def odds_arguments(values: Mapping[str, object], table: Sequence[str]) -> list:
    return [f"--{key.replace('_', '-')}={value}" for key, value in values.items()] + list(table)
