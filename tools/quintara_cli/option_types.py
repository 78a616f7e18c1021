"""Option types shared by the subcommands: amounts, counts and lists.

Each parser raises `argparse.ArgumentTypeError`, so argparse names the option at
fault and ends with exit status 2.

An amount has one grammar wherever it is typed (the command, the page, the page's
server): ASCII digits with at most one decimal point, an optional sign, and an optional
exponent such as `1e15`, with spaces only around it. Python's `float` would also read
`1_0`, digits of other scripts and `inf`; a browser's `parseFloat` would read `100_0` as
100. Refusing all of these means every reader of a value reads the same number.
"""

from __future__ import annotations

import argparse
import math
import re
from typing import Callable

# The most entries a list option takes: each entry multiplies the work of a command.
MAX_LIST = 100
# The largest amount taken: every figure derived from amounts up to this (goal lines, 42
# stakes of 61 units, expected values) stays a finite number in doubles.
MAX_AMOUNT = 1e300


AMOUNT_GRAMMAR = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
# The spaces an amount may stand between, and nothing else.
_AROUND = " \t\r\n"


def amount_value(text: str) -> float:
    """The number `text` writes in the grammar of an amount; ValueError for any other."""
    if AMOUNT_GRAMMAR.fullmatch(text.strip(_AROUND)) is None:
        raise ValueError(f"{text!r} is not a number")
    return float(text.strip(_AROUND))


def _finite(text: str) -> float:
    try:
        value = amount_value(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    if abs(value) > MAX_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text!r} is beyond {MAX_AMOUNT:g}")
    return value


def _bounded(test: Callable[[float], bool], what: str) -> Callable[[str], float]:
    def parse(text: str) -> float:
        value = _finite(text)
        if not test(value):
            raise argparse.ArgumentTypeError(f"{text!r} is not {what}")
        return value

    parse.__name__ = what
    return parse


positive = _bounded(lambda value: value > 0, "above 0")
not_negative = _bounded(lambda value: value >= 0, "0 or more")


def _list_of(item: Callable[[str], float], what: str) -> Callable[[str], list[float]]:
    def parse(text: str) -> list[float]:
        items = [entry.strip() for entry in text.split(",")]
        if all(entry == "" for entry in items):
            raise argparse.ArgumentTypeError(f"the list of {what} is empty")
        if any(entry == "" for entry in items):
            raise argparse.ArgumentTypeError(f"{text!r} has an empty entry")
        if len(items) > MAX_LIST:
            raise argparse.ArgumentTypeError(
                f"{len(items)} {what} are more than the {MAX_LIST} a list may hold"
            )
        return [item(entry) for entry in items]

    parse.__name__ = f"list of {what}"
    return parse


unit_list = _list_of(positive, "units")
unit_list.__doc__ = "Comma-separated base units, each above 0, in the order they are tried."
goal_list = _list_of(not_negative, "goals")
goal_list.__doc__ = "Comma-separated goals, each 0 or more."


def distinct(values: list[float]) -> tuple[list[float], list[float]]:
    """The values once each, by value and in first-seen order, and those given more than once."""
    seen: list[float] = []
    repeated: list[float] = []
    for value in values:
        if value in seen:
            if value not in repeated:
                repeated.append(value)
        else:
            seen.append(value)
    return seen, repeated


def count(text: str) -> int:
    """A whole number, 0 or more."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not 0 or more")
    return value


def count_between(low: int, high: int) -> Callable[[str], int]:
    """A whole number from `low` to `high`."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{text!r} is not between {low} and {high}")
        return value

    parse.__name__ = f"count from {low} to {high}"
    return parse


def count_up_to(limit: int) -> Callable[[str], int]:
    """A whole number from 0 to `limit`."""

    def parse(text: str) -> int:
        value = count(text)
        if value > limit:
            raise argparse.ArgumentTypeError(f"{text!r} is above the largest allowed, {limit}")
        return value

    parse.__name__ = f"count up to {limit}"
    return parse


def at_most(parse: Callable[[str], float], high: float) -> Callable[[str], float]:
    """`parse`, refusing a value above `high`."""

    def bounded(text: str) -> float:
        value = parse(text)
        if value > high:
            raise argparse.ArgumentTypeError(f"{text!r} is above {high:g}")
        return value

    bounded.__name__ = parse.__name__
    return bounded
