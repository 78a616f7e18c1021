"""The `quintara play` command: its options, and one whole run at the simulated table."""

from __future__ import annotations

import importlib.util
import json
import os
import sqlite3
import subprocess
import sys
from pathlib import Path

import pytest

from quintara_cli.main import main

ROOT = Path(__file__).resolve().parents[3]


@pytest.mark.parametrize(
    "arguments, option",
    [
        (["--base-unit", "abc"], "--base-unit"),
        (["--base-unit", "-1"], "--base-unit"),
        (["--base-unit", "0.15"], "--base-unit"),
        (["--balance", "nan"], "--balance"),
        (["--max-loss", "200"], "--max-loss"),
        (["--goal", "-5"], "--goal"),
        (["--seed", "1.5"], "--seed"),
        (["--speed", "-2"], "--speed"),
        (["--chips", "1,x"], "--chips"),
        (["--no-such-option"], "--no-such-option"),
    ],
)
def test_bad_input_names_the_option_and_exits_2(capsys, tmp_path, arguments, option):
    with pytest.raises(SystemExit) as exit_info:
        main(["play", "--out", str(tmp_path), *arguments])
    assert exit_info.value.code == 2
    error = capsys.readouterr().err
    assert option in error and "Traceback" not in error
    assert not list(tmp_path.iterdir()), "nothing is written for a refused command"


def test_help_works(capsys):
    with pytest.raises(SystemExit) as exit_info:
        main(["play", "--help"])
    assert exit_info.value.code == 0
    text = capsys.readouterr().out
    for option in ("--seed", "--la-partage", "--table-max", "--speed", "--base-unit", "--json"):
        assert option in text


def _environment():
    paths = [str(ROOT / "table_sim"), str(ROOT / "tools")]
    if os.environ.get("PYTHONPATH"):
        paths.append(os.environ["PYTHONPATH"])
    return dict(os.environ, PYTHONPATH=os.pathsep.join(paths), QUINTARA_HEADLESS="1")


@pytest.mark.skipif(
    importlib.util.find_spec("Quintara") is None, reason="the engine module Quintara is not built"
)
@pytest.mark.parametrize(
    "options",
    [
        ["--seed", "7", "--la-partage"],
        ["--seed", "11", "--no-live-graph", "--table-max", "3"],
    ],
    ids=["la-partage", "no-graph-low-maximum"],
)
def test_a_whole_run_is_played_recorded_and_reported(tmp_path, options):
    out = tmp_path / "out"
    finished = subprocess.run(
        [
            sys.executable,
            "-m",
            "quintara_cli",
            "play",
            "--speed",
            "0",
            "--json",
            "--out",
            str(out),
            *options,
        ],
        capture_output=True,
        text=True,
        env=_environment(),
        timeout=240,
    )
    assert finished.returncode == 0, finished.stderr
    outcome = json.loads(finished.stdout)
    assert outcome["outcome"] in ("Won", "Lost", "Table Limit", "Tied")
    assert outcome["table_balance"] == pytest.approx(outcome["final_balance"])

    spin_lines = [line for line in finished.stderr.splitlines() if line.startswith("spin ")]
    staked_lines = [line for line in spin_lines if " on red" in line or " on black" in line]
    assert len(staked_lines) <= outcome["spins"] <= len(spin_lines)

    with sqlite3.connect(out / "quintara.sqlite") as db:
        (record,) = db.execute("SELECT outcome, final_balance, base_unit, casino FROM runs")
    assert record == (outcome["outcome"], outcome["final_balance"], 1.0, "Simulated Casino")
    assert Path(outcome["report"]).read_text().count("Quintara") >= 1
    if "--no-live-graph" in options:
        assert outcome["chart"] is None and not (out / "live_graph.png").exists()
    else:
        assert Path(outcome["chart"]).read_bytes().startswith(b"\x89PNG")
