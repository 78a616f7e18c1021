"""What the subcommands that take run parameters say about them alike."""

from __future__ import annotations

import sys


def warn_about_loss_limit(command: str, balance: float, max_loss: float, why: str = "") -> None:
    """A loss limit above the balance is allowed, and said to let the book go below zero;
    `why` adds what that means for the command."""
    if max_loss > balance:
        print(
            f"quintara {command}: warning: the loss limit {max_loss:g} is above the balance "
            f"{balance:g}, so the book may go below zero{why}",
            file=sys.stderr,
        )
