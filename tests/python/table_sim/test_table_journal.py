"""The stand-in's journal of a real engine run whose chips cannot make the plan's stakes."""

from __future__ import annotations

import importlib.util
import json
import subprocess
import sys
import textwrap

import pytest

# A table whose split keeps only the chips that fit and drops the rest, as a host with no
# small chips would answer; the run plays in a fresh interpreter, whose engine binds the
# stand-in (this process's engine may be bound to another test's fake host).
SHORT_SPLITS = textwrap.dedent(
    """
    import io, json, sys
    from quintara_table import RunReporter, RunRequest, Table, TableClock, TableLayout, Wheel
    from quintara_table import install
    from quintara_table.chips import ChipSet, to_cents

    class WholeChips(ChipSet):
        def split(self, stake):
            counts, _ = self.split_cents(to_cents(stake))
            return {cents / 100: count for cents, count in counts}

    layout = TableLayout(light_seconds=0.0, la_partage=True, chips=(1, 2, 5, 10, 25, 100))
    table = Table(TableClock(speed=0, origin=1_700_000_000.0), layout, wheel=Wheel(5),
                  history=(17, 0, 14), balance=100.0)
    table.chips = WholeChips(layout.chips)
    with install(table, None, window=False, reporter=RunReporter(io.StringIO())) as host:
        import Quintara
        journal = host.play(Quintara, RunRequest(1.5, 100.0, 10.0, 50.0, live_stats=False))
    json.dump({"discrepancies": journal.discrepancies, "final": journal.final_balance,
               "table": table.balance_cents, "stakes": [s.stake_cents for s in journal.spins],
               "balances": journal.balances()}, sys.stdout)
    """
)


@pytest.fixture
def engine_built():
    if importlib.util.find_spec("Quintara") is None:
        pytest.skip("the engine module Quintara is not built")


def test_a_run_of_splits_short_of_the_stake_keeps_the_book_equal_to_the_table(engine_built):
    finished = subprocess.run(
        [sys.executable, "-c", SHORT_SPLITS], capture_output=True, text=True, timeout=120
    )
    assert finished.returncode == 0, finished.stderr
    run = json.loads(finished.stdout)
    assert run["discrepancies"] == []
    assert round(run["final"] * 100) == run["table"]
    assert run["balances"][-1] == run["final"]
    # Stakes of 1.5, 3, 4.5, ... units of 1.5 stand on the table as whole chips.
    assert run["stakes"] and all(cents % 100 == 0 for cents in run["stakes"])
    assert any(cents for cents in run["stakes"])
