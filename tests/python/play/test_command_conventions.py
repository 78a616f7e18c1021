"""What the subcommands that take run parameters do alike, and the analysis charts."""

from __future__ import annotations

import argparse
import subprocess
import sys

import pytest

from quintara_cli import plots

WARNING = "warning: the loss limit 150 is above the balance 100, so the book may go below zero"

QUICK = {
    "odds": ["--runs", "10"],
    "best-unit": ["--repeats", "0"],
    "map": ["--units", "1", "--goals", "10"],
}


def quintara(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-m", "quintara_cli", *args], capture_output=True, text=True, timeout=120
    )


@pytest.mark.parametrize("command", sorted(QUICK))
def test_a_loss_limit_above_the_balance_is_allowed_with_the_same_warning(command):
    finished = quintara(command, *QUICK[command], "--balance", "100", "--max-loss", "150")
    assert finished.returncode == 0, finished.stderr
    assert f"quintara {command}: {WARNING}" in finished.stderr


@pytest.mark.parametrize("command", sorted(QUICK))
def test_a_loss_limit_of_0_is_taken_without_a_warning(command):
    finished = quintara(command, *QUICK[command], "--max-loss", "0")
    assert finished.returncode == 0, finished.stderr
    assert "warning" not in finished.stderr


@pytest.fixture
def drawn(monkeypatch):
    """Keeps the figures the analysis plots close after saving them."""
    import matplotlib.pyplot as pyplot

    figures = []
    close = pyplot.close

    def keep(figure=None):
        figures.append(figure)
        close(figure)

    monkeypatch.setattr(pyplot, "close", keep)
    return figures


def test_the_best_unit_plot_labels_its_log_axis_with_the_units(tmp_path, drawn):
    units = [0.1, 0.2, 0.5, 1.0, 2.0, 5.0]
    rows = [(unit, p) for unit, p in zip(units, [0.0, 0.0, 0.0, 0.6955, 0.7034, 0.6329])]
    plots.units(tmp_path / "units.png", argparse.ArgumentParser(), rows, [0.009] * 6, 2.0, "units")
    (figure,) = drawn
    axes = figure.axes[0]
    assert axes.get_xscale() == "log"
    assert [label.get_text() for label in axes.get_xticklabels()] == [
        "0.1",
        "0.2",
        "0.5",
        "1",
        "2",
        "5",
    ]
    legend = axes.get_legend().get_window_extent()
    assert legend.y1 < axes.get_window_extent().y0, "the legend stands below the curve"


def test_the_distribution_plot_shows_percent(tmp_path, drawn):
    parser = argparse.ArgumentParser()
    plots.distribution(tmp_path / "d.png", parser, [(90.0, 0.25), (120.0, 0.75)], 120.0, 100.0, "d")
    (figure,) = drawn
    axes = figure.axes[0]
    assert axes.get_ylabel() == "probability (%)"
    assert sorted(bar.get_height() for bar in axes.patches) == [25.0, 75.0]
