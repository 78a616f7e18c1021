"""A single-zero roulette wheel and the colours of its numbers."""

from __future__ import annotations

import random

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
BLACK = frozenset({2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35})
POCKETS = 37


def colour_of(number: int) -> str:
    """'red', 'black' or 'zero' for a winning number from 0 to 36."""
    if number in RED:
        return "red"
    if number in BLACK:
        return "black"
    if number == 0:
        return "zero"
    raise ValueError(f"{number!r} is not a number of a single-zero wheel")


class Wheel:
    """Draws winning numbers 0 to 36, each equally likely, from its own random stream.

    A seed makes the whole sequence of results repeatable; without one the stream is
    seeded from the operating system, and `seed` tells which seed was drawn so that the
    run can be played again.
    """

    def __init__(self, seed: int | None = None) -> None:
        self.seed = random.SystemRandom().randrange(2**32) if seed is None else seed
        self._random = random.Random(self.seed)

    def spin(self) -> int:
        return self._random.randrange(POCKETS)
