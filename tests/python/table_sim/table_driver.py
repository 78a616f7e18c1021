"""A small player that calls the stand-in host in the engine's order.

It is no staking plan: it stakes a flat amount on the colour of the latest non-zero
result. What it keeps is the order and the pacing of the host calls of a live run (the
start scan, the light wait with its mute, two messages and the 7-second pause, the bet
step, the close-then-open wait before reading a result, the 1-second pause, the records
and the report), so the stand-in can be tested without the engine.
"""

from __future__ import annotations

import time
from dataclasses import dataclass, field

from quintara_table import RED, RunRequest


@dataclass
class Pass:
    """One pass of the player's loop: the spin it staked on (None when the table took no
    bet) and the result it read."""

    spin: int | None
    stake: float
    colour: str
    result: int | None


@dataclass
class Played:
    balance: float
    start_scan: list[int]
    passes: list[Pass] = field(default_factory=list)


def play(
    installation, host, table, *, stake: float, balance: float, passes: int, live_graph=None
) -> Played:
    """Begins a run at the installation's session, plays it and ends it."""
    session = installation.session
    session.begin_run(RunRequest(stake, balance, 10.0, balance, live_stats=bool(live_graph)))
    try:
        return _play(
            host, table, stake=stake, balance=balance, passes=passes, live_graph=live_graph
        )
    finally:
        session.end_run()


def _play(host, table, *, stake: float, balance: float, passes: int, live_graph) -> Played:
    casino, name, currency = table.layout.casino, table.layout.name, table.layout.currency
    start = time.time()
    assert host.can_I_bet(casino, name)
    scanned, index, result = [], 1, 0
    while result == 0:
        result = host.result_check(casino, name, index)
        scanned.append(result)
        index += 1
    muted = told = False
    while host.is_light(casino, name):
        if not muted:
            host.mute(casino, name)
            muted = True
        if not told:
            host.speak_message()
            time.sleep(7)
            host.speak_message()
            told = True
    graph = None
    if live_graph is not None:
        graph = live_graph.LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", balance)
        graph.update_graph("Quintara", [0], [balance], 0)
        graph.keep_alive()
    played = Played(balance=balance, start_scan=scanned)
    spins, balances = [], []
    colour = "red" if result in RED else "black"
    for number in range(passes):
        assert stake <= host.max_bets(casino, name)[6]
        staked_on = None
        if host.can_I_bet(casino, name):
            staked_on = table.current_spin
            spins.append(number)
            balances.append(played.balance)
            for chip, count in host.find_best_combination(
                casino, name, currency, stake, "v"
            ).items():
                host.click_at_base_unit(casino, name, currency, chip, played.balance, balance, "v")
                for _ in range(count):
                    (host.click_on_red if colour == "red" else host.click_on_black)(casino, name)
            played.balance = round(played.balance - stake, 2)
        read = None
        if host.bet_time_closed(casino, name) and host.can_I_bet(casino, name):
            read = host.result_check(casino, name, 1)
            if (read in RED) == (colour == "red") and read != 0:
                played.balance = round(played.balance + 2 * stake, 2)
            if name in host.la_partage_tables() and read == 0:
                played.balance += round(0.5 * stake, 2)
        played.passes.append(Pass(staked_on, stake, colour, read))
        if read:
            colour = "red" if read in RED else "black"
        time.sleep(1)
    spins.append(passes)
    balances.append(played.balance)
    if graph is not None:
        graph.update_graph("Quintara", spins, balances, 0)
        graph.keep_alive()
    total_time = host.format_time(int(time.time() - start))
    outcome = "Won" if played.balance > balance else "Lost"
    host.save_balance(spins)
    host.save_balance(balances)
    record = [
        time.strftime("%d/%m/%Y", time.localtime()),
        casino,
        "Quintara",
        stake,
        balance,
        10.0,
        played.balance,
        outcome,
        total_time,
    ]
    host.save_data(record)
    host.send_email(
        casino,
        name,
        "player@example.com",
        outcome,
        currency,
        stake,
        balance,
        played.balance,
        10.0,
        total_time,
        "Quintara",
        from_addr="support@example.com",
    )
    if graph is not None:
        graph.run()
    return played
