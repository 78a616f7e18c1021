"""The analysis subcommands: `odds`, `best-unit` and `table`."""

import math

import pytest

RUN = ["--base-unit", "1", "--balance", "100", "--goal", "20", "--max-loss", "100"]


def test_odds_reports_the_exact_figures_beside_the_estimate(quintara_json, odds_module):
    data = quintara_json("odds", *RUN, "--seed", "7")
    assert data["exact_probability"] == odds_module.exact_probability(1, 100, 20, 100)
    assert 0.68 < data["exact_probability"] < 0.71
    total = sum(row["probability"] for row in data["distribution"])
    assert math.isclose(total, 1.0, abs_tol=1e-12)
    reached = sum(row["probability"] for row in data["distribution"] if row["reaches_goal"])
    assert math.isclose(reached, data["exact_probability"], abs_tol=1e-12)
    assert all(row["reaches_goal"] == (row["balance"] >= 120) for row in data["distribution"])
    mean = sum(row["balance"] * row["probability"] for row in data["distribution"])
    assert math.isclose(data["expected_result"], mean - 100, abs_tol=1e-9)
    assert math.isclose(
        data["expected_result_per_staked"], data["expected_result"] / data["expected_staked"]
    )
    estimate = data["estimate"]
    assert estimate["runs"] == 10000
    low, high = estimate["interval_95"]
    assert low < estimate["probability"] < high
    # Same seed, same count: the estimate is the engine's own count of simulated runs.
    assert odds_module.monte_carlo_successes(1, 100, 20, 100, 10000, 7) == estimate["successes"]


@pytest.mark.parametrize(
    "args, probability, balances",
    [
        # Goal 0: nothing is staked and every run has reached its goal.
        (["--goal", "0"], 1.0, [100.0]),
        # A loss limit below the first stake: no stake is placed.
        (["--max-loss", "0.5"], 0.0, [100.0]),
    ],
)
def test_odds_at_the_edges(quintara_json, args, probability, balances):
    data = quintara_json("odds", "--base-unit", "1", "--balance", "100", *args, "--runs", "100")
    assert data["exact_probability"] == probability
    assert [row["balance"] for row in data["distribution"]] == balances
    assert data["estimate"]["successes"] == 100 * probability
    assert data["expected_result_per_staked"] is None


def test_odds_text_names_every_figure(quintara):
    finished = quintara("odds", *RUN, "--seed", "1")
    assert finished.returncode == 0, finished.stderr
    for text in [
        "exact probability of reaching the goal    69.5547 %",
        "estimate from 10000 simulated runs",
        "95% interval",
        "expected result of one run",
        "staked",
        "final balance   probability",
        "goal",
    ]:
        assert text in finished.stdout


def test_odds_without_an_estimate_says_so(quintara):
    finished = quintara("odds", *RUN, "--runs", "0")
    assert finished.returncode == 0, finished.stderr
    assert "estimate from simulated runs" in finished.stdout
    assert "--runs 0 asks for none" in finished.stdout
    assert "95% interval" not in finished.stdout


def test_odds_at_a_table_that_refuses_uncovered_stakes(quintara, quintara_json):
    deep = ["10", "100", "200", "1000", "--table-max", "500", "--runs", "0"]
    anything = quintara_json("odds", *deep)
    covered = quintara_json("odds", *deep, "--covered-only")
    # At the simulator's rules a loss limit above the balance takes runs below zero; a
    # table that refuses what the balance does not cover ends them at their balance.
    assert anything["distribution"][0]["balance"] < -250
    assert covered["distribution"][0]["balance"] >= 0
    assert covered["table"]["covered_only"] and "covered_only" not in anything["table"]
    assert covered["end_reasons"]["uncovered"] > 0.3
    assert anything["end_reasons"]["uncovered"] == 0.0
    assert math.isclose(sum(covered["end_reasons"].values()), 1.0, abs_tol=1e-12)
    text = quintara("odds", *deep, "--covered-only")
    assert text.returncode == 0, text.stderr
    assert "refuses a stake above the balance" in text.stdout
    assert "stake refused (above the balance)" in text.stdout
    assert "this table refuses a stake the balance does not cover" in text.stderr
    assert "below zero" not in text.stderr
    # Within the balance the rule changes no figure.
    within = quintara_json("odds", *RUN, "--runs", "0", "--covered-only")
    plain = quintara_json("odds", *RUN, "--runs", "0")
    assert within["distribution"] == plain["distribution"]
    assert within["end_reasons"] == plain["end_reasons"]


def test_plots_are_png_files(quintara, tmp_path):
    pytest.importorskip("matplotlib")
    for args, name in [
        (["odds", *RUN, "--runs", "100"], "odds.png"),
        (["best-unit", "--units", "1,2", "--repeats", "0"], "units.png"),
    ]:
        path = tmp_path / name
        finished = quintara(*args, "--plot", str(path))
        assert finished.returncode == 0, finished.stderr
        assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_best_unit_ranks_by_exact_odds(quintara_json, odds_module):
    data = quintara_json(
        "best-unit",
        "--units",
        "0.1,0.2,0.5,1,2,5,30",
        "100",
        "20",
        "100",
        "--repeats",
        "4",
        "--seed",
        "11",
    )
    units = [row["unit"] for row in data["units"]]
    assert units == [0.1, 0.2, 0.5, 1, 2, 5, 30]
    # Units 1 and 2 lie within a point of each other: the exact search tells them apart.
    assert data["exact_best"]["unit"] == 2
    assert data["exact_best"]["probability"] == odds_module.exact_probability(2, 100, 20, 100)
    by_unit = {row["unit"]: row for row in data["units"]}
    assert by_unit[2]["exact_probability"] > by_unit[1]["exact_probability"]
    # 30 is above the goal of 20: not eligible, so no figures.
    assert by_unit[30] == {
        "unit": 30,
        "eligible": False,
        "first_stake_taken": True,
        "playable": False,
        "exact_probability": None,
        "expected_result": None,
        "estimate_picks": 0,
        "picked_as_fallback": False,
    }
    assert sum(row["estimate_picks"] for row in data["units"]) == 4
    assert data["estimate_misses"] == 4 - by_unit[2]["estimate_picks"]


def test_best_unit_repeats_are_the_engine_search(quintara_json, odds_module):
    data = quintara_json(
        "best-unit", "--units", "1,2", "100", "20", "100", "--repeats", "3", "--seed", "5"
    )
    picks = [0, 0]
    for seed in (5, 6, 7):
        index, _ = odds_module.monte_carlo_search([1, 2], 100, 20, 100, seed)
        picks[index] += 1
    assert [row["estimate_picks"] for row in data["units"]] == picks


def test_table_marks_the_positions_that_end_the_plan(quintara_json, quintara):
    data = quintara_json("table")
    rows = data["stake_table"]
    assert len(rows) == 11 and all(len(row) == 11 for row in rows)
    assert rows[9][10] == rows[10][9] == 61
    assert all(rows[i][j] == rows[j][i] for i in range(11) for j in range(11))
    ending = {(p["line"], p["column"]): p["ending_results"] for p in data["ending_positions"]}
    assert set(ending) == {(i, j) for i in range(11) for j in range(11) if 10 in (i, j)}
    assert ending[(10, 0)] == ["red"] and ending[(3, 10)] == ["black"]
    assert ending[(10, 10)] == ["red", "black"]
    text = quintara("table").stdout
    assert "  61*" in text and "   1 " in text


@pytest.mark.parametrize(
    "args, option",
    [
        (["odds", "--base-unit", "abc"], "--base-unit"),
        (["odds", "--base-unit", "-1"], "--base-unit"),
        (["odds", "--balance", "nan"], "--balance"),
        (["odds", "--goal", "-5"], "--goal"),
        (["odds", "--max-loss", "1e999"], "--max-loss"),
        (["odds", "--runs", "-3"], "--runs"),
        (["best-unit", "--units", ""], "--units"),
        (["best-unit", "--units", " , "], "--units"),
        (["best-unit", "--units", "1,-2"], "--units"),
        (["best-unit", "--units", "1,x"], "--units"),
        (["best-unit", "--repeats", "2.5"], "--repeats"),
        (["best-unit", "--seed", "-1"], "--seed"),
    ],
)
def test_bad_input_names_the_option(quintara, args, option):
    finished = quintara(*args)
    assert finished.returncode == 2
    assert f"argument {option}:" in finished.stderr
    assert "Traceback" not in finished.stderr


@pytest.mark.parametrize("command", ["odds", "best-unit", "map", "compare", "table"])
def test_every_subcommand_has_help(quintara, command):
    finished = quintara(command, "--help")
    assert finished.returncode == 0
    assert "--json" in finished.stdout
