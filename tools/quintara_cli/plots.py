"""The charts of the analysis subcommands, drawn off-screen with matplotlib."""

from __future__ import annotations

import argparse
from pathlib import Path
from typing import List, Optional, Sequence, Tuple


def _pyplot(parser: argparse.ArgumentParser):
    try:
        import matplotlib
    except ImportError:
        parser.error("argument --plot: matplotlib is not installed (pip install matplotlib)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    return pyplot


def _save(figure, path: Path, parser: argparse.ArgumentParser) -> None:
    try:
        figure.savefig(path, dpi=120)
    except (OSError, ValueError) as error:
        parser.error(f"argument --plot: cannot write {str(path)!r}: {error}")


def distribution(
    path: Path,
    parser: argparse.ArgumentParser,
    rows: Sequence[Tuple[float, float]],
    goal_line: float,
    opening: float,
    title: str,
) -> None:
    """Final balance against its probability, the runs that reach the goal in green."""
    pyplot = _pyplot(parser)
    figure, axes = pyplot.subplots(figsize=(9, 4.8))
    balances = [balance for balance, _ in rows]
    spread = (max(balances) - min(balances)) if len(balances) > 1 else 1.0
    width = max(spread / 150, 1e-9)
    colours = ["tab:green" if balance >= goal_line else "tab:red" for balance in balances]
    axes.bar(balances, [p for _, p in rows], width=width, color=colours)
    axes.axvline(opening, color="grey", linestyle=":", label=f"opening balance {opening:g}")
    axes.axvline(goal_line, color="tab:green", linestyle="--", label=f"goal line {goal_line:g}")
    axes.set_xlabel("final balance")
    axes.set_ylabel("probability")
    axes.set_title(title)
    axes.legend()
    figure.tight_layout()
    _save(figure, path, parser)
    pyplot.close(figure)


def units(
    path: Path,
    parser: argparse.ArgumentParser,
    rows: Sequence[Tuple[float, Optional[float]]],
    noise: List[float],
    best: float,
    title: str,
) -> None:
    """Exact probability against unit, with the 95% spread of a 10000-run estimate."""
    pyplot = _pyplot(parser)
    figure, axes = pyplot.subplots(figsize=(8, 4.8))
    shown = [(unit, p, half) for (unit, p), half in zip(rows, noise) if p is not None]
    if shown:
        axes.errorbar(
            [unit for unit, _, _ in shown],
            [100 * p for _, p, _ in shown],
            yerr=[100 * half for _, _, half in shown],
            fmt="o-",
            capsize=4,
            label="exact, with the 95% spread of a 10000-run estimate",
        )
    axes.axvline(best, color="tab:green", linestyle="--", label=f"exact best {best:g}")
    if len({unit for unit, _, _ in shown}) > 1 and min(unit for unit, _, _ in shown) > 0:
        axes.set_xscale("log")
    axes.set_xlabel("base unit")
    axes.set_ylabel("probability of reaching the goal (%)")
    axes.set_title(title)
    axes.legend()
    figure.tight_layout()
    _save(figure, path, parser)
    pyplot.close(figure)
