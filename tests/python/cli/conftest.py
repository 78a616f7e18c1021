"""Runs the `quintara` command in a subprocess; skips when the odds module is not built."""

import json
import subprocess
import sys

import pytest

try:
    from quintara_cli import _odds
except ImportError:
    _odds = None


@pytest.fixture
def odds_module():
    if _odds is None:
        pytest.skip("quintara_cli._odds is not built")
    return _odds


@pytest.fixture
def quintara(odds_module):
    """Runs `quintara ARGS...`; returns the finished process, text captured."""

    def run(*args: str) -> subprocess.CompletedProcess:
        return subprocess.run(
            [sys.executable, "-m", "quintara_cli.main", *args],
            capture_output=True,
            text=True,
            timeout=120,
        )

    return run


@pytest.fixture
def quintara_json(quintara):
    """Runs `quintara ARGS... --json` and returns the parsed output."""

    def run(*args: str):
        finished = quintara(*args, "--json")
        assert finished.returncode == 0, finished.stderr
        return json.loads(finished.stdout)

    return run
