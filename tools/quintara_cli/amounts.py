"""Option types shared by the analysis subcommands: amounts, counts, lists and the table.

Each parser raises `argparse.ArgumentTypeError`, so argparse names the option at
fault and ends with exit status 2.
"""

from __future__ import annotations

import argparse
import math
from typing import Callable, List, Optional, Tuple

# The most entries a list option takes: each entry multiplies the work of a command.
MAX_LIST = 100
# The largest amount taken: every figure derived from amounts up to this (goal lines, 42
# stakes of 61 units, expected values) stays a finite number in doubles.
MAX_AMOUNT = 1e300


def _finite(text: str) -> float:
    try:
        value = float(text)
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


def _list_of(item: Callable[[str], float], what: str) -> Callable[[str], List[float]]:
    def parse(text: str) -> List[float]:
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


def distinct(values: List[float]) -> Tuple[List[float], List[float]]:
    """The values once each, by value and in first-seen order, and those given more than once."""
    seen: List[float] = []
    repeated: List[float] = []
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


def count_up_to(limit: int) -> Callable[[str], int]:
    """A whole number from 0 to `limit`."""

    def parse(text: str) -> int:
        value = count(text)
        if value > limit:
            raise argparse.ArgumentTypeError(f"{text!r} is above the largest allowed, {limit}")
        return value

    parse.__name__ = f"count up to {limit}"
    return parse


def seed(text: str) -> int:
    """A generator seed, 0 to 2**64 - 1."""
    value = count(text)
    if value >= 2**64:
        raise argparse.ArgumentTypeError(f"{text!r} is above 2**64 - 1")
    return value


def add_run_options(parser: argparse.ArgumentParser, goal: bool = True) -> None:
    """The run parameters that every analysis shares, besides the unit (and, for a map
    over goals, the goal)."""
    parser.add_argument(
        "--balance", type=positive, default=100.0, help="the opening balance (default: %(default)g)"
    )
    if goal:
        parser.add_argument(
            "--goal", type=not_negative, default=20.0, help="the profit goal (default: %(default)g)"
        )
    parser.add_argument(
        "--max-loss",
        type=not_negative,
        default=100.0,
        help="the loss limit (default: %(default)g)",
    )


def add_table_options(parser: argparse.ArgumentParser) -> None:
    """The table the run is played at; without them, the simulator's table."""
    parser.add_argument(
        "--table-max",
        type=positive,
        default=None,
        metavar="AMOUNT",
        help="the table's maximum stake: the run stops before a larger one (default: none)",
    )
    parser.add_argument(
        "--la-partage",
        action="store_true",
        help="a La Partage table: a zero gives half of the stake on it back",
    )


def table_text(table_max: Optional[float], la_partage: bool) -> str:
    """How the text output names the table."""
    if table_max is None and not la_partage:
        return "the simulator's table (no maximum stake, no La Partage)"
    kind = "a La Partage table" if la_partage else "a table"
    if table_max is None:
        limit = "without a maximum stake"
    else:
        limit = f"with a maximum stake of {table_max:g}"
    return f"{kind} {limit}"
