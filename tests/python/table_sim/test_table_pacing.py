"""The stand-in's pacing and its book, driven in the order of a live run."""

from __future__ import annotations

import sys
import time

import pytest

import table_driver
from quintara_table import StakeRefused, TableError, rotaflux
from quintara_table import live_graph as live_graph_module


@pytest.mark.parametrize("la_partage", [False, True])
def test_each_pass_is_one_spin_and_the_books_agree(make_table, host, la_partage):
    table = make_table(seed=3, la_partage=la_partage, light_seconds=20.0)
    installation = host(table)
    with table.clock.patched_time():
        played = table_driver.play(
            installation, rotaflux, table, stake=1.5, balance=100.0, passes=40
        )

    staked = [one.spin for one in played.passes]
    first = staked[0]
    assert first is not None, "the first pass staked nothing"
    assert staked == list(range(first, first + 40)), "a pass skipped or repeated a spin"
    settled = {settlement.number - 1: settlement for settlement in table.settlements}
    for one in played.passes:
        settlement = settled[one.spin]
        assert one.result == settlement.result, "the result read is not the staked spin's"
        assert settlement.bets.as_dict() == {
            "red": 150 if one.colour == "red" else 0,
            "black": 150 if one.colour == "black" else 0,
        }
    assert table.balance == pytest.approx(played.balance)
    zeros = [one for one in played.passes if one.result == 0]
    assert zeros, "the seed should bring a zero, to see La Partage at work"
    assert any(s.paid == 75 for s in table.settlements if s.result == 0) == la_partage


def test_start_scan_reads_back_over_zeros_and_the_light_wait_takes_its_time(make_table, host):
    # History oldest first: the latest results are 0, 0, 14.
    table = make_table(history=(5, 14, 0, 0), light_seconds=60.0)
    installation = host(table)
    with table.clock.patched_time():
        played = table_driver.play(
            installation,
            rotaflux,
            table,
            stake=1.0,
            balance=100.0,
            passes=1,
            live_graph=live_graph_module,
        )
    assert played.start_scan == [0, 0, 14]
    assert table.muted
    lines = installation.session.reporter.out.lines
    assert lines[0] == "start: latest 0, 0, 14 red -> plan at 1 red, 0 black"
    assert [line for line in lines if "says" in line] == [
        f'Table 1 says: "{installation.session.message}"'
    ], "the message is printed once, under the table's own name"
    first_bet = min(s.number - 1 for s in table.settlements if s.bets.red or s.bets.black)
    assert first_bet * table.layout.spin_interval >= 60.0 - table.layout.spin_interval
    stored = installation.session.store.latest_run()
    assert stored.row["outcome"] in ("Won", "Lost")
    assert stored.spins[-1]["balance"] == played.balance
    assert (installation.charts / "run-1.png").read_bytes().startswith(b"\x89PNG")
    (report,) = installation.outbox.glob("*.eml")
    assert report.name == "run-1.eml" and "player@example.com" in report.read_text()


def test_waits_block_on_the_clock_and_time_out(make_table):
    table = make_table(bet_window=5.0, spin_interval=30.0, wait_timeout=10.0, poll=0.5)
    clock = table.clock
    assert table.wait_for_bets() and clock.elapsed_us == 0
    assert table.wait_for_close() and clock.elapsed_us == 5_000_000
    assert not table.wait_for_bets(), "the next window is 25 s away, beyond the timeout"
    assert clock.elapsed_us == 15_000_000
    assert not table.wait_for_bets() and clock.elapsed_us == 25_000_000
    assert table.wait_for_bets() and clock.elapsed_us == 30_000_000
    assert len(table.history) == 4, "spin 1's result comes in when spin 2 opens"


def test_result_check_counts_back_from_the_latest(make_table):
    table = make_table(history=(1, 2, 3))
    assert [table.result(n) for n in (1, 2, 3)] == [3, 2, 1]
    with pytest.raises(IndexError):
        table.result(4)
    with pytest.raises(TypeError):
        table.result(1.0)
    table.clock.sleep(table.layout.spin_interval)
    assert table.result(2) == 3, "a settled spin pushes the history back by one"


@pytest.mark.parametrize(
    "action, error",
    [
        (lambda t: t.place("red"), "no chip is selected"),
        (lambda t: t.select_chip(0.3, 100, 100), "no chip of 0.3"),
        (lambda t: (t.select_chip(5, 100, 100), [t.place("red") for _ in range(3)]), "maximum"),
        (lambda t: (t.select_chip(1, 100, 100), t.clock.sleep(16), t.place("red")), "closed"),
    ],
    ids=["no-chip", "unknown-chip", "above-maximum", "closed"],
)
def test_the_table_refuses_what_a_real_table_would(make_table, action, error):
    table = make_table(maximum=10.0)
    with pytest.raises(TableError, match=error):
        action(table)


def test_chips_cannot_overdraw_the_book_and_a_refused_chip_takes_back_its_stake(make_table):
    table = make_table(balance=2.5)
    # A stake of 1 on red, whole.
    table.check_covers(1.0)
    table.select_chip(1, 2.5, 2.5)
    table.place("red")
    # The next stake is covered as asked, but more chips come than the book can pay: the
    # table refuses the stake, and its chips already placed come back to the book.
    table.check_covers(1.0)
    table.place("black")
    with pytest.raises(StakeRefused, match="given back") as refused:
        table.place("black")
    assert (refused.value.stake, refused.value.balance) == (2.0, 1.5)
    assert table.balance == 1.5
    assert table.bets[table.current_spin].as_dict() == {"red": 100, "black": 0}
    # A stake above the balance is refused before any chip of it.
    with pytest.raises(StakeRefused, match=r"does not cover a stake of 2\.00"):
        table.check_covers(2.0)
    assert table.balance == 1.5


@pytest.mark.parametrize(
    "call",
    [
        lambda: rotaflux.can_I_bet("Other Casino", "Table 1"),
        lambda: rotaflux.result_check("Simulated Casino", "Table 9", 1),
        lambda: rotaflux.find_best_combination("Simulated Casino", "Table 1", "USD", 1.0, "v"),
    ],
    ids=["casino", "table", "currency"],
)
def test_operations_refuse_another_table(make_table, host, call):
    host(make_table())
    with pytest.raises((LookupError, ValueError)):
        call()


def test_operations_need_an_installed_table():
    with pytest.raises(RuntimeError, match="install"):
        rotaflux.la_partage_tables()


def test_install_registers_the_host_modules_and_uninstall_restores(make_table, host):
    before = sys.modules.get("Rotaflux")
    installation = host(make_table())
    assert sys.modules["Rotaflux"] is rotaflux
    assert sys.modules["Live_Graph"] is live_graph_module
    installation.uninstall()
    assert sys.modules.get("Rotaflux") is before


def test_patched_time_moves_the_table_clock_and_is_restored(make_table):
    table = make_table()
    real_sleep = time.sleep
    started = time.monotonic()
    with table.clock.patched_time():
        time.sleep(3600)
        assert time.time() == pytest.approx(1_700_000_000.0 + 3600)
        assert time.localtime().tm_year == 2023
    assert time.monotonic() - started < 5, "speed 0 must not really wait"
    assert time.sleep is real_sleep
    assert len(table.settlements) == 120, "an hour of 30-second spins is settled"


def test_speed_scales_real_waiting():
    from quintara_table import TableClock

    clock = TableClock(speed=50)
    started = time.monotonic()
    clock.sleep(5)
    assert 0.09 <= time.monotonic() - started < 1.0
    assert clock.elapsed_us == 5_000_000
