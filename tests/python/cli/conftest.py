"""Runs the `quintara` command, in a subprocess or in this process; skips when the odds
module is not built."""

import contextlib
import io
import json
import subprocess
import sys
from types import ModuleType
from typing import Optional

import pytest

_odds: Optional[ModuleType]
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


def run_in_process(*args: str):
    """(exit status, stdout, stderr) of `quintara ARGS...` run by `main` in this process."""
    from quintara_cli.main import main

    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = main(list(args))
        except SystemExit as exit:
            status = exit.code if isinstance(exit.code, int) else 1
    return status, out.getvalue(), err.getvalue()


@pytest.fixture
def quintara_here(odds_module):
    """Runs `quintara ARGS...` in this process: fast enough for many inputs."""
    return run_in_process
