"""The chips a table accepts, and how a stake is made of them."""

from __future__ import annotations

from collections.abc import Iterable
from decimal import Decimal

DEFAULT_CHIPS = (0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 100, 500)


def to_cents(amount: float) -> int:
    """An amount in whole cents; stakes and chips are two-decimal amounts."""
    return round(Decimal(repr(float(amount))) * 100)


class ChipSet:
    """The chip values of one table, and the greedy split of a stake into them.

    Amounts are handled in whole cents so that a stake such as 0.3, which is not exact in
    binary, splits into 0.2 + 0.1 and not into something a cent short.
    """

    def __init__(self, values: Iterable[float] = DEFAULT_CHIPS) -> None:
        cents = sorted({to_cents(value) for value in values}, reverse=True)
        if not cents:
            raise ValueError("a table needs at least one chip")
        if cents[-1] <= 0:
            raise ValueError("every chip must be worth more than 0")
        self._cents: tuple[int, ...] = tuple(cents)

    @property
    def values(self) -> tuple[float, ...]:
        """The chip values, largest first."""
        return tuple(cent / 100 for cent in self._cents)

    @property
    def smallest(self) -> float:
        return self._cents[-1] / 100

    def __contains__(self, value: object) -> bool:
        try:
            return to_cents(value) in self._cents  # type: ignore[arg-type]
        except (TypeError, ValueError, ArithmeticError):
            return False

    def splits(self, amount: float) -> bool:
        """Whether the greedy split makes `amount` exactly."""
        cents = to_cents(amount)
        return cents >= 0 and self.split_cents(cents)[1] == 0

    def split(self, stake: float) -> dict[float, int]:
        """{chip value: count}, largest chip first, taking as many of each as fit.

        A stake of 0 needs no chip and gives an empty mapping. A stake that the chips
        cannot make exactly is refused, as a real table would not take it.
        """
        cents = to_cents(stake)
        if cents < 0:
            raise ValueError(f"a stake cannot be negative, got {stake!r}")
        counts, rest = self.split_cents(cents)
        if rest:
            raise ValueError(
                f"a stake of {stake!r} cannot be made of the chips {list(self.values)}"
            )
        return {cent / 100: count for cent, count in counts}

    def split_cents(self, cents: int) -> tuple[tuple[tuple[int, int], ...], int]:
        counts = []
        for chip in self._cents:
            count, cents = divmod(cents, chip)
            if count:
                counts.append((chip, count))
        return tuple(counts), cents
