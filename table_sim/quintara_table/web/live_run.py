"""The server's side of the table's runs: one worker at a time, and its events for every
page that follows them."""

from __future__ import annotations

import asyncio
import contextlib
import json
import signal
import sys
from collections import deque
from collections.abc import Awaitable
from typing import Any, Callable

from .run_worker import RunOrder

# What the worker's standard error keeps for the failure message of a run that died.
_KEPT_ERROR_LINES = 20
# How long a worker may take to record its run as interrupted once told to stop.
STOP_SECONDS = 30.0
# The longest event line a worker writes: the close of a long run stays far below it.
_LINE_LIMIT = 16 * 1024 * 1024


class RunBusy(RuntimeError):
    """A Start while a run is playing at the table."""


# What the server does with a run's end before it is published: `ended` may be amended.
EndHook = Callable[[dict[str, Any], list[dict[str, Any]]], Awaitable[None]]


async def _nothing(ended: dict[str, Any], events: list[dict[str, Any]]) -> None:
    return None


class RunSlot:
    """The one run a table plays at a time, and what every page has seen of it.

    Each event gets a sequence number that grows over the server's life. The events of
    the current (or last) run are kept, so a page that opens or reloads during a run is
    sent the run so far and then follows it; the stream's `Last-Event-ID` lets a page
    that reconnects pick up where it left off.
    """

    def __init__(self, python: str = sys.executable, on_ended: EndHook = _nothing) -> None:
        self.python = python
        self.on_ended = on_ended
        self.events: list[dict[str, Any]] = []
        self._sequence = 0
        self._followers: set[asyncio.Queue[dict[str, Any] | None]] = set()
        self._process: asyncio.subprocess.Process | None = None
        self._task: asyncio.Task[None] | None = None
        # Taken by a Start before its first await and let go once the worker's end is
        # published, so two Starts never both pass the check.
        self._taken = False
        self._stopping = False
        # Whether the worker has set up its stop signal: a stop asked before waits for it,
        # since a SIGINT earlier would end the worker before it can say anything.
        self._ready = False

    @property
    def playing(self) -> bool:
        return self._taken

    @property
    def run_id(self) -> int | None:
        """The database's number of the run now or last played, once it has opened."""
        opened = [event["run"] for event in self.events if event.get("type") == "started"]
        return opened[-1] if opened else None

    async def start(self, order: RunOrder, announcement: dict[str, Any]) -> None:
        """Starts the order's run in a new worker; `announcement` becomes its first event."""
        if self._taken:
            raise RunBusy("a run is already playing at this table; stop it or wait for its end")
        self._taken = True
        self.events = []
        self._stopping = False
        self._ready = False
        self._process = None
        self._task = None
        self._publish({"type": "run", **announcement})
        try:
            # A session of its own: a Ctrl-C at the server's terminal reaches the worker
            # only through `stop`, once, so the interrupted run is recorded in full.
            process = await asyncio.create_subprocess_exec(
                self.python,
                "-m",
                "quintara_table.web.run_worker",
                stdin=asyncio.subprocess.PIPE,
                stdout=asyncio.subprocess.PIPE,
                stderr=asyncio.subprocess.PIPE,
                start_new_session=True,
                limit=_LINE_LIMIT,
            )
        except BaseException as error:
            self._publish({"type": "ended", "status": "failed", "run": None, "failure": str(error)})
            self._taken = False
            raise
        self._process = process
        self._task = asyncio.create_task(self._follow(process, order))

    def stop(self) -> bool:
        """Asks the run in progress to stop; False when none is playing."""
        if not self._taken:
            return False
        if not self._stopping:
            self._stopping = True
            self._signal_stop()
        return True

    def _signal_stop(self) -> None:
        process = self._process
        if self._stopping and self._ready and process is not None:
            with contextlib.suppress(ProcessLookupError):
                process.send_signal(signal.SIGINT)

    async def wait(self) -> None:
        while self._taken and self._task is None:
            await asyncio.sleep(0.01)
        if self._task is not None:
            await asyncio.shield(self._task)

    async def shutdown(self) -> None:
        """Stops the run in progress, waits for its record, and closes every stream; a
        worker that does not end in time is killed, so none outlives the server."""
        if self.stop():
            try:
                await asyncio.wait_for(self.wait(), STOP_SECONDS)
            except asyncio.TimeoutError:
                if self._process is not None:
                    with contextlib.suppress(ProcessLookupError):
                        self._process.kill()
                    await self.wait()
        for queue in self._followers:
            queue.put_nowait(None)

    def follow(self, after: int | None) -> asyncio.Queue[dict[str, Any] | None]:
        """A queue of the events after sequence number `after` (None: the whole current
        run), then every new one; None in it means the server is closing."""
        queue: asyncio.Queue[dict[str, Any] | None] = asyncio.Queue()
        # Sequence numbers only grow, so `after` from before this run replays all of it;
        # one this server never gave (a page that followed an earlier server) does too.
        if after is not None and after > self._sequence:
            after = None
        for event in self.events:
            if after is None or event["seq"] > after:
                queue.put_nowait(event)
        self._followers.add(queue)
        return queue

    def unfollow(self, queue: asyncio.Queue[dict[str, Any] | None]) -> None:
        self._followers.discard(queue)

    def broadcast(self, event: dict[str, Any]) -> None:
        """Tells every open page something of the table that is no part of a run (a
        record taken in late): numbered like the run's events, never replayed."""
        self._sequence += 1
        event = {"seq": self._sequence, **event}
        for queue in self._followers:
            queue.put_nowait(event)

    def _publish(self, event: dict[str, Any]) -> None:
        self._sequence += 1
        event = {"seq": self._sequence, **event}
        self.events.append(event)
        for queue in self._followers:
            queue.put_nowait(event)

    async def _follow(self, process: asyncio.subprocess.Process, order: RunOrder) -> None:
        errors: deque[str] = deque(maxlen=_KEPT_ERROR_LINES)

        async def read_errors() -> None:
            assert process.stderr is not None
            async for raw in process.stderr:
                errors.append(raw.decode("utf-8", "replace").rstrip())

        error_reader = asyncio.create_task(read_errors())
        ended: dict[str, Any] | None = None
        assert process.stdin is not None and process.stdout is not None
        process.stdin.write(order.to_json().encode("utf-8"))
        with contextlib.suppress(ConnectionError):
            await process.stdin.drain()
        process.stdin.close()
        try:
            async for raw in process.stdout:
                try:
                    event = json.loads(raw)
                except ValueError:
                    continue
                if not isinstance(event, dict):
                    continue
                if event.get("type") == "ready":
                    self._ready = True
                    self._signal_stop()
                elif event.get("type") == "ended":
                    ended = event
                else:
                    self._publish(event)
            await process.wait()
            await error_reader
            if ended is None:
                # The worker died without its end: the server's hook records what it
                # relayed of the run, which the page has already drawn.
                detail = errors[-1] if errors else f"exit status {process.returncode}"
                ended = {
                    "type": "ended",
                    "status": "failed",
                    "run": self.run_id,
                    "failure": f"the run's worker ended without closing the run: {detail}",
                    "unrecorded": True,
                }
            try:
                await self.on_ended(ended, self.events)
            finally:
                self._publish(ended)
        finally:
            self._taken = False
