"""A small host for one simulated table: the least a host's main module needs for the
`Quintara` engine, with the types that `quintara_host_protocols.RotafluxModule` checks.

Betting closes when the engine asks `bet_time_closed`, and the next spin comes when it
then asks `can_I_bet`, so exactly one stake stands on each spin. The wheel is seeded,
so a run is the same every time.
"""

from __future__ import annotations

import random

CHIPS_IN_CENTS = (500, 100, 50, 10, 1)  # largest first, for the greedy split

wheel = random.Random(7)
results = [wheel.randrange(37) for _ in range(5)]  # the latest last
betting_closed = False
selected_chip = 0.0
stakes: list[tuple[str, float]] = []
records: list[list[object]] = []
balances: list[list[int] | list[float]] = []
reports: list[dict[str, object]] = []


def can_I_bet(casino: str, table: str) -> bool:
    global betting_closed
    if betting_closed:
        results.append(wheel.randrange(37))
        betting_closed = False
    return True


def result_check(casino: str, table: str, n: int) -> int:
    return results[-n]


def is_light(casino: str, table: str) -> bool:
    return False


def mute(casino: str, table: str) -> None:
    pass


def speak_message() -> None:
    pass


def max_bets(casino: str, table: str) -> list[float]:
    return [0.0] * 6 + [100.0]  # element 6: the even-money maximum


def find_best_combination(
    casino: str, table: str, currency: str, stake: float, version: object
) -> dict[float, int]:
    cents = round(stake * 100)
    split = {}
    for chip in CHIPS_IN_CENTS:
        count, cents = divmod(cents, chip)
        if count:
            split[chip / 100] = count
    return split


def click_at_base_unit(
    casino: str,
    table: str,
    currency: str,
    chip: float,
    balance: float,
    initial_balance: float,
    version: object,
) -> None:
    global selected_chip
    selected_chip = chip


def click_on_red(casino: str, table: str) -> None:
    stakes.append(("red", selected_chip))


def click_on_black(casino: str, table: str) -> None:
    stakes.append(("black", selected_chip))


def bet_time_closed(casino: str, table: str) -> bool:
    global betting_closed
    betting_closed = True
    return True


def la_partage_tables() -> list[str]:
    return []


def format_time(seconds: int) -> str:
    return f"{seconds // 60} min {seconds % 60} s"


def save_balance(values: list[int] | list[float]) -> None:
    balances.append(values)


def save_data(record: list[object]) -> None:
    records.append(record)


def send_email(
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
    *,
    from_addr: str,
) -> None:
    reports.append({"to": to_addr, "from": from_addr, "outcome": outcome, "final": final_balance})


def get_base_units(casino: str, table: str, currency: str) -> list[float]:
    return [0.5, 1.0, 2.0]
