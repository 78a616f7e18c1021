"""A one-line progress bar on standard error, redrawn in place and cleared at the end."""

from __future__ import annotations

import sys
import time
from types import TracebackType
from typing import Callable, TextIO

# Work that ends sooner than this shows no bar: a bar that flashes by says nothing.
DELAY_SECONDS = 0.5


class ProgressBar:
    """Shows `done of total` as a bar once the work has taken `DELAY_SECONDS`; silent
    when the stream is not a terminal, so that piped output stays clean. Used as a
    context manager, it wipes its line when the work ends, however it ends, and leaves
    the terminal as it found it."""

    def __init__(
        self,
        total: int,
        label: str,
        stream: TextIO | None = None,
        width: int = 30,
        clock: Callable[[], float] = time.monotonic,
    ) -> None:
        self.total = total
        self.label = label
        self.stream = sys.stderr if stream is None else stream
        self.width = width
        self.clock = clock
        self.active = self.stream.isatty()
        self.started = clock()
        self.drawn = 0

    def update(self, done: int) -> None:
        if not self.active or self.total == 0:
            return
        if not self.drawn and self.clock() - self.started < DELAY_SECONDS:
            return
        filled = self.width * done // self.total
        line = f"{self.label} [{'#' * filled}{'-' * (self.width - filled)}] {done}/{self.total}"
        self.stream.write(f"\r{line}")
        self.stream.flush()
        self.drawn = len(line)

    def close(self) -> None:
        if self.drawn:
            self.stream.write("\r" + " " * self.drawn + "\r")
            self.stream.flush()
            self.drawn = 0

    def __enter__(self) -> ProgressBar:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        self.close()
