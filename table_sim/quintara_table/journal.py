"""One live run as the stand-in host sees it: what the engine read, staked and booked.

The engine tells its host nothing about its plan, so the host keeps its own journal of
the run from the calls it answers: the results of the start scan, the result of every
spin the engine reads afterwards (a booked spin, numbered from 1 as the engine counts
them), the spins the table settled that the engine never read, the chips that stood on
each spin, the `max_bets` answers and the record the engine saves at the close. Following
the plan over the booked results tells the counts after each spin and, at the close, why
the run stopped; comparing the plan with what the engine did turns any difference into a
discrepancy that the caller can report. The plan gives the stake the engine asks the
chips for; the money on a spin is what the host's chips for it make, which is less than
the stake at a table without the chips to make it, and the engine books that money.
"""

from __future__ import annotations

import datetime
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from typing import Any

from .chips import to_cents
from .clock import MICROSECONDS, real_now
from .plan import PlanFollower, round_cents
from .table import Settlement, Table
from .wheel import colour_of

# Why a run stops, in the order the engine tests them before each spin (the plan's end
# comes from the outcome of a spin, so it is tested first when the run closes), then the
# table's refusal of the next stake, which comes as the engine asks for its chips.
STOP_REASONS = ("goal", "loss_limit", "table_max", "plan_end", "uncovered")

STOP_TEXTS = {
    "goal": "goal line reached",
    "loss_limit": "the next stake would break the loss limit",
    "table_max": "the next stake is above the table's maximum",
    "plan_end": "one side booked eleven results",
    "uncovered": "the balance does not cover the next stake",
}


@dataclass(frozen=True)
class RunRequest:
    """The run a host asks the engine to play: the values its page collected."""

    base_unit: float
    initial_balance: float
    goal: float
    max_loss: float
    to_addr: str = "player@example.com"
    live_stats: bool = True

    @property
    def goal_line(self) -> float:
        return self.initial_balance + self.goal

    @property
    def loss_floor(self) -> float:
        """The lowest balance the loss limit allows."""
        return self.initial_balance - self.max_loss


@dataclass(frozen=True)
class BookedSpin:
    """One spin whose result the engine read, with what stood on it and what it paid."""

    number: int
    result: int
    red: int
    black: int
    stake_cents: int
    colour: str | None
    booking: str
    net_cents: int
    balance_cents: int
    refund: bool

    @property
    def stake(self) -> float:
        return self.stake_cents / 100

    @property
    def net(self) -> float:
        return self.net_cents / 100

    @property
    def balance(self) -> float:
        return self.balance_cents / 100

    def as_dict(self) -> dict[str, Any]:
        return {
            "spin": self.number,
            "result": self.result,
            "result_colour": colour_of(self.result),
            "red": self.red,
            "black": self.black,
            "stake": self.stake,
            "colour": self.colour,
            "booking": self.booking,
            "net": self.net,
            "balance": self.balance,
            "la_partage_refund": self.refund,
        }


@dataclass(frozen=True)
class UnbookedResult:
    """A spin the table settled and the engine never read."""

    result: int
    after_spin: int
    while_quiet: bool

    def as_dict(self) -> dict[str, Any]:
        return {
            "result": self.result,
            "after_spin": self.after_spin,
            "while_quiet": self.while_quiet,
        }


class RunListener:
    """Hears a journal's events as the run goes; each method does nothing by default."""

    def run_started(self, journal: RunJournal) -> None:
        """The start scan is over: the plan's start position is known."""

    def spin_booked(self, journal: RunJournal, spin: BookedSpin) -> None:
        """The engine read the result of a spin."""

    def result_unbooked(self, journal: RunJournal, unbooked: UnbookedResult) -> None:
        """A spin settled that the engine will never read."""

    def run_closed(self, journal: RunJournal) -> None:
        """The engine saved its record; the outcome and the stop reason are known."""

    def run_failed(self, journal: RunJournal) -> None:
        """The run ended without its close (interrupted, or stopped by an error)."""


@dataclass
class RunJournal:
    """The host's account of one live run, filled in as the engine calls the host."""

    request: RunRequest
    table: Table
    run_id: int | None = None
    # The random key the records give the run as it begins (None: kept in no database).
    run_key: str | None = None
    start_results: list[int] = field(default_factory=list)
    spins: list[BookedSpin] = field(default_factory=list)
    unbooked: list[UnbookedResult] = field(default_factory=list)
    discrepancies: list[str] = field(default_factory=list)
    stop_reason: str | None = None
    outcome: str | None = None
    final_balance: float | None = None
    total_time: str | None = None
    failure: str | None = None
    # What the host could not keep of the run (its record, chart or report), each said
    # once, in the order it happened.
    losses: list[str] = field(default_factory=list)
    max_bet_answer: float | None = None
    started_at: datetime.datetime = field(default_factory=real_now)
    ended_at: datetime.datetime | None = None

    def __post_init__(self) -> None:
        self.plan = PlanFollower(self.request.base_unit)
        self.opening_cents = to_cents(self.request.initial_balance)
        self.table_started_us = self.table.clock.elapsed_us
        self.table_ended_us: int | None = None
        self.start_line = self.start_column = 0
        self._scanning = True
        self._quiet = False
        self._staked = False
        # What the chips the host answered since the last booked spin make, in cents.
        self._split_cents = 0
        self._pending: list[Settlement] = []
        self.listeners: list[RunListener] = []

    # What the host sees, in the order a run calls it.

    @property
    def scanning(self) -> bool:
        return self._scanning

    @property
    def closed(self) -> bool:
        return self.ended_at is not None

    def result_read(self, n: int, result: int) -> None:
        if self._scanning:
            self.start_results.append(result)
            return
        if n != 1:
            self.discrepancies.append(
                f"after spin {len(self.spins)} the engine read the {n}-th latest result"
            )
        self._book(result)

    def light_answered(self, light: bool) -> None:
        self._end_scan()
        self._quiet = self._quiet or light

    def settled(self, settlement: Settlement) -> None:
        self._pending.append(settlement)

    def bet_step(self, stake: float, split: Mapping[float, int]) -> None:
        """The engine asks for the chips of a stake, and the host answers `split`: a new
        spin is about to be staked."""
        self._end_scan()
        self._flush_unbooked(len(self._pending))
        self._staked = True
        self._split_cents += sum(to_cents(chip) * count for chip, count in split.items())
        expected = self._expected_stake_cents()
        if expected is None:
            self.discrepancies.append(
                f"spin {len(self.spins) + 1}: the engine stakes {stake:.2f} after the plan ended"
            )
        elif to_cents(stake) != expected:
            self.discrepancies.append(
                f"spin {len(self.spins) + 1}: the engine stakes {stake:.2f} where the plan "
                f"gives {expected / 100:.2f}"
            )

    def max_bets_answered(self, answer: Sequence[float]) -> None:
        self.max_bet_answer = float(answer[6])

    def close(
        self, record: Sequence[object], spin_numbers: Sequence[float], balances: Sequence[float]
    ) -> None:
        """The engine's close: its record, and the two series it saved before it. The
        listeners hear of it from `announce_close`, once the host has kept the record."""
        self._flush_unbooked(len(self._pending))
        self.ended_at = real_now()
        self.table_ended_us = self.table.clock.elapsed_us
        self.outcome = str(record[7])
        self.final_balance = float(record[6])  # type: ignore[arg-type]
        self.total_time = str(record[8])
        self._check_series(spin_numbers, balances)
        if to_cents(self.final_balance) != self.table.balance_cents:
            self.discrepancies.append(
                f"the engine's book ends at {self.final_balance:.2f}, the table's at "
                f"{(self.table.balance_cents or 0) / 100:.2f}"
            )
        self.stop_reason = self._stop_reason(self.final_balance)

    def refused(self, stake: float, total_time: str) -> None:
        """The table refused the engine's next stake, which the balance does not cover:
        the run ends there as the host records it, on the balance before that stake, the
        engine's close never having run. `total_time` is the host's text of its length."""
        self._end_scan()
        self._flush_unbooked(len(self._pending))
        self.ended_at = real_now()
        self.table_ended_us = self.table.clock.elapsed_us
        balance = self.balance
        opening = self.request.initial_balance
        # The engine's own outcome texts; its loop took the stake, so no table limit.
        self.outcome = "Won" if balance > opening else "Lost" if balance < opening else "Tied"
        self.final_balance = balance
        self.total_time = total_time
        if to_cents(balance) != self.table.balance_cents:
            self.discrepancies.append(
                f"the host's book ends at {balance:.2f}, the table's at "
                f"{(self.table.balance_cents or 0) / 100:.2f}"
            )
        expected = self._expected_stake_cents()
        if expected is None or to_cents(stake) != expected:
            self.discrepancies.append(
                f"spin {len(self.spins) + 1}: the table refused a stake of {stake:.2f} where "
                f"the plan gives {'none' if expected is None else f'{expected / 100:.2f}'}"
            )
        self.stop_reason = "uncovered"

    def announce_close(self) -> None:
        for listener in self.listeners:
            listener.run_closed(self)

    def lost(self, loss: str) -> None:
        """Notes something of the run the host could not keep, once."""
        if loss not in self.losses:
            self.losses.append(loss)

    def fail(self, failure: str) -> None:
        """A run that ended without its close: interrupted, or stopped by an error."""
        self.ended_at = real_now()
        self.table_ended_us = self.table.clock.elapsed_us
        self.failure = failure
        for listener in self.listeners:
            listener.run_failed(self)

    # What the journal tells.

    @property
    def next_stake(self) -> float | None:
        """The stake the plan gives after the last booked spin; None once it has ended."""
        return None if self.plan.exhausted else self.plan.stake

    @property
    def balance(self) -> float:
        """The table's book now, or after the last booked spin."""
        return self.spins[-1].balance if self.spins else self.opening_cents / 100

    def balances(self) -> list[float]:
        """The opening balance and the balance after each booked spin."""
        return [self.opening_cents / 100] + [spin.balance for spin in self.spins]

    @property
    def bets_placed(self) -> int:
        return sum(1 for spin in self.spins if spin.stake_cents)

    @property
    def total_staked(self) -> float:
        return sum(spin.stake_cents for spin in self.spins) / 100

    @property
    def largest_stake(self) -> float:
        return max((spin.stake_cents for spin in self.spins), default=0) / 100

    @property
    def lowest_balance(self) -> float:
        return min(self.balances())

    @property
    def duration_seconds(self) -> float | None:
        if self.ended_at is None:
            return None
        return (self.ended_at - self.started_at).total_seconds()

    @property
    def table_seconds(self) -> float | None:
        if self.table_ended_us is None:
            return None
        return (self.table_ended_us - self.table_started_us) / MICROSECONDS

    def start_dict(self) -> dict[str, Any]:
        """The results the start scan read, latest first, and the position they gave."""
        return {
            "results": list(self.start_results),
            "line": self.start_line,
            "column": self.start_column,
        }

    # The inner workings.

    def _end_scan(self) -> None:
        if not self._scanning:
            return
        self._scanning = False
        self.plan.start(self.start_results)
        self.start_line, self.start_column = self.plan.line, self.plan.column
        for listener in self.listeners:
            listener.run_started(self)

    def _expected_stake_cents(self) -> int | None:
        """What the plan stakes on the coming spin (0 at a level position); None once the
        plan has ended and stakes nothing more."""
        if self.plan.exhausted:
            return None
        return to_cents(self.plan.stake) if self.plan.covered else 0

    def _flush_unbooked(self, count: int) -> None:
        for settlement in self._pending[:count]:
            unbooked = UnbookedResult(
                settlement.result, len(self.spins), while_quiet=self._quiet and not self._staked
            )
            self.unbooked.append(unbooked)
            for listener in self.listeners:
                listener.result_unbooked(self, unbooked)
        del self._pending[:count]

    def _book(self, result: int) -> None:
        self._flush_unbooked(max(0, len(self._pending) - 1))
        settlement = self._pending.pop() if self._pending else None
        if settlement is None or settlement.result != result:
            self.discrepancies.append(
                f"spin {len(self.spins) + 1}: the engine read {result}, which is not the "
                f"result of a spin that settled since the last one it read"
            )
        colour, stake_cents = self.plan.covered, self._expected_stake_cents()
        split_cents, self._split_cents = self._split_cents, 0
        staked = settlement.bets.as_dict() if settlement else {"red": 0, "black": 0}
        placed = {side: cents for side, cents in staked.items() if cents}
        expected = {colour: split_cents} if colour and split_cents else {}
        if stake_cents is None:
            self.discrepancies.append(
                f"spin {len(self.spins) + 1}: the engine read a result after the plan ended"
            )
        elif placed != expected:
            self.discrepancies.append(
                f"spin {len(self.spins) + 1}: the host's chips make {split_cents / 100:.2f} "
                f"for the plan's {(stake_cents or 0) / 100:.2f} on {colour or 'no colour'}; "
                f"the table held "
                f"{', '.join(f'{c / 100:.2f} on {s}' for s, c in placed.items()) or 'nothing'}"
            )
        booking = self.plan.book(result)
        paid = settlement.paid if settlement else 0
        total = sum(staked.values())
        balance = (
            settlement.balance
            if settlement and settlement.balance is not None
            else (self.spins[-1].balance_cents if self.spins else self.opening_cents)
        )
        spin = BookedSpin(
            number=len(self.spins) + 1,
            result=result,
            red=self.plan.line,
            black=self.plan.column,
            stake_cents=total,
            # The chips' side; both sides hold chips only in a run the plan disowns.
            colour=max(placed, key=placed.__getitem__) if placed else None,
            booking=booking,
            net_cents=paid - total,
            balance_cents=balance,
            refund=result == 0 and paid > 0,
        )
        self.spins.append(spin)
        for listener in self.listeners:
            listener.spin_booked(self, spin)

    def _check_series(self, spin_numbers: Sequence[float], balances: Sequence[float]) -> None:
        """The engine's saved history must be the journal's: point k is the balance
        after booked spin k, and the last point is the number of booked spins."""
        ours = self.balances()
        if not spin_numbers or int(spin_numbers[-1]) != len(self.spins):
            last = spin_numbers[-1] if spin_numbers else None
            self.discrepancies.append(
                f"the engine counts {last} spins, the table booked {len(self.spins)}"
            )
        for number, balance in zip(spin_numbers, balances):
            k = int(number)
            if not 0 <= k < len(ours) or to_cents(balance) != to_cents(ours[k]):
                self.discrepancies.append(
                    f"the engine's history has {float(balance):.2f} at spin {k}, the table "
                    f"{'has no such spin' if not 0 <= k < len(ours) else f'{ours[k]:.2f}'}"
                )
                break

    def _stop_reason(self, balance: float) -> str | None:
        """Why the loop ended, by the engine's own tests in the engine's own order."""
        request = self.request
        if self.plan.exhausted:
            return "plan_end"
        if not balance < request.goal_line:
            return "goal"
        stake = self.plan.stake
        if not balance >= (request.initial_balance - request.max_loss) + stake:
            return "loss_limit"
        if self.max_bet_answer is not None and not round_cents(stake) <= self.max_bet_answer:
            return "table_max"
        self.discrepancies.append(
            f"the run closed at {balance:.2f} although the plan could stake {stake:.2f}"
        )
        return None
