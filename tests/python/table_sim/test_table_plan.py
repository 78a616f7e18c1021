"""The stand-in's own copy of the plan, which explains and checks the engine's runs."""

from __future__ import annotations

import pytest

from quintara_table.plan import STAKE_TABLE, PlanFollower


def test_the_stake_table_is_the_engines():
    odds = pytest.importorskip("quintara_cli._odds")
    assert [list(row) for row in STAKE_TABLE] == odds.stake_table()


def follow(start, results, base_unit=1.0):
    plan = PlanFollower(base_unit)
    plan.start(start)
    bookings = [plan.book(result) for result in results]
    return plan, bookings


@pytest.mark.parametrize(
    "start, results, position, bookings, covered, stake",
    [
        ([0, 0, 5], [], (1, 0), [], "red", 1.0),
        ([17], [], (0, 1), [], "black", 1.0),
        ([14], [17, 0], (1, 1), ["loss", "ignored"], None, 0.0),
        ([14], [17, 17], (1, 2), ["loss", "win"], "black", 1.0),
        ([14], [3, 5, 17, 0], (3, 2), ["win", "win", "loss", "loss"], "red", 2.0),
        ([14], [1] * 10, (11, 0), ["win"] * 10, "red", None),
    ],
    ids=[
        "zeros-then-red",
        "black",
        "level-zero-ignored",
        "level-black",
        "zero-counts-against",
        "line-eleven",
    ],
)
def test_the_plan_moves_by_the_results_it_reads(start, results, position, bookings, covered, stake):
    plan, booked = follow(start, results)
    assert (plan.line, plan.column) == position and booked == bookings
    assert plan.covered == covered
    assert plan.exhausted == (stake is None)
    if stake is not None:
        assert plan.stake == stake


@pytest.mark.parametrize(
    "base_unit, position, stake", [(0.15, (9, 10), 9.15), (0.125, (1, 0), 0.12)]
)
def test_stakes_are_rounded_as_the_engine_rounds_them(base_unit, position, stake):
    plan = PlanFollower(base_unit)
    plan.line, plan.column = position
    assert plan.stake == stake
