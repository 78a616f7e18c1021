"""The charts of the analysis subcommands, drawn off-screen with matplotlib."""

from __future__ import annotations

import argparse
import os
import warnings
from pathlib import Path
from typing import List, Optional, Sequence, Tuple

from quintara_cli import plot_extra


def _pyplot(parser: argparse.ArgumentParser):
    try:
        import matplotlib
    except ImportError:
        parser.error(f"argument --plot: {plot_extra.hint('the plot')}")
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    return pyplot


def check_target(path: Optional[Path], parser: argparse.ArgumentParser) -> None:
    """Refuses, before any work, a chart that could not be written: no matplotlib, a
    folder that is missing or not writable, a folder where the file should be."""
    if path is None:
        return
    _pyplot(parser)
    folder = path.parent
    if path.is_dir():
        parser.error(f"argument --plot: {str(path)!r} is a folder")
    if not folder.is_dir():
        parser.error(f"argument --plot: {str(folder)!r} is not a folder")
    if not os.access(folder, os.W_OK):
        parser.error(f"argument --plot: cannot write in {str(folder)!r}")


def _save(figure, path: Path, parser: argparse.ArgumentParser) -> None:
    try:
        with warnings.catch_warnings():
            # Extreme amounts make matplotlib warn about margins and overflowing scales;
            # the chart is drawn as well as it can be.
            warnings.simplefilter("ignore")
            figure.tight_layout()
            figure.savefig(path, dpi=120)
    except OSError as error:
        parser.error(f"argument --plot: cannot write {str(path)!r}: {error}")
    except (ValueError, OverflowError) as error:
        # An unknown file type, or amounts whose axes matplotlib cannot lay out.
        parser.error(f"argument --plot: cannot draw {str(path)!r}: {error}")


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
    axes.bar(balances, [100 * p for _, p in rows], width=width, color=colours)
    axes.axvline(opening, color="grey", linestyle=":", label=f"opening balance {opening:g}")
    axes.axvline(goal_line, color="tab:green", linestyle="--", label=f"goal line {goal_line:g}")
    axes.set_xlabel("final balance")
    axes.set_ylabel("probability (%)")
    axes.set_title(title)
    axes.legend()
    _save(figure, path, parser)
    pyplot.close(figure)


def units(
    path: Path,
    parser: argparse.ArgumentParser,
    rows: Sequence[Tuple[float, Optional[float]]],
    noise: List[float],
    best: Optional[float],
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
    if best is not None:
        axes.axvline(best, color="tab:green", linestyle="--", label=f"exact best {best:g}")
    if len({unit for unit, _, _ in shown}) > 1 and min(unit for unit, _, _ in shown) > 0:
        axes.set_xscale("log")
        # The log axis is labelled with the units themselves, not with powers of ten.
        ticks = sorted({unit for unit, _ in rows})
        axes.set_xticks(ticks, labels=[f"{unit:g}" for unit in ticks])
        axes.minorticks_off()
    axes.set_xlabel("base unit")
    axes.set_ylabel("probability of reaching the goal (%)")
    axes.set_title(title)
    # Below the axes, where no curve runs.
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2, fontsize=8)
    _save(figure, path, parser)
    pyplot.close(figure)


def heatmap(
    path: Path,
    parser: argparse.ArgumentParser,
    units: Sequence[float],
    goals: Sequence[float],
    probabilities: Sequence[Sequence[Optional[float]]],
    taken: Sequence[bool],
    results: Sequence[Sequence[Optional[float]]],
    best: Sequence[Optional[int]],
    title: str,
) -> None:
    """Probability of reaching the goal by unit (rows) and goal (columns), each cell
    labelled with its value; ineligible cells grey, units whose first stake the table
    refuses labelled so (`taken` false), the best unit per goal framed."""
    pyplot = _pyplot(parser)
    import numpy
    from matplotlib.patches import Rectangle

    grid = numpy.array(
        [[numpy.nan if p is None else 100 * p for p in row] for row in probabilities], dtype=float
    )
    columns, rows = len(goals), len(units)
    figure, axes = pyplot.subplots(
        figsize=(min(24.0, max(6.5, 0.9 * columns + 3)), min(24.0, max(4.0, 0.55 * rows + 2)))
    )
    colours = pyplot.get_cmap("viridis").copy()
    colours.set_bad("lightgrey")
    image = axes.imshow(
        numpy.ma.masked_invalid(grid), cmap=colours, vmin=0, vmax=100, aspect="auto",
        origin="lower", interpolation="nearest",
    )
    axes.set_xticks(range(columns), labels=[f"{goal:g}" for goal in goals])
    axes.set_yticks(range(rows), labels=[f"{unit:g}" for unit in units])
    axes.set_xlabel("goal")
    axes.set_ylabel("base unit")
    # Small grids show the expected result under the probability; large ones only the latter.
    detailed = columns <= 12 and rows <= 20
    size = max(3.0, min(9.0, 220 / max(columns, rows, 1)))
    for i in range(rows):
        for j in range(columns):
            p, result = probabilities[i][j], results[i][j]
            if p is None:
                text, colour = "ineligible", "dimgrey"
            elif not taken[i]:
                text, colour = "above\ntable max", "white"
            else:
                text = f"{100 * p:.1f} %" + (f"\n{result:+.2f}" if detailed else "")
                colour = "white" if p < 0.6 else "black"
            axes.text(j, i, text, ha="center", va="center", fontsize=size, color=colour)
    for j, i in enumerate(best):
        if i is not None:
            axes.add_patch(
                Rectangle(
                    (j - 0.5, i - 0.5), 1, 1, fill=False, edgecolor="red", linewidth=2,
                    clip_on=False,
                )
            )
    figure.colorbar(image, ax=axes, label="probability of reaching the goal (%)")
    if any(row is not None for row in best):
        title += "\nframed: the best unit for each goal"
    axes.set_title(title)
    _save(figure, path, parser)
    pyplot.close(figure)
