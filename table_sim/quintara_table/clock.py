"""The table's clock: virtual time that moves only when someone waits on it.

Every wait of the simulated table and every pause of the engine goes through one
`TableClock`. Time is kept in whole microseconds since the clock started, so the table's
schedule (betting windows, spins, the light phase) is exact integer arithmetic and a run
with a given seed is the same run on any machine, however slow the drawing of the graph.
The speed only decides how much real time a virtual second takes: 1 plays in real time,
100 a hundred times faster, 0 without any real waiting at all.
"""

from __future__ import annotations

import contextlib
import datetime
import operator
import time
from collections.abc import Iterator
from time import struct_time
from typing import Callable, SupportsIndex

# Captured at import, before any patching, so the clock's own real waits stay real.
_real_sleep = time.sleep
_real_time = time.time
_real_localtime = time.localtime

MICROSECONDS = 1_000_000


def to_microseconds(seconds: float) -> int:
    return round(seconds * MICROSECONDS)


def real_now() -> datetime.datetime:
    """The real local time, with its UTC offset, whatever the table's clock says."""
    return datetime.datetime.fromtimestamp(_real_time()).astimezone()


class TableClock:
    """Virtual wall-clock time of one simulated table, advanced by `sleep`.

    `time()` answers like `time.time()`: the real time at which the clock was created
    plus the virtual seconds slept since. Listeners run after every sleep, which is how
    the table settles the spins whose time has come while the engine pauses.
    """

    def __init__(self, speed: float = 0.0, origin: float | None = None) -> None:
        if speed < 0:
            raise ValueError(f"speed must be 0 or more, got {speed!r}")
        self.speed = float(speed)
        self.origin = _real_time() if origin is None else float(origin)
        self._elapsed_us = 0
        self._listeners: list[Callable[[], None]] = []

    @property
    def elapsed_us(self) -> int:
        """Virtual microseconds since the clock started."""
        return self._elapsed_us

    def time(self) -> float:
        return self.origin + self._elapsed_us / MICROSECONDS

    # `localtime` and `sleep` take what the `time` functions they stand in for take.

    def localtime(self, seconds: float | SupportsIndex | None = None) -> struct_time:
        return _real_localtime(self.time() if seconds is None else seconds)

    def sleep(self, seconds: float | SupportsIndex) -> None:
        # A float, else a whole number by __index__, as time.sleep reads its argument.
        pause = seconds if isinstance(seconds, float) else operator.index(seconds)
        if pause < 0:
            # time.sleep refuses a negative pause the same way.
            raise ValueError("sleep length must be non-negative")
        self.advance_us(to_microseconds(pause))

    def advance_us(self, microseconds: int) -> None:
        if microseconds < 0:
            raise ValueError("the clock cannot go back")
        if self.speed > 0 and microseconds > 0:
            _real_sleep(microseconds / MICROSECONDS / self.speed)
        self._elapsed_us += microseconds
        for listener in list(self._listeners):
            listener()

    def add_listener(self, listener: Callable[[], None]) -> None:
        self._listeners.append(listener)

    @contextlib.contextmanager
    def patched_time(self) -> Iterator[TableClock]:
        """Makes `time.time`, `time.sleep` and `time.localtime` this clock's for a while.

        The engine looks these up on the `time` module at every use, so a run started
        inside the block lives entirely on the table's clock.
        """
        saved = (time.time, time.sleep, time.localtime)
        time.time, time.sleep, time.localtime = self.time, self.sleep, self.localtime
        try:
            yield self
        finally:
            time.time, time.sleep, time.localtime = saved
