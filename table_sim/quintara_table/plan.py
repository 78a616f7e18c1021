"""The Quintara plan as the stand-in host follows it, to explain a run and to check it.

The host never asks the engine where its plan stands. It follows the plan itself from
the results the engine reads, with its own copy of the stake table and rules, so that
each spin can be printed with the counts and the stake the plan gives, and so that a
stake the engine places can be compared with the stake the plan asks for.
"""

from __future__ import annotations

from collections.abc import Sequence

from .wheel import colour_of

# Base units to stake at (line, column): red results booked, black results booked.
STAKE_TABLE: tuple[tuple[int, ...], ...] = (
    (0, 1, 2, 3, 4, 4, 3, 2, 1, 1, 0),
    (1, 0, 1, 3, 4, 4, 4, 3, 2, 1, 0),
    (2, 1, 0, 2, 3, 4, 5, 4, 3, 2, 0),
    (3, 3, 2, 0, 2, 4, 5, 6, 5, 3, 1),
    (4, 4, 3, 2, 0, 2, 5, 7, 7, 5, 2),
    (4, 4, 4, 4, 2, 0, 3, 7, 9, 8, 4),
    (3, 4, 5, 5, 5, 3, 0, 5, 9, 11, 8),
    (2, 3, 4, 6, 7, 7, 5, 0, 8, 15, 15),
    (1, 2, 3, 5, 7, 9, 9, 8, 0, 15, 30),
    (1, 1, 2, 3, 5, 8, 11, 15, 15, 0, 61),
    (0, 0, 0, 1, 2, 4, 8, 15, 30, 61, 0),
)

# One side past this count ends the plan.
LAST_COUNT = 10


def round_cents(amount: float) -> float:
    """Two-decimal rounding in double arithmetic, a tie going to the even cent."""
    return round(amount * 100) / 100


class PlanFollower:
    """The plan's position, covered colour and stake, moved by each result read.

    `line` counts the red results booked and `column` the black ones; a zero counts
    against the covered colour and is ignored while the counts are level.
    """

    def __init__(self, base_unit: float) -> None:
        self.base_unit = float(base_unit)
        self.line = 0
        self.column = 0

    def start(self, results_latest_first: Sequence[int]) -> list[int]:
        """Takes the start position from the first non-zero result; returns the results
        the start used, latest first, ending with that one."""
        used: list[int] = []
        for result in results_latest_first:
            used.append(result)
            colour = colour_of(result)
            if colour == "red":
                self.line = 1
                return used
            if colour == "black":
                self.column = 1
                return used
        return used

    @property
    def started(self) -> bool:
        return self.line + self.column > 0

    @property
    def covered(self) -> str | None:
        """The colour the stake goes on, or None while the counts are level."""
        if self.line > self.column:
            return "red"
        if self.column > self.line:
            return "black"
        return None

    @property
    def exhausted(self) -> bool:
        return self.line > LAST_COUNT or self.column > LAST_COUNT

    @property
    def stake_units(self) -> int:
        return STAKE_TABLE[self.line][self.column]

    @property
    def stake(self) -> float:
        """The stake for the current position, as the engine rounds it."""
        return round_cents(self.stake_units * self.base_unit)

    def book(self, result: int) -> str:
        """Moves the plan by one result: 'win', 'loss' or 'ignored' (a zero at a level
        position)."""
        colour = colour_of(result)
        covered = self.covered or (colour if colour != "zero" else None)
        if covered is None:
            return "ignored"
        won = colour == covered
        if (covered == "red") == won:
            self.line += 1
        else:
            self.column += 1
        return "win" if won else "loss"
