"""Runs `quintara play` in a subprocess: the engine binds its host once per process, and
the pytest process may already have bound it to another test's fake host."""

from __future__ import annotations

import importlib.util
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

PROBE = Path(__file__).with_name("play_probe.py")


def _environment():
    return dict(os.environ, QUINTARA_HEADLESS="1")


@pytest.fixture
def engine_built():
    if importlib.util.find_spec("Quintara") is None:
        pytest.skip("the engine module Quintara is not built")


@pytest.fixture
def play(engine_built, tmp_path):
    """`play(*args)`: runs `quintara play --speed 0 ARGS...` with the output folder in
    tmp_path unless ARGS name one; returns the finished process, text captured."""

    def run(*args: str, timeout: float = 240) -> subprocess.CompletedProcess:
        out = [] if "--out" in args else ["--out", str(tmp_path / "out")]
        return subprocess.run(
            [sys.executable, "-m", "quintara_cli", "play", "--speed", "0", *out, *args],
            capture_output=True,
            text=True,
            env=_environment(),
            timeout=timeout,
        )

    return run


@pytest.fixture
def play_json(play):
    """Runs `quintara play --json ARGS...`; returns (parsed stdout, stderr lines)."""

    def run(*args: str, timeout: float = 240):
        finished = play("--json", *args, timeout=timeout)
        assert finished.returncode == 0, finished.stderr
        return json.loads(finished.stdout), finished.stderr.splitlines()

    return run


@pytest.fixture
def probe(engine_built, tmp_path):
    """Runs the command through play_probe.py; returns (process, what the graph got), or
    with `closed=True` (process, the stake chart as the close left it)."""

    def run(*args: str, interrupt_at=None, fill_disk_at=None, lock_at_close=None, closed=False):
        record = tmp_path / f"probe-{len(list(tmp_path.glob('probe-*')))}.json"
        options = []
        for option, value in (
            ("--interrupt-at", interrupt_at),
            ("--fill-disk-at", fill_disk_at),
            ("--lock-at-close", lock_at_close),
        ):
            if value:
                options += [option, str(value)]
        finished = subprocess.run(
            [
                sys.executable,
                str(PROBE),
                str(record),
                *options,
                "--",
                "play",
                "--speed",
                "0",
                *args,
            ],
            capture_output=True,
            text=True,
            env=_environment(),
            timeout=240,
        )
        key = "closed" if closed else "updates"
        recorded = json.loads(record.read_text())[key] if record.exists() else None
        return finished, recorded

    return run
