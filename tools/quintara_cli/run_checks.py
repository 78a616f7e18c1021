"""What the subcommands that take run parameters check and say about them alike."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Iterable

from quintara_cli import printing


def refuse_amounts_lost_in_rounding(
    parser: argparse.ArgumentParser,
    balance: float,
    *,
    goals: Iterable[float] = (),
    max_loss: float = 0.0,
    units: Iterable[float] = (),
    goal_option: str = "--goal",
    unit_option: str = "--base-unit",
) -> None:
    """Refuses, as a usage error naming the option, an amount that a double beside the
    balance cannot hold: a goal line, loss floor or first stake equal to the balance
    would turn a run into a tie or a book that never moves."""
    for goal in goals:
        if goal > 0 and balance + goal == balance:
            _lost(parser, goal_option, "goal", goal, balance, "the goal line")
    if max_loss > 0 and balance - max_loss == balance:
        _lost(parser, "--max-loss", "loss limit", max_loss, balance, "the loss floor")
    for unit in units:
        if balance - unit == balance or balance + unit == balance:
            _lost(parser, unit_option, "base unit", unit, balance, "a balance after one stake")


def _lost(
    parser: argparse.ArgumentParser,
    option: str,
    what: str,
    amount: float,
    balance: float,
    bound: str,
) -> None:
    parser.error(
        f"argument {option}: the {what} {printing.amount(amount)} is lost in rounding beside "
        f"the balance {printing.amount(balance)} ({bound} would be the balance itself)"
    )


def loss_limit_warning(balance: float, max_loss: float, covered_only: bool = False) -> str | None:
    """What is said of a loss limit above the balance (None for one within it): at a
    table that refuses a stake the balance does not cover, that the refusal ends the run;
    elsewhere, that the book may go below zero."""
    if max_loss <= balance:
        return None
    said = f"the loss limit {max_loss:g} is above the balance {balance:g}"
    if covered_only:
        return f"{said}; this table refuses a stake the balance does not cover, which ends the run"
    return f"{said}, so the book may go below zero"


def warn_about_loss_limit(
    command: str, balance: float, max_loss: float, covered_only: bool = False
) -> None:
    """A loss limit above the balance is allowed, and said: what it means at the table
    the command plays or computes (`covered_only`: one that refuses uncovered stakes)."""
    warning = loss_limit_warning(balance, max_loss, covered_only)
    if warning is not None:
        print(f"quintara {command}: warning: {warning}", file=sys.stderr)
