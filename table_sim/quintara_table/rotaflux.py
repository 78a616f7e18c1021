"""The stand-in for the host's main module `Rotaflux`, over one simulated table.

Each operation acts on the table of the attached `HostSession` and first checks that the
casino, the table and the currency it is given are that table's, as a host that drives
several tables would. The waits block on the table's clock the way a host reading a live
page does: `can_I_bet` returns once a betting window is open and `bet_time_closed` once
it has closed, so a caller that places its chips, waits for the close and then for the
next window reads the result of exactly the spin its chips stood on, and one stake stands
per spin. What the engine reads, stakes and saves goes into the run's journal as well.
"""

from __future__ import annotations

from collections.abc import Sequence

from .session import HostSession

_session: HostSession | None = None


def attach(session: HostSession) -> None:
    global _session
    _session = session


def detach() -> None:
    global _session
    _session = None


def current_session() -> HostSession:
    if _session is None:
        raise RuntimeError("no simulated table is installed; call quintara_table.install first")
    return _session


def _at(casino: object, table: object) -> HostSession:
    session = current_session()
    session.table.check(casino, table)
    return session


def can_I_bet(casino: object, table: object) -> bool:
    return _at(casino, table).table.wait_for_bets()


def result_check(casino: object, table: object, n: int) -> int:
    session = _at(casino, table)
    result = session.table.result(n)
    session.current().result_read(n, result)
    return result


def is_light(casino: object, table: object) -> bool:
    session = _at(casino, table)
    light = session.table.is_light()
    session.current().light_answered(light)
    return light


def mute(casino: object, table: object) -> None:
    session = _at(casino, table)
    session.table.muted = True
    session.reporter.line("(the table's sound is muted)")


def speak_message() -> None:
    current_session().message_spoken()


def max_bets(casino: object, table: object) -> list[float]:
    session = _at(casino, table)
    answer = session.table.max_bets()
    session.current().max_bets_answered(answer)
    return answer


def find_best_combination(
    casino: object, table: object, currency: object, stake: float, version: object
) -> dict[float, int]:
    session = _at(casino, table)
    session.table.check_currency(currency)
    session.table.check_covers(stake)
    split = session.table.chips.split(stake)
    session.current().bet_step(stake, split)
    return split


def click_at_base_unit(
    casino: object,
    table: object,
    currency: object,
    base_unit: float,
    balance: float,
    initial_balance: float,
    version: object,
) -> None:
    session = _at(casino, table)
    session.table.check_currency(currency)
    session.table.select_chip(base_unit, balance, initial_balance)


def click_on_red(casino: object, table: object) -> None:
    _at(casino, table).table.place("red")


def click_on_black(casino: object, table: object) -> None:
    _at(casino, table).table.place("black")


def bet_time_closed(casino: object, table: object) -> bool:
    return _at(casino, table).table.wait_for_close()


def la_partage_tables() -> list[str]:
    return current_session().table.la_partage_tables()


def format_time(seconds: int) -> str:
    """A duration as H:MM:SS, hours growing past 99 if they must."""
    if isinstance(seconds, bool) or not isinstance(seconds, int):
        raise TypeError(f"a duration in whole seconds is needed, got {seconds!r}")
    if seconds < 0:
        raise ValueError(f"a duration cannot be negative, got {seconds}")
    minutes, second = divmod(seconds, 60)
    hours, minute = divmod(minutes, 60)
    return f"{hours:02d}:{minute:02d}:{second:02d}"


def save_balance(values: Sequence[float]) -> None:
    current_session().save_balance(values)


def save_data(record: Sequence[object]) -> None:
    current_session().save_data(record)


def send_email(
    casino: object,
    table: object,
    to_addr: str,
    outcome: str,
    currency: object,
    base_unit: float,
    initial_balance: float,
    final_balance: float,
    goal: float,
    total_time: object,
    strategy: str,
    *,
    from_addr: str,
) -> None:
    session = _at(casino, table)
    report = dict(
        casino=casino,
        table=table,
        to_addr=to_addr,
        outcome=outcome,
        currency=currency,
        base_unit=base_unit,
        initial_balance=initial_balance,
        final_balance=final_balance,
        goal=goal,
        total_time=total_time,
        strategy=strategy,
    )
    session.send_email(report, from_addr)


def get_base_units(casino: object, table: object, currency: object) -> list[float]:
    """The table's chips up to its maximum, smallest first: the units a run can use."""
    session = _at(casino, table)
    session.table.check_currency(currency)
    return session.table.layout.base_units()
