"""The estimate's wheel from outside: the AVX-512 kernel, the AVX2 one (forced with
QUINTARA_NO_AVX512) and the portable one (forced with QUINTARA_NO_AVX2), each read when the
engine loads, give a seeded estimate the same count."""

import os
import pathlib
import subprocess
import sys

import pytest

FAKE_HOST = pathlib.Path(__file__).parent / "fake_host"

PROBE = f"""
import sys
sys.path.insert(0, {str(FAKE_HOST)!r})
import Quintara
percentage = Quintara.Quintara_Percentage(1, 100, 20, 100)
assert 60 < percentage < 80, percentage
try:
    from quintara_cli import _odds
except ImportError:
    print("no odds module")
else:
    print(_odds.monte_carlo_successes(1, 100, 20, 100, 10000, 7),
          _odds.monte_carlo_successes(0.125, 50.005, 7.5, 33.3, 777, 11),
          _odds.monte_carlo_search([0.5, 1, 2, 5], 100, 20, 100, 3))
"""


def run_probe(no_avx2, no_avx512=None):
    env = dict(os.environ)
    env.pop("QUINTARA_NO_AVX2", None)
    env.pop("QUINTARA_NO_AVX512", None)
    if no_avx2 is not None:
        env["QUINTARA_NO_AVX2"] = no_avx2
    if no_avx512 is not None:
        env["QUINTARA_NO_AVX512"] = no_avx512
    finished = subprocess.run(
        [sys.executable, "-c", PROBE], capture_output=True, text=True, env=env, timeout=60
    )
    assert finished.returncode == 0, finished.stderr
    lines = finished.stdout.splitlines()
    assert lines[0] == "Please wait while calculating the probability ..."
    return lines[1]


def test_a_seed_gives_the_same_estimates_on_every_kernel():
    default = run_probe(None)
    if default == "no odds module":
        pytest.skip("quintara_cli._odds is not built")
    assert run_probe("1") == default
    assert run_probe("0") == default
    assert run_probe(None, "1") == default
    assert run_probe("1", "0") == default
