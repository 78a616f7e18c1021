"""The simulated table's lines on the terminal, one per spin as it is settled."""

from __future__ import annotations

import sys
from typing import Mapping, Optional, TextIO

from .wheel import colour_of


def money(cents: int) -> str:
    return f"{cents / 100:.2f}"


class SpinReporter:
    """Writes what happens at the table: each spin's result, stake, payout and balance.

    The stream is looked up at each line (stdout by default), so a redirected or captured
    `sys.stdout` receives the lines too.
    """

    def __init__(self, out: Optional[TextIO] = None) -> None:
        self._out = out

    @property
    def out(self) -> TextIO:
        return sys.stdout if self._out is None else self._out

    def line(self, text: str) -> None:
        print(text, file=self.out, flush=True)

    def spin(
        self,
        number: int,
        result: int,
        stakes: Mapping[str, int],
        paid: int,
        balance: Optional[int],
        la_partage: bool,
    ) -> None:
        colour = colour_of(result)
        text = f"spin {number:4d}  result {result:2d} {colour:<5}"
        placed = {side: cents for side, cents in stakes.items() if cents}
        if placed:
            staked = ", ".join(f"{money(cents)} on {side}" for side, cents in placed.items())
            text += f"  stake {staked:<16}"
            if paid and result == 0 and la_partage:
                text += f"  half back {money(paid):>8}"
            elif paid:
                text += f"  won {money(paid):>14}"
            else:
                text += f"  lost {'':>13}"
        else:
            text += f"  {'no stake':<22}{'':>21}"
        if balance is not None:
            text += f"  balance {money(balance):>9}"
        self.line(text.rstrip())
