"""Puts the scripted fake host on sys.path, so `import Quintara` binds it."""

import pathlib
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent / "fake_host"))

import Rotaflux  # the fake, from the path above


@pytest.fixture
def host():
    """A fresh call log; the test sets `host.script` to answer the engine's calls."""
    Rotaflux.calls.clear()
    Rotaflux.script = None
    yield Rotaflux
    Rotaflux.script = None


@pytest.fixture
def quintara():
    import Quintara

    return Quintara


class Clock:
    """A stand-in for the `time` functions the live run uses: pauses take no time but
    move the clock and join the host's call log as ("time.sleep", (seconds,), {})."""

    def __init__(self, calls):
        self.calls = calls
        self.now = 1000.0
        self.times = []  # answers of time.time before the clock falls back to `now`
        self.date = (2027, 3, 5)
        self.interrupt_at = None  # the 1-based pause that raises KeyboardInterrupt
        self.pauses = 0

    def time(self):
        return self.times.pop(0) if self.times else self.now

    def sleep(self, seconds):
        self.calls.append(("time.sleep", (seconds,), {}))
        self.pauses += 1
        if self.pauses == self.interrupt_at:
            raise KeyboardInterrupt
        self.now += seconds

    def localtime(self, *seconds):
        year, month, day = self.date
        return time.struct_time((year, month, day, 12, 0, 0, 0, 1, -1))


@pytest.fixture
def clock(host, monkeypatch):
    """Replaces time.time, time.sleep and time.localtime for the test."""
    fake = Clock(host.calls)
    monkeypatch.setattr(time, "time", fake.time)
    monkeypatch.setattr(time, "sleep", fake.sleep)
    monkeypatch.setattr(time, "localtime", fake.localtime)
    return fake
