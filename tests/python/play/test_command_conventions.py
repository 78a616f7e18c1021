"""What the subcommands that take run parameters do alike, and the analysis charts."""

from __future__ import annotations

import json
import subprocess
import sys

import pytest

WARNING = "warning: the loss limit 150 is above the balance 100, so the book may go below zero"

QUICK = {
    "odds": ["--runs", "10"],
    "best-unit": ["--repeats", "0"],
    "map": ["--units", "1", "--goals", "10"],
}


def quintara(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-m", "quintara_cli", *args], capture_output=True, text=True, timeout=120
    )


@pytest.mark.parametrize("command", sorted(QUICK))
def test_a_loss_limit_above_the_balance_is_allowed_with_the_same_warning(command):
    finished = quintara(command, *QUICK[command], "--balance", "100", "--max-loss", "150")
    assert finished.returncode == 0, finished.stderr
    assert f"quintara {command}: {WARNING}" in finished.stderr


@pytest.mark.parametrize("command", sorted(QUICK))
def test_a_loss_limit_of_0_is_taken_without_a_warning(command):
    finished = quintara(command, *QUICK[command], "--max-loss", "0")
    assert finished.returncode == 0, finished.stderr
    assert "warning" not in finished.stderr


def _json(*args: str) -> dict:
    finished = quintara(*args, "--json")
    assert finished.returncode == 0, finished.stderr
    data: dict = json.loads(finished.stdout)
    return data


def test_every_command_describes_the_same_run_by_default(tmp_path):
    played = _json("play", "--speed", "0", "--no-live-graph", "--out", str(tmp_path), "--seed", "1")
    run = {key: played[key] for key in ("base_unit", "initial_balance", "goal", "max_loss")}
    assert _json("odds", "--runs", "0")["parameters"] == run
    without_unit = {key: value for key, value in run.items() if key != "base_unit"}
    assert _json("best-unit", "--repeats", "0")["parameters"] == without_unit
    assert _json("map")["parameters"] == {
        key: value for key, value in without_unit.items() if key != "goal"
    }


SEEDED = {
    "odds": ["--runs", "10"],
    "best-unit": ["--units", "1", "--repeats", "1"],
    "play": ["--speed", "0", "--no-live-graph"],
}
SEED_RANGE = "0 to 2**63-1"


@pytest.mark.parametrize("command", sorted(SEEDED))
def test_every_command_takes_one_range_of_seeds_and_says_it(command, tmp_path):
    options = [*SEEDED[command], *(["--out", str(tmp_path)] if command == "play" else [])]
    highest = quintara(command, *options, "--seed", str(2**63 - 1))
    assert highest.returncode == 0, highest.stderr
    above = quintara(command, *options, "--seed", str(2**63))
    assert above.returncode == 2
    assert f"quintara {command}: error: argument --seed:" in above.stderr
    assert SEED_RANGE in " ".join(quintara(command, "--help").stdout.split())


def test_play_takes_the_amounts_by_position_in_the_engines_order(tmp_path):
    common = ["--speed", "0", "--no-live-graph", "--seed", "7", "--out", str(tmp_path)]
    by_position = _json("play", "2", "300", "40", "150", *common)
    by_option = _json(
        "play",
        "--base-unit",
        "2",
        "--balance",
        "300",
        "--goal",
        "40",
        "--max-loss",
        "150",
        *common,
    )
    for key in ("base_unit", "initial_balance", "goal", "max_loss", "history"):
        assert by_position[key] == by_option[key]
    assert by_position["initial_balance"] == 300
