"""Whole live runs of the engine at the simulated table, through `quintara play`."""

from __future__ import annotations

import json
import re
import sqlite3

import pytest

from quintara_cli import _odds

# A run with a La Partage zero (two, at spins 4 and 7) that the table's maximum ends.
DEMO = ("--seed", "381", "--la-partage", "--table-max", "8")

SPIN_LINE = re.compile(r"spin +(\d+) +result +(\d+) .* balance +(-?\d+\.\d\d)")


def test_the_spins_are_numbered_alike_in_console_json_chart_and_database(probe, tmp_path):
    out = tmp_path / "out"
    finished, updates = probe("--json", "--no-window", "--out", str(out), *DEMO)
    assert finished.returncode == 0, finished.stderr
    run = json.loads(finished.stdout)
    history = run["history"]
    numbers = list(range(1, run["spins"] + 1))
    assert run["spins"] == 13 and [spin["spin"] for spin in history] == numbers
    balances = [spin["balance"] for spin in history]

    console = finished.stderr.splitlines()
    start = console.index("start: latest 24 black -> plan at 0 red, 1 black")
    spin_lines = [match for match in map(SPIN_LINE.match, console) if match]
    assert [int(m[1]) for m in spin_lines] == numbers
    assert [int(m[2]) for m in spin_lines] == [spin["result"] for spin in history]
    assert [float(m[3]) for m in spin_lines] == balances
    first_spin = next(k for k, line in enumerate(console) if SPIN_LINE.match(line))
    assert start < first_spin, "the start is shown before the first stake"
    unbooked = [line for line in console if "not booked" in line]
    assert len(unbooked) == len(run["unbooked"]) == 1 and not SPIN_LINE.match(unbooked[0])
    assert (
        console.count(
            'Table 1 says: "The table is quiet for now; the run starts when it fills up."'
        )
        == 1
    )
    assert len({len(m[0]) for m in spin_lines}) == 1, "the balance column never shifts"

    final = updates[-1]
    assert final["spins"] == [0, *numbers] and final["balances"] == [100.0, *balances]

    with sqlite3.connect(out / "quintara.sqlite") as db:
        rows = db.execute("SELECT number, result, balance FROM spins WHERE run_id = 1").fetchall()
        record = db.execute(
            "SELECT stop_reason, outcome, final_balance, max_loss, table_max, la_partage, seed "
            "FROM runs WHERE id = 1"
        ).fetchone()
    assert rows == [(s["spin"], s["result"], s["balance"]) for s in history]
    assert record == ("table_max", run["outcome"], run["final_balance"], 100.0, 8.0, 1, 381)

    assert run["start"] == {"results": [24], "line": 0, "column": 1}
    refunds = [spin for spin in history if spin["la_partage_refund"]]
    assert [spin["spin"] for spin in refunds] == [4, 7]
    assert all(spin["net"] == -spin["stake"] / 2 for spin in refunds)
    assert run["files"] == {
        "database": str(out / "quintara.sqlite"),
        "chart": str(out / "charts" / "run-1.png"),
        "report": str(out / "outbox" / "run-1.eml"),
    }


def _next_stake(run):
    """The stake the engine's own table gives after the last spin of a run."""
    last = run["history"][-1] if run["history"] else {"red": 0, "black": 0}
    line, column = last["red"], last["black"]
    if not run["history"]:
        line, column = run["start"]["line"], run["start"]["column"]
    return round(_odds.stake_table()[line][column] * run["base_unit"], 2)


# A run of goal 10 and loss limit 50, whose seeds below stop as named.
SMALL_RUN = ["--goal", "10", "--max-loss", "50"]

# Each way a run stops, with a test of the reason on the run's own figures.
STOPS = [
    ("goal", ["--seed", "7", *SMALL_RUN], lambda run: run["final_balance"] >= 110),
    (
        "loss_limit",
        ["--seed", "1", *SMALL_RUN],
        lambda run: run["final_balance"] - _next_stake(run) < 50,
    ),
    ("table_max", ["--seed", "7", "--table-max", "5"], lambda run: _next_stake(run) > 5),
    (
        "plan_end",
        ["--seed", "2"],
        lambda run: 11 in (run["history"][-1]["red"], run["history"][-1]["black"]),
    ),
    (
        "loss_limit",
        ["--seed", "3", "--max-loss", "0"],
        lambda run: run["spins"] == 0 and run["outcome"] == "Tied",
    ),
    (
        "goal",
        ["--seed", "3", "--goal", "0"],
        lambda run: run["spins"] == 0 and run["outcome"] == "Tied",
    ),
    (
        "table_max",
        ["--seed", "3", "--table-max", "0.5"],
        lambda run: run["spins"] == 0 and run["outcome"] == "Table Limit",
    ),
]


@pytest.mark.parametrize(
    "reason, options, because",
    STOPS,
    ids=[
        "goal",
        "loss-limit",
        "table-max",
        "plan-end",
        "no-loss-allowed",
        "no-goal",
        "maximum-below-first-stake",
    ],
)
def test_each_run_tells_why_it_stopped(play_json, reason, options, because):
    run, console = play_json("--no-live-graph", *options)
    assert run["stop_reason"] == reason
    assert because(run), run
    (stop,) = [line for line in console if line.startswith("stop: ")]
    assert stop == f"stop: {run['stop']}"
    summary = next(line for line in console if line.startswith("summary: "))
    assert summary.startswith(f"summary: {run['spins']} spins, {run['bets_placed']} bets placed")


def test_a_second_run_keeps_its_own_files_and_an_interrupted_one_is_recorded(probe, tmp_path):
    out = tmp_path / "out"
    first, _ = probe("--no-window", "--out", str(out), "--seed", "7")
    assert first.returncode == 0, first.stderr
    chart = (out / "charts" / "run-1.png").read_bytes()
    report = (out / "outbox" / "run-1.eml").read_bytes()

    second, updates = probe("--no-window", "--out", str(out), "--seed", "1", interrupt_at=6)
    assert second.returncode == 130
    assert "interrupted" in second.stderr and "Traceback" not in second.stderr
    assert (out / "charts" / "run-1.png").read_bytes() == chart
    assert (out / "outbox" / "run-1.eml").read_bytes() == report
    assert (out / "charts" / "run-2.png").exists() and updates
    assert sorted(p.name for p in (out / "outbox").iterdir()) == ["run-1.eml"]
    with sqlite3.connect(out / "quintara.sqlite") as db:
        runs = db.execute("SELECT id, outcome, failure FROM runs ORDER BY id").fetchall()
        kept = db.execute("SELECT COUNT(*) FROM spins WHERE run_id = 2").fetchone()[0]
    assert runs == [(1, "Won", None), (2, None, "interrupted")]
    assert kept == len(updates[-1]["spins"]) - 1, "the spins booked before Ctrl-C are kept"


def test_a_loss_limit_above_the_balance_is_played_with_a_warning(play):
    finished = play("--no-live-graph", "--seed", "7", "--max-loss", "150")
    assert finished.returncode == 0, finished.stderr
    assert "warning: the loss limit 150 is above the balance 100" in finished.stderr
    # The table refuses a stake the balance does not cover, so the book never goes below 0.
    assert "this table refuses a stake the balance does not cover" in finished.stderr
    assert "below zero" not in finished.stderr


@pytest.mark.parametrize(
    "options, unplaced",
    [(DEMO, True), (("--seed", "7"), False)],
    ids=["a-stake-above-the-maximum", "goal-reached"],
)
def test_the_stake_chart_ends_at_the_last_spin(probe, tmp_path, options, unplaced):
    finished, closed = probe("--no-window", "--out", str(tmp_path / "out"), *options, closed=True)
    assert finished.returncode == 0, finished.stderr
    (chart,) = closed
    last = chart["last_spin"]
    left, right = chart["xlim"]
    bottom, top = chart["ylim"]
    assert right == last + (1.5 if unplaced else 0.5), "one spin past the last only for it"
    for bar in chart["bars"]:
        assert left < bar["x0"] and bar["x1"] < right and bottom <= 0 and bar["top"] < top
    assert any(not bar["placed"] for bar in chart["bars"]) == unplaced
