"""One live run in a process of its own: `python -m quintara_table.web.run_worker`.

The server writes the run's order (the table, the seed, the speed, the run parameters
and the output folder) as one JSON object to the worker's standard input; the worker
installs the stand-in host, plays `Quintara_Strategy` at the table and writes the run's
events, one JSON object a line, to its standard output, ending with an `ended` event.

A process of its own because the table's clock takes over `time.time`, `time.sleep` and
`time.localtime` for the whole process while a run plays, and because a failing run
must not take the server down. The worker's first line, `ready`, says that SIGINT now
stops the run (before it, a SIGINT would end the worker unheard). SIGINT stops the run:
the stand-in records it as interrupted, with the spins booked so far; a second SIGINT
while that record is being written is ignored, so nothing of it is lost. A stop before
the run opens ends the worker as `cancelled`, with nothing played or recorded.
"""

from __future__ import annotations

import contextlib
import importlib
import io
import json
import os
import signal
import sys
from dataclasses import asdict, dataclass
from pathlib import Path
from types import FrameType
from typing import Any, Callable

from .. import live_graph
from ..clock import TableClock
from ..installation import install
from ..journal import RunJournal, RunRequest
from ..records import LOCK_TIMEOUT_SECONDS
from ..table import Table, TableLayout
from ..wheel import Wheel
from .feed import PageFeed, ServerGone


@dataclass(frozen=True)
class RunOrder:
    """Everything a worker needs to play one run, as the server sends it."""

    layout: dict[str, Any]
    seed: int
    speed: float
    base_unit: float
    initial_balance: float
    goal: float
    max_loss: float
    out: str
    to_addr: str = "player@example.com"
    live_stats: bool = True
    # How long the run's records wait for another program's lock.
    lock_timeout: float = LOCK_TIMEOUT_SECONDS

    def to_json(self) -> str:
        return json.dumps(asdict(self))

    @classmethod
    def from_json(cls, text: str) -> RunOrder:
        return cls(**json.loads(text))

    def build_table(self) -> Table:
        layout = TableLayout(**self.layout)
        return Table(TableClock(speed=self.speed), layout, wheel=Wheel(self.seed))

    def request(self) -> RunRequest:
        return RunRequest(
            base_unit=self.base_unit,
            initial_balance=self.initial_balance,
            goal=self.goal,
            max_loss=self.max_loss,
            to_addr=self.to_addr,
            live_stats=self.live_stats,
        )


class _StopSignal:
    """SIGINT as a stop request, raised as KeyboardInterrupt once, and only while a run
    is open at the table; a request that comes before is raised at the run's first event.
    """

    def __init__(self) -> None:
        self.requested = False
        self.raised = False
        self.armed: Callable[[], bool] = lambda: False

    def __call__(self, signum: int, frame: FrameType | None) -> None:
        self.requested = True
        self.check()

    def check(self) -> None:
        if self.requested and not self.raised and self.armed():
            self.raised = True
            raise KeyboardInterrupt


def _event_stream() -> io.TextIOWrapper:
    """The worker's standard output, kept for the events alone: whatever else writes to
    file descriptor 1 from now on goes to standard error."""
    events = os.fdopen(os.dup(1), "w", encoding="utf-8", buffering=1)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    return events


def play(order: RunOrder, feed: PageFeed, stop: _StopSignal) -> dict[str, Any]:
    """Plays the order's run and answers its `ended` event."""
    table = order.build_table()
    installation = install(table, Path(order.out), window=False, reporter=feed)
    if installation.session.store is not None:
        installation.session.store.lock_timeout = order.lock_timeout
    # The page draws the run as it goes; the chart file is drawn once, at the close.
    live_graph.draw_each_update(False)
    session = installation.session

    def run_open() -> bool:
        return session.journal is not None and not session.journal.closed

    def ended(status: str, played: RunJournal | None, failure: str | None) -> dict[str, Any]:
        return {
            "type": "ended",
            "status": status,
            "run": played.run_id if played else None,
            "failure": failure,
            "seed": table.wheel.seed,
        }

    journal = None
    try:
        engine = importlib.import_module("Quintara")
        if stop.requested:
            # Stopped before the run opened: nothing was played, nothing is recorded.
            return {"type": "ended", "status": "cancelled", "run": None, "failure": None}
        stop.armed = run_open
        feed.checkpoint = stop.check
        try:
            journal = installation.play(engine, order.request())
        finally:
            stop.armed = lambda: False
    except KeyboardInterrupt:
        # What could not be kept of the interrupted run (its record, above all) is news too.
        return ended("interrupted", session.last_run, "; ".join(["interrupted", *session.losses()]))
    except Exception as error:  # a failing run is the page's news, not the worker's end
        failure = f"{type(error).__name__}: {error}"
        return ended("failed", session.last_run, "; ".join([failure, *session.losses()]))
    finally:
        installation.uninstall()
    return ended("closed", journal, journal.failure)


def main() -> int:
    stop = _StopSignal()
    signal.signal(signal.SIGINT, stop)
    events = _event_stream()
    feed = PageFeed(events)
    # From here on a SIGINT is a stop request: the server sends none before this line.
    feed.send({"type": "ready"})
    order = RunOrder.from_json(sys.stdin.read())
    with contextlib.suppress(ServerGone):  # the run's end is recorded; no one hears it
        feed.send(play(order, feed, stop))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
