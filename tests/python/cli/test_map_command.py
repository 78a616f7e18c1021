"""`quintara map`: the exact odds over base units and goals."""

import re

import pytest

GRID = ["--units", "0.5,1,2,5,30", "--goals", "10,20,40", "--balance", "100", "--max-loss", "100"]


def _cells(data):
    return {(cell["unit"], cell["goal"]): cell for cell in data["cells"]}


@pytest.mark.parametrize("table", [[], ["--table-max", "8", "--la-partage"]])
def test_every_cell_is_its_exact_odds(quintara_json, odds_module, table):
    data = quintara_json("map", *GRID, *table)
    table_max = 8 if table else None
    assert data["units"] == [0.5, 1, 2, 5, 30] and data["goals"] == [10, 20, 40]
    assert len(data["cells"]) == 15
    for (unit, goal), cell in _cells(data).items():
        assert cell["eligible"] == odds_module.is_eligible(unit, 100, goal, 100)
        if cell["eligible"]:
            exact = odds_module.exact_odds(unit, 100, goal, 100, table_max, bool(table))
            assert cell["exact_probability"] == exact["success_probability"]
            # The map sums the expected balance without the distribution: the same to
            # the last bits.
            expected = exact["expected_final_balance"] - 100
            assert cell["expected_result"] == pytest.approx(expected, rel=1e-12, abs=1e-12)
        else:
            assert cell["exact_probability"] is None and cell["expected_result"] is None
    # 30 is above the goals 10 and 20.
    assert not _cells(data)[(30, 10)]["eligible"] and _cells(data)[(30, 40)]["eligible"]


def test_the_best_unit_per_goal_is_marked(quintara_json, quintara):
    data = quintara_json("map", *GRID)
    cells = _cells(data)
    for best in data["best_per_goal"]:
        goal = best["goal"]
        column = [cells[(unit, goal)] for unit in data["units"] if cells[(unit, goal)]["eligible"]]
        top = max(cell["exact_probability"] for cell in column)
        first = next(cell for cell in column if cell["exact_probability"] == top)
        assert best["unit"] == first["unit"] and best["exact_probability"] == top
        assert [cell["unit"] for cell in column if cell["best_for_goal"]] == [first["unit"]]
    # At the simulator's table 5 is best for 10, and 2 for 20 and 40.
    assert [best["unit"] for best in data["best_per_goal"]] == [5, 2, 2]
    text = quintara("map", *GRID).stdout
    assert "ineligible" in text
    marked = re.compile(r"\d %\s+[-+]\d+\.\d\d \*")
    assert len(marked.findall(text)) == 3
    line = next(line for line in text.splitlines() if line.strip().startswith("2 "))
    assert len(marked.findall(line)) == 2


def test_a_unit_the_table_refuses_is_never_best(quintara_json, quintara):
    # A maximum of 8 refuses a first stake of 30; at goal 40 it is eligible all the same.
    data = quintara_json("map", *GRID, "--table-max", "8")
    cell = _cells(data)[(30, 40)]
    assert cell["eligible"] and not cell["first_stake_taken"] and not cell["best_for_goal"]
    assert cell["exact_probability"] == 0.0
    assert "above table max" in quintara("map", *GRID, "--table-max", "8").stdout
    data = quintara_json("map", "--units", "10,20", "--goals", "20", "--table-max", "8")
    (best,) = data["best_per_goal"]
    assert best["goal"] == 20 and best["unit"] is None and best["exact_probability"] is None
    assert "within the table maximum" in best["reason"]


def test_a_cell_without_a_chance_is_never_best(quintara_json, quintara):
    # A stake of 0.001 rounds to nothing: no run can reach the goal.
    args = ["map", "--units", "0.001", "--goals", "10", "100", "50"]
    data = quintara_json(*args)
    (cell,) = data["cells"]
    assert cell["eligible"] and cell["exact_probability"] == 0.0
    assert not cell["best_for_goal"]
    (best,) = data["best_per_goal"]
    assert best["unit"] is None and best["reason"].startswith(
        "no unit reaches the goal at this table"
    )
    text = quintara(*args).stdout
    assert not re.search(r"%\s+[-+]\d+\.\d\d \*", text)
    assert "goal 10: no unit reaches the goal at this table" in text


def test_duplicates_are_merged(quintara_json, quintara):
    data = quintara_json("map", "--units", "1,2,1.0", "--goals", "20,20")
    assert data["units"] == [1, 2] and data["goals"] == [20]
    assert data["merged_duplicates"] == {"units": [1], "goals": [20]}
    assert "duplicates were merged" in quintara("map", "--units", "1,1").stdout


def test_heatmap_is_a_png(quintara, tmp_path):
    pytest.importorskip("matplotlib")
    path = tmp_path / "map.png"
    finished = quintara("map", *GRID, "--table-max", "8", "--la-partage", "--plot", str(path))
    assert finished.returncode == 0, finished.stderr
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert f"heatmap drawn in {path}" in finished.stdout
