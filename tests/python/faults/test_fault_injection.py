"""The fault-injection suite in `make test`: every file call of one installer load, in
each of its ways of writing, and of one `quintara play` close, faulted in turn (the short
run's faults; `make faults` sweeps more), and every run checked by fault_sweep."""

import pytest

import fault_sweep


@pytest.fixture(scope="module")
def texts():
    return fault_sweep.load_texts()


@pytest.mark.parametrize("scenario", fault_sweep.LOAD_SCENARIOS)
def test_a_load_holds_at_every_call(fault_library, texts, scenario):
    figures = fault_sweep.Figures()
    fault_sweep.sweep_load(fault_library, texts, scenario, fault_sweep.SHORT_MODES, 3, figures)
    if scenario in figures.unavailable:
        pytest.skip(figures.unavailable[scenario])
    calls, tried, held = figures.rows[scenario]
    assert calls > 20 and tried > calls, figures.rows
    assert figures.problems == [], "\n".join(figures.problems[:20])
    assert held == tried


def test_a_play_run_holds_at_every_call(fault_library):
    """One run at the stand-in table without its live chart, from the opening of its
    store to the close; `make faults` also sweeps a run that draws its chart."""
    figures = fault_sweep.Figures()
    fault_sweep.sweep_play(fault_library, fault_sweep.SHORT_MODES, 3, figures, chart=False)
    calls, tried, held = figures.rows["play"]
    assert calls > 50 and tried > calls, figures.rows
    assert figures.problems == [], "\n".join(figures.problems[:20])
    assert held == tried
