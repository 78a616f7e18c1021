"""A one-line progress bar on standard error, redrawn in place."""

from __future__ import annotations

import sys
from typing import TextIO


class ProgressBar:
    """Shows `done of total` as a bar; silent when the stream is not a terminal and
    `always` is false, so that piped output stays clean."""

    def __init__(self, total: int, label: str, stream: TextIO = sys.stderr, width: int = 30,
                 always: bool = False) -> None:
        self.total = total
        self.label = label
        self.stream = stream
        self.width = width
        self.shown = always or stream.isatty()

    def update(self, done: int) -> None:
        if not self.shown or self.total == 0:
            return
        filled = self.width * done // self.total
        bar = "#" * filled + "-" * (self.width - filled)
        self.stream.write(f"\r{self.label} [{bar}] {done}/{self.total}")
        if done == self.total:
            self.stream.write("\n")
        self.stream.flush()
