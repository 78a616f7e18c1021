"""Amounts as the text output prints them: to the cent while cents mean something, and
in powers of ten beyond, where a double no longer holds the cents anyway."""

from __future__ import annotations

# From here on an amount is printed with six significant digits instead of its cents.
LARGE = 1e12


def amount(value: float, places: int = 2, sign: bool = False, width: int = 0) -> str:
    """`value` with `places` decimals, or six significant digits when it is large;
    `sign` always shows + or -, `width` right-aligns."""
    plus = "+" if sign else ""
    text = f"{value:{plus}.{places}f}" if abs(value) < LARGE else f"{value:{plus}.6g}"
    return f"{text:>{width}}"
