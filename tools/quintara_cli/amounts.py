"""Option types shared by the analysis subcommands: amounts and lists of base units.

Each parser raises `argparse.ArgumentTypeError`, so argparse names the option at
fault and ends with exit status 2.
"""

from __future__ import annotations

import argparse
import math
from typing import Callable, List


def _finite(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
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


def unit_list(text: str) -> List[float]:
    """Comma-separated base units, each above 0, in the order they are tried."""
    items = [item.strip() for item in text.split(",")]
    if all(item == "" for item in items):
        raise argparse.ArgumentTypeError("the list of units is empty")
    if any(item == "" for item in items):
        raise argparse.ArgumentTypeError(f"{text!r} has an empty entry")
    return [positive(item) for item in items]


def count(text: str) -> int:
    """A whole number, 0 or more."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not 0 or more")
    return value


def seed(text: str) -> int:
    """A generator seed, 0 to 2**64 - 1."""
    value = count(text)
    if value >= 2**64:
        raise argparse.ArgumentTypeError(f"{text!r} is above 2**64 - 1")
    return value


def add_run_options(parser: argparse.ArgumentParser) -> None:
    """The three run parameters that every analysis shares, besides the unit."""
    parser.add_argument(
        "--balance", type=positive, default=100.0, help="the opening balance (default: %(default)g)"
    )
    parser.add_argument(
        "--goal", type=not_negative, default=20.0, help="the profit goal (default: %(default)g)"
    )
    parser.add_argument(
        "--max-loss",
        type=not_negative,
        default=100.0,
        help="the loss limit (default: %(default)g)",
    )
