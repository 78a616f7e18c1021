"""A host's main module with mistakes a host author could make, each marked: the check
of a host against `quintara_host_protocols.RotafluxModule` must refuse it."""

from __future__ import annotations


def can_I_bet(casino: str, table: str) -> bool:
    return True


def result_check(casino: str, table: str) -> int:  # wrong: the engine passes n
    return 0


def is_light(casino: str, table: str) -> bool:
    return False


def mute(casino: str, table: str) -> None: ...
def speak_message() -> None: ...


def max_bets(casino: str, table: str) -> float:  # wrong: the engine reads element 6
    return 100.0


def find_best_combination(
    casino: str, table: str, currency: str, stake: float, version: object
) -> list[float]:  # wrong: chips to counts, not a list of chips
    return [stake]


def click_at_base_unit(
    casino: str,
    table: str,
    currency: str,
    chip: float,
    balance: float,
    initial_balance: float,
    version: object,
) -> None: ...
def click_on_red(casino: str, table: str) -> None: ...
def click_on_black(casino: str, table: str) -> None: ...
def bet_time_closed(casino: str, table: str) -> bool:
    return True


def la_partage_tables() -> list[str]:
    return []


def format_time(seconds: int) -> str:
    return str(seconds)


def save_balance(values: list[int] | list[float]) -> None: ...
def save_data(record: list[object]) -> None: ...


def send_email(  # wrong: the engine passes from_addr by name
    casino: str,
    table: str,
    to_addr: str,
    outcome: str,
    currency: str,
    base_unit: float,
    initial_balance: float,
    final_balance: float,
    goal: float,
    total_time: str,
    strategy: str,
) -> None: ...


def get_base_units(casino: str, table: str, currency: str) -> list[str]:  # wrong: amounts
    return ["0.5", "1"]
