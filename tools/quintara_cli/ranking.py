"""How `best-unit` and `map` choose a best unit among candidates: the first one that can
be played with the highest exact probability, and none when no candidate can win, so a
unit at 0 % is never called best."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import Any

NO_CHANCE = "no unit reaches the goal at this table"


def candidate(row: Mapping[str, Any]) -> tuple[bool, bool, float | None]:
    """A unit's row of the JSON output (`eligible`, `first_stake_taken`,
    `exact_probability`) as a candidate."""
    return (row["eligible"], row["first_stake_taken"], row["exact_probability"])


def best_index(candidates: Sequence[tuple[bool, bool, float | None]]) -> int | None:
    """The position of the best of (eligible, first stake taken, exact probability)
    candidates; ties go to the first."""
    best = None
    for index, (eligible, taken, probability) in enumerate(candidates):
        if not (eligible and taken) or probability is None:
            continue
        if best is None or probability > (candidates[best][2] or 0.0):
            best = index
    if best is None or not candidates[best][2]:
        return None
    return best


def no_best_reason(candidates: Sequence[tuple[bool, bool, float | None]]) -> str:
    """Why `best_index` found none."""
    if not any(eligible for eligible, _, _ in candidates):
        return (
            "no unit is eligible: a unit must be at most the goal, the balance and the loss limit"
        )
    if not any(eligible and taken for eligible, taken, _ in candidates):
        return "no eligible unit has a first stake within the table maximum"
    return f"{NO_CHANCE}: every unit that can be played has an exact probability of 0"
