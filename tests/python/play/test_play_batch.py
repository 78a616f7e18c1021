"""`quintara play --runs N`: real live runs back to back, checked against the exact odds."""

from __future__ import annotations

import contextlib
import json
import math
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

import pytest

# Deviations beyond this many standard errors happen about once in 150000 fair batches.
TOLERANCE = 4.5

TABLES = [
    ["--seed", "11"],
    ["--seed", "12", "--table-max", "8", "--la-partage"],
]


def _within(count, runs, probability):
    error = math.sqrt(max(probability * (1 - probability), 1e-12) / runs)
    return abs(count / runs - probability) <= TOLERANCE * error + 0.5 / runs


@pytest.mark.slow
@pytest.mark.parametrize("table", TABLES, ids=["default-table", "maximum-8-la-partage"])
def test_the_share_reaching_the_goal_agrees_with_the_exact_odds(play_json, table):
    runs = 3000
    batch, console = play_json("--runs", str(runs), *table, timeout=600)
    summary = batch["summary"]
    assert len(batch["runs"]) == summary["runs"] == runs
    assert all(
        run["reached_goal"] == (run["final_balance"] >= 120) and run["spins"] >= 0
        for run in batch["runs"]
    )
    reached = sum(run["reached_goal"] for run in batch["runs"])
    assert summary["reached_goal"] == reached
    assert _within(reached, runs, summary["exact_probability"]), summary
    for reason, count in summary["stop_reasons"].items():
        assert _within(count, runs, summary["exact_stop_reasons"][reason]), reason
    for outcome, count in summary["outcomes"].items():
        assert _within(count, runs, summary["exact_outcomes"][outcome]), outcome
    finals = [run["final_balance"] for run in batch["runs"]]
    mean = sum(finals) / runs
    spread = math.sqrt(sum((x - mean) ** 2 for x in finals) / (runs - 1))
    assert abs(mean - 100 - summary["exact_expected_result"]) <= TOLERANCE * spread / math.sqrt(
        runs
    )
    # Spins mean one thing in the batch and in the odds: the spins each run booked.
    spins = [run["spins"] for run in batch["runs"]]
    assert summary["mean_spins"] == sum(spins) / runs
    spin_spread = math.sqrt(sum((x - summary["mean_spins"]) ** 2 for x in spins) / (runs - 1))
    assert abs(summary["mean_spins"] - summary["exact_expected_spins"]) <= (
        TOLERANCE * spin_spread / math.sqrt(runs)
    )
    assert summary["worst_run"]["final_balance"] == min(finals)
    assert summary["best_run"]["final_balance"] == max(finals)
    if "--table-max" in table:
        assert summary["stop_reasons"]["table_max"] > 0, "the maximum must come into play"
    assert not [line for line in console if "disagrees" in line]


def test_each_batch_draws_its_own_histogram_and_prints_its_summary(play, tmp_path):
    out = tmp_path / "out"
    first = play("--runs", "30", "--seed", "5", "--out", str(out))
    second = play("--runs", "30", "--seed", "6", "--out", str(out))
    for finished, name in ((first, "batch-1.png"), (second, "batch-2.png")):
        assert finished.returncode == 0, finished.stderr
        assert f"batches/{name}" in finished.stdout
        assert (out / "batches" / name).read_bytes().startswith(b"\x89PNG")
        assert "reached the goal" in finished.stdout and "exact odds, this table" in finished.stdout
        assert finished.stderr == "", "no progress bar when stderr is not a terminal"
    # The exact figures with the decimals of `quintara odds` and of the page.
    command = [sys.executable, "-m", "quintara_cli", "odds", "--runs=0", "--table-max=500"]
    odds = json.loads(subprocess.run([*command, "--json"], capture_output=True, check=True).stdout)
    assert f"exact odds, this table {100 * odds['exact_probability']:.4f} %" in first.stdout
    assert f"(exact {odds['expected_spins']:.4f})" in first.stdout
    assert not (out / "quintara.sqlite").exists() and not (out / "charts").exists()


def test_a_batch_without_matplotlib_is_played_without_its_histogram(engine_built, tmp_path):
    # The command as it runs where matplotlib is not installed.
    without = "import sys; sys.modules['matplotlib'] = None; from quintara_cli.main import main; "
    finished = subprocess.run(
        [
            sys.executable,
            "-c",
            without + "sys.exit(main(sys.argv[1:]))",
            "play",
            "--runs",
            "5",
            "--seed",
            "3",
            "--out",
            str(tmp_path),
            "--json",
        ],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert finished.returncode == 0, finished.stderr
    batch = json.loads(finished.stdout)
    assert batch["summary"]["runs"] == 5 and batch["files"] == {"histogram": None}
    (said,) = [line for line in finished.stderr.splitlines() if "histogram" in line]
    assert said.startswith("quintara play: ") and "matplotlib" in said and "pip install" in said
    assert not (tmp_path / "batches").exists()


@pytest.mark.parametrize("runs", [1, 3])
def test_the_json_of_a_batch_names_its_histogram(play_json, tmp_path, runs):
    batch, _ = play_json("--runs", str(runs), "--seed", "5", "--out", str(tmp_path / "o"))
    assert len(batch["runs"]) == batch["summary"]["runs"] == runs
    assert batch["files"] == {"histogram": str(tmp_path / "o" / "batches" / "batch-1.png")}


def test_ctrl_c_on_a_batch_sums_up_the_runs_played(engine_built, tmp_path):
    # Standard error is a terminal, so the batch draws its progress bar once it has run
    # for a while: the interrupt comes when runs have been played, however slow the machine.
    controller, terminal = pty.openpty()
    command = subprocess.Popen(
        [
            sys.executable,
            "-m",
            "quintara_cli",
            "play",
            "--runs",
            "1000000",
            "--seed",
            "3",
            "--out",
            str(tmp_path / "out"),
        ],
        stdout=subprocess.PIPE,
        stderr=terminal,
        text=True,
        env=dict(os.environ, QUINTARA_HEADLESS="1"),
    )
    os.close(terminal)
    said = b""
    deadline = time.monotonic() + 120
    while b"runs [" not in said:
        assert time.monotonic() < deadline, said
        if select.select([controller], [], [], 1.0)[0]:
            said += os.read(controller, 4096)
    command.send_signal(signal.SIGINT)
    out, _ = command.communicate(timeout=120)
    with contextlib.suppress(OSError):
        while select.select([controller], [], [], 0.5)[0]:
            chunk = os.read(controller, 4096)
            if not chunk:
                break
            said += chunk
    os.close(controller)
    assert command.returncode == 130
    played = re.search(
        r"interrupted after (\d+) of 1000000 runs; the summary is of those", said.decode()
    )
    assert played, said
    assert f"of {played[1]} runs" in out
    assert "histogram of the final balances" in out
