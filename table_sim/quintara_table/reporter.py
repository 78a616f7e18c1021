"""The lines a person watching the simulated table reads: the start, each spin, the stop.

`RunReporter` listens to a run's journal and prints as the run goes: the start line with
the results the plan started from, one numbered line per booked spin with its counts,
stake, net change and balance in fixed columns, an unnumbered line for a result the plan
never read, and the stop reason when the run closes. The same wording serves the JSON and
the e-mail report through `stop_sentence`.
"""

from __future__ import annotations

import os
import sys
from typing import TextIO

from .journal import BookedSpin, RunJournal, RunListener, UnbookedResult
from .plan import STAKE_TABLE
from .wheel import colour_of

# The most base units any stake of the plan takes.
LARGEST_STAKE_UNITS = max(max(row) for row in STAKE_TABLE)


def money(amount: float) -> str:
    return f"{amount:.2f}"


def signed(amount: float) -> str:
    """A change of the balance: +2.00, -1.00, or 0.00 when nothing moved."""
    return f"{amount:+.2f}" if amount else "0.00"


def result_text(result: int) -> str:
    return f"{result:2d} {colour_of(result):<5}"


def start_sentence(journal: RunJournal) -> str:
    """`start: latest 0, 0, 14 red -> plan at 1 red, 0 black`."""
    results = journal.start_results
    shown = [str(result) for result in results[:-1]] + [
        f"{results[-1]} {colour_of(results[-1])}" if results else "nothing"
    ]
    return (
        f"start: latest {', '.join(shown)} -> plan at {journal.start_line} red, "
        f"{journal.start_column} black"
    )


def stop_sentence(journal: RunJournal) -> str:
    """The stop reason in words, with the figures that decided it."""
    reason = journal.stop_reason
    request = journal.request
    balance = journal.final_balance if journal.final_balance is not None else journal.balance
    stake = money(journal.next_stake or 0.0)
    if reason == "goal":
        return (
            f"goal line reached: the balance {money(balance)} is at or above the goal line "
            f"{money(request.goal_line)}"
        )
    if reason == "loss_limit":
        return (
            f"the next stake, {stake}, would break the loss limit: losing it would take the "
            f"balance {money(balance)} below {money(request.loss_floor)}"
        )
    if reason == "table_max":
        return (
            f"the next stake, {stake}, is above the table's maximum of "
            f"{money(journal.max_bet_answer or 0.0)}"
        )
    if reason == "uncovered":
        return (
            f"the table refused the next stake, {stake}, which the balance {money(balance)} "
            "does not cover"
        )
    if reason == "plan_end":
        return (
            f"one side booked eleven results (red {journal.plan.line}, black {journal.plan.column})"
        )
    return "the run closed for no reason the plan gives"


def table_time(seconds: float) -> str:
    """`7 min 1 s`, or `24 h 7 min 31 s` for a day at the table."""
    minutes, second = divmod(round(seconds), 60)
    hours, minute = divmod(minutes, 60)
    return (f"{hours} h " if hours else "") + f"{minute} min {second} s"


def summary_lines(journal: RunJournal, currency: str) -> list[str]:
    duration = journal.duration_seconds or 0.0
    return [
        f"summary: {len(journal.spins)} spins, {journal.bets_placed} bets placed, "
        f"{money(journal.total_staked)} {currency} staked, largest stake "
        f"{money(journal.largest_stake)}, lowest balance {money(journal.lowest_balance)}",
        f"outcome: {journal.outcome}, balance {money(journal.request.initial_balance)} -> "
        f"{money(journal.final_balance or 0.0)} {currency}, played in {duration:.1f} s "
        f"({table_time(journal.table_seconds or 0.0)} at the table)",
    ]


def _point_at_devnull(out: TextIO) -> None:
    """Sends whatever is still written to `out` nowhere, quietly."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, out.fileno())
    except (OSError, ValueError):  # a stream without a file of its own
        pass
    finally:
        os.close(devnull)


class RunReporter(RunListener):
    """Prints a run's journal as it fills; `quiet` keeps every line back (batch runs).

    The stream is looked up at each line (stdout by default), so a redirected or captured
    `sys.stdout` receives the lines too. The console is not the table: once its reader
    has gone (`quintara play | head -1`), `output_closed` is set, the stream's file is
    pointed at the null device so that nothing written later (nor the interpreter's
    flush at exit) fails, and the run goes on.
    """

    def __init__(self, out: TextIO | None = None, *, quiet: bool = False) -> None:
        self._out = out
        self.quiet = quiet
        self.output_closed = False
        self._widths = (8, 10)

    @property
    def out(self) -> TextIO:
        return sys.stdout if self._out is None else self._out

    def line(self, text: str) -> None:
        if self.quiet or self.output_closed:
            return
        out = self.out
        try:
            print(text, file=out, flush=True)
        except BrokenPipeError:
            self.output_closed = True
            _point_at_devnull(out)

    # Journal events.

    def run_started(self, journal: RunJournal) -> None:
        if self.quiet:
            return
        request = journal.request
        largest = LARGEST_STAKE_UNITS * request.base_unit
        reach = max(abs(request.goal_line), abs(request.loss_floor)) + 2 * largest
        self._widths = (len(money(largest)), len(money(-reach)))
        self.line(start_sentence(journal))

    def spin_booked(self, journal: RunJournal, spin: BookedSpin) -> None:
        if self.quiet:
            return
        stake_width, balance_width = self._widths
        if spin.stake_cents:
            stake = f"stake {money(spin.stake):>{stake_width}} on {spin.colour:<5}"
        else:
            stake = f"{'no stake':<{stake_width + 15}}"
        notes = {True: "  La Partage: half back", False: ""}[spin.refund]
        if spin.booking == "ignored":
            notes = "  zero at a level position: ignored"
        self.line(
            f"spin {spin.number:3d}  result {result_text(spin.result)}  "
            f"red {spin.red:2d} black {spin.black:2d}  {stake}  "
            f"{signed(spin.net):>{stake_width + 1}}  balance {money(spin.balance):>{balance_width}}"
            f"{notes}"
        )

    def result_unbooked(self, journal: RunJournal, unbooked: UnbookedResult) -> None:
        if self.quiet:
            return
        why = "came while the table was quiet" if unbooked.while_quiet else "not read by the plan"
        self.line(f"{'':8}  result {result_text(unbooked.result)}  not booked: {why}")

    def run_closed(self, journal: RunJournal) -> None:
        if self.quiet:
            return
        self.line(f"stop: {stop_sentence(journal)}")
