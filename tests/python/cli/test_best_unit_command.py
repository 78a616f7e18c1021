"""`quintara best-unit`: the exact best unit at a table, never one that cannot be played."""

import pytest


def test_no_eligible_unit_gives_no_exact_best(quintara_json, quintara):
    # 1000 is above the balance, the goal and the loss limit: nothing may be recommended.
    data = quintara_json("best-unit", "--units", "1000", "--balance", "100", "--repeats", "2")
    assert data["exact_best"] is None
    assert data["units"][0]["eligible"] is False
    assert data["units"][0]["exact_probability"] is None
    assert data["estimate_misses"] is None
    text = quintara("best-unit", "--units", "1000", "--balance", "100", "--repeats", "2").stdout
    assert "<- exact best" not in text
    assert "no unit is eligible" in text


def test_duplicate_units_are_one_unit(quintara_json, quintara):
    data = quintara_json("best-unit", "--units", "1,1,1", "--repeats", "3", "--seed", "1")
    assert [row["unit"] for row in data["units"]] == [1]
    assert data["merged_duplicates"] == [1]
    assert data["estimate_misses"] == 0
    assert data["units"][0]["estimate_picks"] == 3
    # Duplicates are compared by value: 1 and 1.0 are one unit.
    data = quintara_json("best-unit", "--units", "2,1.0,2.0,1", "--repeats", "0")
    assert [row["unit"] for row in data["units"]] == [2, 1]
    text = quintara("best-unit", "--units", "1,1,1", "--repeats", "3", "--seed", "1").stdout
    assert "duplicates were merged" in text
    assert "in 0 of 3 repeats" in text


def test_repeats_are_bounded(quintara):
    finished = quintara("best-unit", "--repeats", "10001")
    assert finished.returncode == 2
    assert "argument --repeats:" in finished.stderr.splitlines()[-1]
    assert "Traceback" not in finished.stderr


@pytest.mark.parametrize(
    "table, best",
    [
        # 2.5 is best at the simulator's table, 2 at a maximum of 20, 1 with La Partage
        # and a maximum of 8, where 2.5 never plays.
        ([], 2.5),
        (["--table-max", "20"], 2),
        (["--table-max", "8", "--la-partage"], 1),
    ],
)
def test_units_are_ranked_at_the_table(quintara_json, odds_module, table, best):
    data = quintara_json(
        "best-unit", "--units", "2.5,1,2", "100", "20", "100", *table, "--repeats", "0"
    )
    table_max = float(table[1]) if table else None
    la_partage = "--la-partage" in table
    assert data["exact_best"]["unit"] == best
    for row in data["units"]:
        assert row["exact_probability"] == odds_module.exact_probability(
            row["unit"], 100, 20, 100, table_max, la_partage
        )
    assert data["table"] == {"table_max": table_max, "la_partage": la_partage}


@pytest.mark.parametrize(("units", "best"), [("2,3", 2), ("3,2", 3)])
def test_of_units_tied_at_the_top_the_first_listed_wins(quintara_json, units, best):
    data = quintara_json("best-unit", "--units", units, "100", "10", "5", "--repeats", "0")
    first, second = (row["exact_probability"] for row in data["units"])
    assert first == second
    assert data["exact_best"]["unit"] == best and data["exact_best"]["index"] == 0


def test_a_unit_whose_first_stake_the_table_refuses_is_never_recommended(quintara_json, quintara):
    data = quintara_json("best-unit", "--units", "10,20", "--table-max", "8", "--repeats", "1")
    assert data["exact_best"] is None
    assert [row["playable"] for row in data["units"]] == [False, False]
    assert "within the table maximum" in data["no_exact_best"]
    text = quintara("best-unit", "--units", "10,20", "--table-max", "8", "--repeats", "0").stdout
    assert "above max" in text and "<- exact best" not in text


NO_CHANCE = "no unit reaches the goal at this table"


@pytest.mark.parametrize("units", ["0.1,0.2", "500,0.1,0.2"])
def test_a_unit_without_a_chance_is_never_best(quintara_json, quintara, units):
    # 0.1 and 0.2 cannot gain 20 in one run; 500 is above the goal.
    args = ["best-unit", "--units", units, "100", "20", "100", "--repeats", "2", "--seed", "4"]
    data = quintara_json(*args)
    assert data["exact_best"] is None and data["estimate_misses"] is None
    assert data["no_exact_best"].startswith(NO_CHANCE)
    text = quintara(*args).stdout
    assert f"no exact best: {NO_CHANCE}" in text
    assert "exact best:" not in text.replace("no exact best:", "")


def test_the_searchs_fallback_to_an_ineligible_unit_is_labelled(quintara_json, quintara):
    # With no eligible unit above 0 %, the engine's search answers its first candidate,
    # 500, although it is not eligible.
    args = ["best-unit", "--units", "500,0.1,0.2", "100", "20", "100", "--repeats", "2"]
    data = quintara_json(*args)
    assert data["units"][0]["estimate_picks"] == 2
    assert [row["picked_as_fallback"] for row in data["units"]] == [True, False, False]
    (row,) = [
        line for line in quintara(*args).stdout.splitlines() if line.strip().startswith("500 ")
    ]
    assert row.endswith("<- the search's fallback, not eligible")


def test_an_eligible_pick_is_no_fallback(quintara_json):
    data = quintara_json("best-unit", "--units", "1,2", "100", "20", "100", "--repeats", "2")
    assert [row["picked_as_fallback"] for row in data["units"]] == [False, False]


def test_a_chart_without_a_best_unit(quintara, tmp_path):
    pytest.importorskip("matplotlib")
    path = tmp_path / "none.png"
    finished = quintara("best-unit", "--units", "1000", "--repeats", "0", "--plot", str(path))
    assert finished.returncode == 0, finished.stderr
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
