"""`quintara compare`: the plans side by side at one table, its choices and its refusals."""

import math

import pytest

from quintara_cli import compare_cmd

RUN = ["1", "100", "20", "100"]
TABLES = [[], ["--table-max", "20"], ["--la-partage"], ["--la-partage", "--table-max", "20"]]


def test_the_command_knows_the_modules_plans(odds_module):
    assert [key for key, _ in odds_module.PLANS] == list(compare_cmd.PLAN_KEYS)


@pytest.mark.parametrize("table", TABLES, ids=["simulator", "max20", "la_partage", "both"])
def test_every_plan_at_every_table(quintara_json, odds_module, table):
    data = quintara_json("compare", *RUN, *table, "--seed", "5")
    rows = data["plans"]
    assert [row["plan"] for row in rows] == list(compare_cmd.PLAN_KEYS)
    la_partage = "--la-partage" in table
    table_max = 20 if "--table-max" in table else None
    # Quintara's row is the engine's own exact odds at the table.
    quintara = rows[-1]
    exact = odds_module.exact_odds(1, 100, 20, 100, table_max, la_partage)
    assert quintara["source"] == "exact"
    assert quintara["success_probability"] == exact["success_probability"]
    assert quintara["end_reasons"] == exact["end_reasons"]
    for row in rows:
        assert sum(final["probability"] for final in row["distribution"]) == pytest.approx(1.0)
        assert sum(row["end_reasons"].values()) == pytest.approx(1.0)
        if row["source"] == "exact":
            share = -1 / 74 if la_partage else -1 / 37
            assert row["expected_result_per_staked"] == pytest.approx(share, rel=1e-9)
            assert row["interval_95"] is None
        else:
            assert row["source"] == "estimated"
            assert row["states"] > data["max_exact_states"]
            low, high = row["interval_95"]
            assert low < row["success_probability"] < high
    # Exactly one best: the highest probability of reaching the goal.
    best = [row for row in rows if row["best"]]
    assert len(best) == 1
    assert best[0]["plan"] == data["best_plan"]
    assert best[0]["success_probability"] == max(row["success_probability"] for row in rows)


def test_flat_betting_is_the_gamblers_ruin(quintara_json):
    data = quintara_json("compare", "0.5", "20", "5", "10", "--plans", "flat")
    r = 19 / 18
    k, m = 20, 10
    (flat,) = data["plans"]
    assert flat["success_probability"] == pytest.approx((1 - r**k) / (1 - r ** (k + m)), rel=1e-12)


def test_plans_are_chosen_in_the_order_given(quintara_json):
    data = quintara_json("compare", *RUN, "--plans", "Quintara, martingale,1-3-2-6")
    assert [row["plan"] for row in data["plans"]] == ["quintara", "martingale", "1-3-2-6"]
    assert [row["title"] for row in data["plans"]] == ["Quintara", "Martingale", "1-3-2-6"]


def test_the_text_marks_the_best_and_the_estimates(quintara):
    finished = quintara("compare", *RUN, "--la-partage", "--seed", "1")
    assert finished.returncode == 0, finished.stderr
    lines = finished.stdout.splitlines()
    marked = [line for line in lines if " best " in line and "%" not in line]
    assert len(marked) == 1 and marked[0].lstrip().startswith("Oscar's Grind")
    assert "best for the goal: Oscar's Grind, 78.0090 % of runs reach it (estimated)" in (
        finished.stdout
    )
    # D'Alembert's exact 77.9658 % lies inside that estimate's interval.
    assert "its 95% interval reaches below D'Alembert: the estimate does not settle" in (
        finished.stdout
    )
    assert any(line.lstrip().startswith("Labouchere") and "~" in line for line in lines)
    assert "estimated from 100000 simulated runs, 95% interval" in finished.stdout
    assert "1/74 at La Partage" in finished.stdout


def test_the_estimate_follows_its_seed(quintara_json):
    args = ("compare", *RUN, "--la-partage", "--plans", "oscars-grind")
    first = quintara_json(*args, "--seed", "7")["plans"][0]
    assert quintara_json(*args, "--seed", "7")["plans"][0] == first
    other = quintara_json(*args, "--seed", "8")["plans"][0]
    assert other["success_probability"] != first["success_probability"]
    # The same whichever plans are compared with it.
    together = quintara_json("compare", *RUN, "--la-partage", "--seed", "7")["plans"]
    alike = next(row for row in together if row["plan"] == "oscars-grind")
    assert {**alike, "best": None} == {**first, "best": None}


@pytest.mark.parametrize(
    "args, message",
    [
        (["--plans", "flat,roulette"], "'roulette' is not a plan; the plans are flat, martingale"),
        (["--plans", "flat,flat"], "'flat' is given twice"),
        (["--plans", "flat,"], "has an empty entry"),
        (["--base-unit", "0.004"], "rounds to a stake of no cents"),
        (["--balance", "2e9"], "is above 1e+09"),
    ],
)
def test_refusals_name_the_option(quintara, args, message):
    finished = quintara("compare", *args)
    assert finished.returncode == 2
    assert message in finished.stderr
    assert "usage: quintara compare" in finished.stderr


def test_the_chart_is_written_and_named(quintara_json, tmp_path):
    pytest.importorskip("matplotlib")
    chart = tmp_path / "plans"
    data = quintara_json("compare", *RUN, "--table-max", "20", "--plot", str(chart))
    written = tmp_path / "plans.png"
    assert data["files"] == {"plot": str(written)}
    assert written.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_no_plan_reaching_the_goal_marks_none(quintara_json):
    # A first stake above the table's maximum ends every run at once.
    data = quintara_json("compare", *RUN, "--table-max", "0.5")
    assert data["best_plan"] is None
    assert not any(row["best"] for row in data["plans"])
    assert all(math.isclose(row["end_reasons"]["table_max"], 1.0) for row in data["plans"])
