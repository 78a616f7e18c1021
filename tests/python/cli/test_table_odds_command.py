"""`quintara odds` at a table, and the `_odds` functions it and `quintara play` rely on."""

import math

import pytest

from quintara_cli import odds_cmd as odds_command

RUN = ["--base-unit", "1", "--balance", "100", "--goal", "20", "--max-loss", "100"]
END_REASONS = {"goal", "loss_limit", "table_max", "plan_end", "uncovered"}
OUTCOMES = {"Won", "Lost", "Tied", "Table Limit"}


@pytest.mark.parametrize(
    "table, percent",
    [
        # The simulator's rules, La Partage, a maximum of 20, and both with a maximum of 8.
        ([], "69.5547"),
        (["--la-partage"], "73.0623"),
        (["--table-max", "20"], "42.9883"),
        (["--la-partage", "--table-max", "8"], "18.5741"),
    ],
)
def test_the_table_moves_the_exact_probability(quintara, table, percent):
    finished = quintara("odds", *RUN, *table, "--runs", "0")
    assert finished.returncode == 0, finished.stderr
    assert f"exact probability of reaching the goal    {percent} %" in finished.stdout


def test_odds_at_a_table_reports_the_table_beside_the_simulators_rules(quintara_json, odds_module):
    data = quintara_json("odds", *RUN, "--table-max", "8", "--la-partage", "--seed", "3")
    exact = odds_module.exact_odds(1, 100, 20, 100, table_max=8, la_partage=True)
    assert data["table"] == {"table_max": 8, "la_partage": True}
    assert data["exact_probability"] == exact["success_probability"]
    simulator = odds_module.exact_probability(1, 100, 20, 100)
    assert data["exact_probability_simulator_rules"] == simulator
    assert data["end_reasons"] == exact["end_reasons"]
    assert data["outcomes"] == exact["outcomes"]
    assert data["expected_result"] == exact["expected_final_balance"] - 100
    assert [(row["balance"], row["probability"]) for row in data["distribution"]] == [
        tuple(pair) for pair in exact["distribution"]
    ]
    # The estimate is the engine's own, at the simulator's table.
    assert data["estimate"]["rules"] == "simulator"
    assert data["estimate"]["successes"] == odds_module.monte_carlo_successes(
        1, 100, 20, 100, 10000, 3
    )
    assert data["end_reasons"]["table_max"] > 0.8
    assert data["outcomes"]["Table Limit"] > 0.03


def test_odds_text_shows_the_table_and_how_runs_end(quintara):
    finished = quintara("odds", *RUN, "--table-max", "20", "--runs", "100", "--seed", "1")
    assert finished.returncode == 0, finished.stderr
    for text in [
        "at a table with a maximum stake of 20",
        "exact probability of reaching the goal    42.9883 %",
        "the same at the simulator's table       69.5547 %",
        "simulator's rules",
        "how a run ends",
        "table maximum (next stake above it)     47.2436 %",
        "outcome text of the run's close",
        "Table Limit",
    ]:
        assert text in finished.stdout
    plain = quintara("odds", *RUN, "--runs", "0").stdout
    assert "at the simulator's table (no maximum stake, no La Partage)" in plain
    assert "the same at the simulator's table" not in plain


def test_plot_draws_the_distribution_at_the_table(quintara, tmp_path):
    pytest.importorskip("matplotlib")
    path = tmp_path / "table.png"
    finished = quintara(
        "odds", *RUN, "--table-max", "8", "--la-partage", "--runs", "0", "--plot", str(path)
    )
    assert finished.returncode == 0, finished.stderr
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize(
    "table",
    [
        {},
        {"la_partage": True},
        {"table_max": 20},
        {"table_max": 0.5, "la_partage": True},
        {"table_max": 2, "covered_only": True},
    ],
)
def test_exact_odds_keys_for_every_table(odds_module, table):
    exact = odds_module.exact_odds(0.15, 100, 2, 6, **table)
    assert set(exact) == {
        "success_probability",
        "distribution",
        "expected_final_balance",
        "expected_spins",
        "expected_staked",
        "end_reasons",
        "outcomes",
    }
    assert set(exact["end_reasons"]) == END_REASONS
    assert set(exact["outcomes"]) == OUTCOMES
    assert math.isclose(sum(exact["end_reasons"].values()), 1.0, abs_tol=1e-12)
    assert math.isclose(sum(exact["outcomes"].values()), 1.0, abs_tol=1e-12)
    assert exact["success_probability"] == odds_module.exact_probability(0.15, 100, 2, 6, **table)
    if "table_max" not in table:
        assert exact["end_reasons"]["table_max"] == exact["outcomes"]["Table Limit"] == 0.0
    if "covered_only" not in table:
        assert exact["end_reasons"]["uncovered"] == 0.0


def test_no_table_is_the_simulators_table(odds_module):
    plain = odds_module.exact_odds(1, 100, 20, 100)
    assert odds_module.exact_odds(1, 100, 20, 100, None, False) == plain
    assert odds_module.exact_odds(1, 100, 20, 100, table_max=None, la_partage=False) == plain
    # A maximum no stake reaches changes which clause is asked, never a figure.
    assert odds_module.exact_odds(1, 100, 20, 100, table_max=1e9) == plain


def test_a_bad_table_is_a_type_error(odds_module):
    with pytest.raises(TypeError):
        odds_module.exact_odds(1, 100, 20, 100, table_max="20")
    with pytest.raises(TypeError):
        odds_module.exact_probability(1, 100, 20, 100, None, la_partage="yes")


@pytest.mark.parametrize(
    "run, runs, seed",
    [
        ((1, 100, 20, 100), 200000, 7),
        ((0.15, 100, 2, 6), 150001, 3),
        ((1, 1e15, 20, 100), 70000, 5),
    ],
    ids=["state table", "cents not per unit", "literal"],
)
def test_progress_changes_no_count(odds_module, run, runs, seed):
    # Reporting draws nothing: a seeded count is the same with and without a progress bar.
    seen: list = []
    with_progress = odds_module.monte_carlo_successes(*run, runs, seed, seen.append)
    assert with_progress == odds_module.monte_carlo_successes(*run, runs, seed)
    assert seen == sorted(seen) and seen[-1] == runs and len(seen) >= 2


def test_the_runs_bound_is_the_cores(odds_module, quintara_here):
    from quintara_cli.main import build_parser

    assert odds_command.MAX_RUNS == odds_module.MAX_RUNS == 2**31 - 1
    args = build_parser().parse_args(["odds", "--runs", str(odds_module.MAX_RUNS)])
    assert args.runs == odds_module.MAX_RUNS
    status, _, err = quintara_here("odds", "--runs", str(odds_module.MAX_RUNS + 1))
    assert status == 2 and "argument --runs:" in err


def test_the_exact_search_ranks_at_the_table(odds_module):
    units = [2.5, 1, 2]
    at_table = odds_module.exact_probability(1, 100, 20, 100, table_max=8, la_partage=True)
    assert odds_module.exact_search(units, 100, 20, 100, table_max=8, la_partage=True) == (
        1,
        at_table,
    )
    assert odds_module.exact_search(units, 100, 20, 100)[0] == 0
    assert odds_module.first_stake_taken(8, 8) and not odds_module.first_stake_taken(8.01, 8)
    # One unit of 8.004 is staked as 8.00, which a maximum of 8 takes.
    assert odds_module.first_stake_taken(8.004, 8) and odds_module.first_stake_taken(1e9)
