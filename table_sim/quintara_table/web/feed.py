"""What a run in a worker process tells the server: its journal's events, one JSON object
per line."""

from __future__ import annotations

import json
from typing import IO, Any, Callable

from ..clock import real_now
from ..journal import BookedSpin, RunJournal
from ..reporter import RunReporter, stop_sentence, summary_lines


class ServerGone(RuntimeError):
    """The server that reads the run's events is gone (killed outright)."""


class PageFeed(RunReporter):
    """Sends the run's journal to the server as events instead of printing it.

    The console's lines (the start, a result the plan never read, the host's message,
    the stop) go as `line` events with the console's words; each booked spin goes as a
    `spin` event carrying the console's numbering and the real time it was booked at, so
    the page can tell how long it took to reach the chart. `checkpoint` runs after each
    event: the worker's chance to stop the run there.
    """

    def __init__(self, out: IO[str]) -> None:
        super().__init__()
        self._events = out
        self.checkpoint: Callable[[], None] = lambda: None

    def send(self, event: dict[str, Any]) -> None:
        try:
            self._events.write(json.dumps(event, separators=(",", ":")) + "\n")
            self._events.flush()
        except BrokenPipeError:
            # No one follows the run any more: it ends here, recorded as failed with why.
            raise ServerGone("the server that started the run is gone") from None
        self.checkpoint()

    def line(self, text: str) -> None:
        self.send({"type": "line", "text": text})

    def run_started(self, journal: RunJournal) -> None:
        self.send(
            {
                "type": "started",
                "run": journal.run_id,
                "started_at": journal.started_at.isoformat(timespec="seconds"),
                **journal.start_dict(),
            }
        )
        super().run_started(journal)

    def spin_booked(self, journal: RunJournal, spin: BookedSpin) -> None:
        self.send({"type": "spin", **spin.as_dict(), "booked_at": real_now().timestamp()})

    def run_closed(self, journal: RunJournal) -> None:
        super().run_closed(journal)
        self.send(closed_event(journal))


def closed_event(journal: RunJournal) -> dict[str, Any]:
    """The close of a run as the page shows it: how it went and why it stopped."""
    currency = str(journal.table.layout.currency)
    summary: list[str] = summary_lines(journal, currency) if journal.closed else []
    return {
        "type": "closed",
        "run": journal.run_id,
        "outcome": journal.outcome,
        "stop_reason": journal.stop_reason,
        "stop": stop_sentence(journal),
        "final_balance": journal.final_balance,
        "spins": len(journal.spins),
        "total_time": journal.total_time,
        "summary": summary,
        "discrepancies": list(journal.discrepancies),
    }
