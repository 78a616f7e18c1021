"""One simulated single-zero roulette table, run on a `TableClock`."""

from __future__ import annotations

from collections import deque
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from typing import Callable

from .chips import ChipSet, to_cents
from .clock import TableClock, to_microseconds
from .wheel import Wheel, colour_of

COLOURS = ("red", "black")


class TableError(RuntimeError):
    """An action the table refuses, as a real table would not take it."""


class StakeRefused(TableError):
    """A stake the player's balance at the table does not cover: the table takes none of
    it, so the run ends on the balance before it. `stake` is what was asked, `balance`
    the book then, both in the table's currency."""

    def __init__(self, message: str, stake: float, balance: float) -> None:
        super().__init__(message)
        self.stake = stake
        self.balance = balance


@dataclass
class SpinBets:
    """The chips on the even-money colours of one spin, in cents."""

    red: int = 0
    black: int = 0

    def on(self, colour: str) -> int:
        chips: int = getattr(self, colour)
        return chips

    def add(self, colour: str, cents: int) -> None:
        setattr(self, colour, self.on(colour) + cents)

    def as_dict(self) -> dict[str, int]:
        return {"red": self.red, "black": self.black}


@dataclass
class Settlement:
    """One spin as the table settled it."""

    number: int
    result: int
    bets: SpinBets
    paid: int
    balance: int | None


@dataclass
class TableLayout:
    """How a table is set up: who it is, its limits, its chips and its pace."""

    casino: str = "Simulated Casino"
    name: str = "Table 1"
    currency: str = "EUR"
    maximum: float = 500.0
    la_partage: bool = False
    chips: Sequence[float] = field(default_factory=lambda: ChipSet().values)
    light_seconds: float = 30.0
    bet_window: float = 15.0
    spin_interval: float = 30.0
    wait_timeout: float = 300.0
    poll: float = 0.5

    def base_units(self) -> list[float]:
        """The table's chips up to its maximum, smallest first: the units a run can use."""
        return [chip for chip in reversed(ChipSet(self.chips).values) if chip <= self.maximum]


# How many settled spins the table keeps to be looked at; its results stay in `history`.
KEPT_SETTLEMENTS = 1000

# The limits of the other bets, as shares of the even-money maximum; only element 6, the
# even-money maximum itself, bounds what the Quintara plan stakes.
_LIMIT_SHARES = (0.025, 0.05, 0.075, 0.1, 0.15, 0.5, 1.0)


class Table:
    """A roulette table whose spins follow its clock.

    Spin k (from 0) takes bets from `k * spin_interval` to `k * spin_interval + bet_window`
    after the table opened; its result comes in, and is settled against the chips on it,
    when the next spin's betting window opens. So a caller that waits for the window to
    close and then for the next one to open finds that spin's result as the latest one.
    The table starts with a history of earlier results, is "light" for its first
    `light_seconds`, and keeps its own book of the player's money from the chips placed
    and paid. Every wait polls the table's clock. Whoever follows the game registers with
    `add_settlement_listener` and hears of each spin as it is settled.
    """

    def __init__(
        self,
        clock: TableClock,
        layout: TableLayout | None = None,
        *,
        wheel: Wheel | None = None,
        history: Iterable[int] | None = None,
        history_length: int = 12,
        balance: float | None = None,
    ) -> None:
        self.layout = layout or TableLayout()
        self.clock = clock
        self.wheel = wheel or Wheel()
        self.chips = ChipSet(self.layout.chips)
        self._window_us = to_microseconds(self.layout.bet_window)
        self._cycle_us = to_microseconds(self.layout.spin_interval)
        if not 0 < self._window_us < self._cycle_us:
            raise ValueError("the betting window must be shorter than a spin and longer than 0")
        self._poll_us = max(1, to_microseconds(self.layout.poll))
        self._timeout_us = to_microseconds(self.layout.wait_timeout)
        self._opened_us = clock.elapsed_us
        self._light_until_us = self._opened_us + to_microseconds(self.layout.light_seconds)
        if history is None:
            self.history: list[int] = [self.wheel.spin() for _ in range(history_length)]
        else:
            self.history = [self._checked_result(number) for number in history]
        self.balance_cents: int | None = None if balance is None else to_cents(balance)
        self.bets: dict[int, SpinBets] = {}
        self.settlements: deque[Settlement] = deque(maxlen=KEPT_SETTLEMENTS)
        self.selected_chip: int | None = None
        # The chips of the stake being placed, as (spin, colour, cents): what the table
        # gives back if it refuses a later chip of the same stake.
        self._stake_chips: list[tuple[int, str, int]] = []
        self.muted = False
        self._settled = 0
        self._settlement_listeners: list[Callable[[Settlement], None]] = []
        clock.add_listener(self.advance)

    @staticmethod
    def _checked_result(number: int) -> int:
        colour_of(number)
        return number

    # Identification.

    def check(self, casino: object, table: object) -> None:
        if casino != self.layout.casino or table != self.layout.name:
            raise LookupError(
                f"no table {table!r} at casino {casino!r}; this is table "
                f"{self.layout.name!r} at {self.layout.casino!r}"
            )

    def check_currency(self, currency: object) -> None:
        if currency != self.layout.currency:
            raise ValueError(
                f"table {self.layout.name!r} plays in {self.layout.currency!r}, not {currency!r}"
            )

    # The schedule.

    def _since_open(self) -> int:
        return self.clock.elapsed_us - self._opened_us

    @property
    def current_spin(self) -> int:
        """The spin that takes bets now or took the latest bets (from 0)."""
        return self._since_open() // self._cycle_us

    def betting_open(self) -> bool:
        return self._since_open() % self._cycle_us < self._window_us

    def _until_open(self) -> int:
        return self._cycle_us - self._since_open() % self._cycle_us

    def _until_closed(self) -> int:
        return self._window_us - self._since_open() % self._cycle_us

    def advance(self) -> None:
        """Settles every spin whose result is due by the clock."""
        due = self._since_open() // self._cycle_us
        while self._settled < due:
            self._settle(self._settled)
            self._settled += 1

    def add_settlement_listener(self, listener: Callable[[Settlement], None]) -> None:
        self._settlement_listeners.append(listener)

    def remove_settlement_listener(self, listener: Callable[[Settlement], None]) -> None:
        self._settlement_listeners.remove(listener)

    def _settle(self, spin: int) -> None:
        result = self.wheel.spin()
        self.history.append(result)
        bets = self.bets.pop(spin, SpinBets())
        paid = 0
        colour = colour_of(result)
        if colour in COLOURS:
            paid = 2 * bets.on(colour)
        elif self.layout.la_partage:
            # Half of each even-money stake comes back, the half cent going to the even cent.
            paid = sum(round(bets.on(side) / 2) for side in COLOURS)
        if self.balance_cents is not None:
            self.balance_cents += paid
        settlement = Settlement(spin + 1, result, bets, paid, self.balance_cents)
        self.settlements.append(settlement)
        for listener in list(self._settlement_listeners):
            listener(settlement)

    def _wait(self, ready: Callable[[], bool], until_ready: Callable[[], int]) -> bool:
        self.advance()
        waited = 0
        while not ready():
            if waited >= self._timeout_us:
                return False
            step = min(until_ready(), self._poll_us, self._timeout_us - waited)
            self.clock.advance_us(step)
            waited += step
        return True

    def wait_for_bets(self) -> bool:
        """Waits until a betting window is open; False only when the wait times out."""
        return self._wait(self.betting_open, self._until_open)

    def wait_for_close(self) -> bool:
        """Waits until betting on the current spin has closed; False on a timeout."""
        return self._wait(lambda: not self.betting_open(), self._until_closed)

    def is_light(self) -> bool:
        """Whether the table is still in its light phase; a true answer takes one poll."""
        self.advance()
        if self.clock.elapsed_us >= self._light_until_us:
            return False
        self.clock.advance_us(min(self._poll_us, self._light_until_us - self.clock.elapsed_us))
        return True

    # Results and limits.

    def result(self, n: int) -> int:
        """The winning number of the n-th latest spin, n = 1 the latest."""
        self.advance()
        if isinstance(n, bool) or not isinstance(n, int):
            raise TypeError(f"the spin to look up must be a whole number, got {n!r}")
        if not 1 <= n <= len(self.history):
            raise IndexError(f"the table shows its latest {len(self.history)} results, not {n}")
        return self.history[-n]

    def max_bets(self) -> list[float]:
        """The table's limits; element 6 is the even-money maximum."""
        return [round(self.layout.maximum * share, 2) for share in _LIMIT_SHARES]

    def la_partage_tables(self) -> list[str]:
        return [self.layout.name] if self.layout.la_partage else []

    # The player's money and chips.

    def set_balance(self, amount: float) -> None:
        """Opens the player's book at the table with `amount`, as at the start of a run."""
        self.balance_cents = to_cents(amount)

    def check_covers(self, stake: float) -> None:
        """Refuses, before any chip of it is placed, a stake the book cannot pay; a stake
        it takes is the one the chips placed from now on make."""
        self._stake_chips = []
        if self.balance_cents is not None and to_cents(stake) > self.balance_cents:
            raise StakeRefused(
                f"the balance of {self.balance_cents / 100:.2f} does not cover a stake of "
                f"{stake:.2f}",
                stake,
                self.balance_cents / 100,
            )

    def select_chip(self, value: object, balance: float, initial_balance: float) -> None:
        if value not in self.chips:
            raise TableError(
                f"the table has no chip of {value!r}; its chips are {list(self.chips.values)}"
            )
        if self.balance_cents is None:
            self.balance_cents = to_cents(initial_balance)
        self.selected_chip = to_cents(value)  # type: ignore[arg-type]

    def place(self, colour: str) -> None:
        """Puts one selected chip on `colour` for the spin that takes bets now."""
        self.advance()
        if self.selected_chip is None:
            raise TableError("no chip is selected")
        if not self.betting_open():
            raise TableError(f"betting on spin {self.current_spin + 1} has closed")
        bets = self.bets.setdefault(self.current_spin, SpinBets())
        if bets.on(colour) + self.selected_chip > to_cents(self.layout.maximum):
            raise TableError(
                f"{(bets.on(colour) + self.selected_chip) / 100:.2f} on {colour} is above "
                f"the table maximum of {self.layout.maximum:.2f}"
            )
        if self.balance_cents is not None:
            if self.balance_cents < self.selected_chip:
                self._refuse_chip(self.selected_chip)
            self.balance_cents -= self.selected_chip
        bets.add(colour, self.selected_chip)
        self._stake_chips.append((self.current_spin, colour, self.selected_chip))

    def _refuse_chip(self, chip: int) -> None:
        """A chip the book cannot pay refuses the whole stake it belongs to: the chips of
        that stake already on the table come back to the book, so the spin holds none of
        it, and the run ends on the balance before the stake."""
        given_back = 0
        for spin, colour, cents in self._stake_chips:
            bets = self.bets.get(spin)
            if bets is not None and spin >= self._settled:
                bets.add(colour, -cents)
                given_back += cents
        self._stake_chips = []
        assert self.balance_cents is not None
        self.balance_cents += given_back
        stake = (given_back + chip) / 100
        raise StakeRefused(
            f"the balance of {self.balance_cents / 100:.2f} does not cover a stake of "
            f"{stake:.2f} (its chips already placed, {given_back / 100:.2f}, are given back)",
            stake,
            self.balance_cents / 100,
        )

    @property
    def balance(self) -> float | None:
        return None if self.balance_cents is None else self.balance_cents / 100
