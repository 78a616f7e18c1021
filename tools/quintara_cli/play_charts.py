"""The histogram of a batch of runs at the simulated table, drawn off-screen with matplotlib.

Each batch gets a file of its own, `batch-N.png` with the first free N, created
exclusively so that two batches never write into one file.
"""

from __future__ import annotations

import itertools
from collections.abc import Sequence
from pathlib import Path
from typing import BinaryIO


def _new_file(folder: Path) -> tuple[Path, BinaryIO]:
    folder.mkdir(parents=True, exist_ok=True)
    for number in itertools.count(1):
        path = folder / f"batch-{number}.png"
        try:
            return path, open(path, "xb")
        except FileExistsError:
            continue
    raise AssertionError("unreachable")


def batch_histogram(
    folder: Path,
    *,
    observed: dict[float, float],
    exact: Sequence[tuple[float, float]],
    goal_line: float,
    loss_floor: float,
    opening: float,
    currency: str,
    title: str,
) -> Path:
    """Share of runs at each final balance, with the exact probability of each drawn over
    it; the bars of balances that reach the goal are green. Returns the file written."""
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure

    balances = sorted(set(observed) | {balance for balance, _ in exact})
    gaps = [b - a for a, b in zip(balances, balances[1:]) if b > a]
    width = 0.8 * min(gaps) if gaps else 1.0
    figure = Figure(figsize=(10, 5.4))
    axes = figure.add_subplot()
    for reached, colour, text in (
        (True, "tab:green", "runs at or above the goal line"),
        (False, "tab:red", "runs below the goal line"),
    ):
        shown = sorted(b for b in observed if (b >= goal_line) == reached)
        if shown:
            axes.bar(
                shown,
                [100 * observed[b] for b in shown],
                width=width,
                color=colour,
                alpha=0.75,
                label=text,
            )
    axes.scatter(
        [b for b, _ in exact],
        [100 * p for _, p in exact],
        marker="_",
        s=max(60.0, 400.0 / max(1, len(balances)) * 10),
        linewidths=2.2,
        color="black",
        zorder=3,
        label="exact probability",
    )
    # The lines stand in front of the bars: a bar at the goal line must not hide it.
    for value, colour, style, text in (
        (goal_line, "black", "--", "goal line"),
        (opening, "grey", ":", "opening"),
        (loss_floor, "tab:red", "--", "loss floor"),
    ):
        axes.axvline(
            value, color=colour, linestyle=style, linewidth=1, zorder=4, label=f"{text} {value:g}"
        )
    axes.set_xlabel(f"final balance ({currency})")
    axes.set_ylabel("share of runs (%)")
    axes.set_title(title, fontsize=10)
    axes.grid(True, axis="y", alpha=0.3)
    axes.legend(loc="upper left", fontsize=8)
    figure.tight_layout()
    path, file = _new_file(folder)
    with file:
        figure.savefig(file, format="png", dpi=110)
    return path
