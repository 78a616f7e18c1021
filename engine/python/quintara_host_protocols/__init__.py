"""The host's modules as the `Quintara` engine calls them, for checking a host with mypy.

`Quintara` binds the host's main module `Rotaflux` and its live-graph component
`Live_Graph` by name; these protocols state every operation it calls on them, with the
arguments in the order it passes them. A host author checks a host against them by
assigning its modules to the protocols::

    import Live_Graph
    import Rotaflux
    from quintara_host_protocols import LiveGraphModule, RotafluxModule

    rotaflux: RotafluxModule = Rotaflux
    live_graph: LiveGraphModule = Live_Graph

The engine passes its arguments by position (only `send_email`'s `from_addr` by name),
so the host's parameter names are its own. The host's own values (casino, table,
currency, version, to_addr, the chips of its combinations, the caller's amounts) come
back exactly as the host or the caller gave them and are typed `Any`, so that a host may
declare them as it likes. Answers the engine only tests for truth, or ignores, are
`object`.
"""

from __future__ import annotations

from collections.abc import Container, Iterable, Mapping, Sequence
from typing import Any, Protocol, SupportsFloat, SupportsIndex, Union

__all__ = ["Amount", "LiveGraph", "LiveGraphModule", "RotafluxModule"]

# A number as the engine reads one: anything float() converts.
Amount = Union[SupportsFloat, SupportsIndex]


class RotafluxModule(Protocol):
    """The host's main module `Rotaflux`: every table action, record and report."""

    def can_I_bet(self, casino: Any, table: Any, /) -> object:
        """True while the table takes bets."""

    def result_check(self, casino: Any, table: Any, n: int, /) -> SupportsIndex:
        """The winning number, 0 to 36 and not a bool, of the n-th latest spin (n >= 1)."""

    def is_light(self, casino: Any, table: Any, /) -> object:
        """True while the table is still quiet."""

    def mute(self, casino: Any, table: Any, /) -> object: ...

    def speak_message(self) -> object: ...

    def max_bets(self, casino: Any, table: Any, /) -> Sequence[Any]:
        """A sequence whose element 6 is the even-money maximum stake, a number."""

    def find_best_combination(
        self, casino: Any, table: Any, currency: Any, stake: float, version: Any, /
    ) -> Mapping[Any, SupportsIndex]:
        """Chip value to a whole-number count, the chips adding up to the stake."""

    def click_at_base_unit(
        self,
        casino: Any,
        table: Any,
        currency: Any,
        chip: Any,
        balance: float,
        initial_balance: Any,
        version: Any,
        /,
    ) -> object:
        """Selects `chip`, a key of the latest combination; `balance` is before the stake."""

    def click_on_red(self, casino: Any, table: Any, /) -> object: ...

    def click_on_black(self, casino: Any, table: Any, /) -> object: ...

    def bet_time_closed(self, casino: Any, table: Any, /) -> object:
        """True once betting on the spin that holds the stake has closed."""

    def la_partage_tables(self) -> Container[Any] | Iterable[Any]:
        """Anything that `table in answer` can search."""

    def format_time(self, seconds: int, /) -> object:
        """Any value: the engine stores it and hands it to `save_data` and `send_email`."""

    def save_balance(self, values: list[int] | list[float], /) -> object:
        """Called twice at the close: the spin numbers, then the balances."""

    def save_data(self, record: list[Any], /) -> object:
        """The run's record: date "dd/mm/yyyy", casino, "Quintara", base unit, balance,
        goal, final balance, outcome text, `format_time`'s answer."""

    def send_email(
        self,
        casino: Any,
        table: Any,
        to_addr: Any,
        outcome: str,
        currency: Any,
        base_unit: Any,
        initial_balance: Any,
        final_balance: float,
        goal: Any,
        total_time: Any,
        strategy: str,
        /,
        *,
        from_addr: str,
    ) -> object: ...

    def get_base_units(self, casino: Any, table: Any, currency: Any, /) -> Sequence[Amount]:
        """The table's candidate base units, read in order and by position."""


class LiveGraph(Protocol):
    """The live-graph window of one run."""

    def update_graph(
        self, strategy: str, spins: list[int], balances: list[float], stake: float, /
    ) -> object:
        """Point k of `spins` and `balances` is the balance after k booked spins."""

    def keep_alive(self) -> object: ...

    def run(self) -> object:
        """The run's last call; the live run returns when it returns."""


class LiveGraphModule(Protocol):
    """The host's live-graph component `Live_Graph`, used only when `liveStats` is true."""

    def LiveGraph(
        self, title: str, strategy: str, icon_path: str, initial_balance: Any, /
    ) -> LiveGraph:
        """Called as ("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", balance)."""
