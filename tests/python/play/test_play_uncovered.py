"""A loss limit above the balance at the simulated table, which refuses a stake the
balance does not cover: the refusal ends the run as a closed run with its own stop
reason, in a single run and in a batch alike, as the exact odds count it."""

from __future__ import annotations

import math
import sqlite3

import pytest

# Base unit 10, balance 100, goal 200, loss limit 1000: about three runs in four end on
# a stake the balance does not cover.
DEEP = ["10", "100", "200", "1000"]
# Deviations beyond this many standard errors happen about once in 150000 fair batches.
TOLERANCE = 4.5


def test_a_refused_stake_ends_the_run_as_recorded_with_its_reason(play_json, tmp_path):
    out = tmp_path / "out"
    refused = None
    for seed in range(1, 9):
        run, stderr = play_json(*DEEP, "--seed", str(seed), "--no-live-graph", "--out", str(out))
        if run["stop_reason"] == "uncovered":
            refused = run, stderr
            break
    assert refused is not None, "no run of eight ended on a refused stake"
    run, stderr = refused
    assert any("the loss limit 1000 is above the balance 100" in line for line in stderr)
    assert any(line.startswith("stop: the table refused the next stake") for line in stderr)
    # The run ends on the balance before the refused stake: the table's, never below 0.
    assert run["final_balance"] == run["table_balance"] >= 0
    assert run["outcome"] == ("Won" if run["final_balance"] > 100 else "Lost")
    assert "does not cover" in run["stop"]
    assert run["total_time"]
    with sqlite3.connect(out / "quintara.sqlite") as db:
        row = db.execute(
            "SELECT outcome, stop_reason, final_balance, failure, ended_at FROM runs WHERE id = ?",
            (run["run"],),
        ).fetchone()
        spins = db.execute("SELECT COUNT(*) FROM spins WHERE run_id = ?", (run["run"],)).fetchone()
    outcome, stop_reason, final_balance, failure, ended_at = row
    assert (outcome, stop_reason, final_balance, failure) == (
        run["outcome"],
        "uncovered",
        run["final_balance"],
        None,
    )
    assert ended_at is not None
    assert spins == (run["spins"],)


def _within(count, runs, probability):
    error = math.sqrt(max(probability * (1 - probability), 1e-12) / runs)
    return abs(count / runs - probability) <= TOLERANCE * error + 0.5 / runs


@pytest.mark.parametrize(
    ("table", "table_max", "la_partage"),
    [([], 500.0, False), (["--la-partage", "--table-max", "40"], 40.0, True)],
    ids=["default-table", "maximum-40-la-partage"],
)
def test_a_batch_counts_refused_stakes_and_goes_on(play_json, table, table_max, la_partage):
    from quintara_cli import engine

    runs = 400
    batch, _ = play_json(*DEEP, "--runs", str(runs), "--seed", "3", *table, timeout=600)
    summary = batch["summary"]
    assert len(batch["runs"]) == summary["runs"] == runs
    assert not batch["interrupted"]
    stops = summary["stop_reasons"]
    exact = summary["exact_stop_reasons"]
    assert sum(stops.values()) == runs
    assert stops["uncovered"] > 0
    assert sum(exact.values()) == pytest.approx(1.0, abs=1e-12)
    for reason, count in stops.items():
        assert _within(count, runs, exact[reason]), (reason, count, exact[reason])
    assert summary["exact_inside_interval"]
    # No run stakes what it does not hold, and the odds know every balance a run ends on.
    odds = engine.load().exact_odds(
        *map(float, DEEP), table_max=table_max, la_partage=la_partage, covered_only=True
    )
    assert odds["end_reasons"] == exact
    known = {balance for balance, _ in odds["distribution"]}
    for run in batch["runs"]:
        assert run["final_balance"] >= 0
        assert run["final_balance"] in known
