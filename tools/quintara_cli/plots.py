"""The charts of the analysis subcommands, drawn off-screen with matplotlib."""

from __future__ import annotations

import os
import warnings
from collections.abc import Sequence
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING

from quintara_cli import plot_extra

if TYPE_CHECKING:
    from matplotlib.figure import Figure


class ChartError(Exception):
    """A chart that cannot be drawn or written; the command reports it as a usage error
    of --plot."""


def _pyplot() -> ModuleType:
    try:
        import matplotlib
    except ImportError:
        raise ChartError(plot_extra.hint("the plot")) from None
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    return pyplot


def check_target(path: Path | None) -> None:
    """Refuses, before any work, a chart that could not be written: no matplotlib, a
    folder that is missing or not writable, a folder where the file should be."""
    if path is None:
        return
    _pyplot()
    folder = path.parent
    if path.is_dir():
        raise ChartError(f"{str(path)!r} is a folder")
    if not folder.is_dir():
        raise ChartError(f"{str(folder)!r} is not a folder")
    if not os.access(folder, os.W_OK):
        raise ChartError(f"cannot write in {str(folder)!r}")


def _save(figure: Figure, path: Path, bottom: float = 0.0) -> None:
    """Writes the chart, leaving `bottom` (a share of the height) free for a caption."""
    try:
        with warnings.catch_warnings():
            # Extreme amounts make matplotlib warn about margins and overflowing scales;
            # the chart is drawn as well as it can be.
            warnings.simplefilter("ignore")
            figure.tight_layout(rect=(0.0, bottom, 1.0, 1.0))
            figure.savefig(path, dpi=120)
    except OSError as error:
        raise ChartError(f"cannot write {str(path)!r}: {error}") from None
    except (ValueError, OverflowError) as error:
        # An unknown file type, or amounts whose axes matplotlib cannot lay out.
        raise ChartError(f"cannot draw {str(path)!r}: {error}") from None


def distribution(
    path: Path,
    rows: Sequence[tuple[float, float]],
    goal_line: float,
    opening: float,
    title: str,
) -> None:
    """Final balance against its probability, the runs that reach the goal in green."""
    pyplot = _pyplot()
    figure, axes = pyplot.subplots(figsize=(9, 4.8))
    balances = [balance for balance, _ in rows]
    spread = (max(balances) - min(balances)) if len(balances) > 1 else 1.0
    width = max(spread / 150, 1e-9)
    for reached, colour, label in (
        (True, "tab:green", "reaches the goal"),
        (False, "tab:red", "below the goal line"),
    ):
        shown = [(balance, p) for balance, p in rows if (balance >= goal_line) == reached]
        if shown:
            axes.bar(
                [balance for balance, _ in shown],
                [100 * p for _, p in shown],
                width=width,
                color=colour,
                label=label,
            )
    # The lines stand in front of the bars: a bar at the goal line must not hide it.
    axes.axvline(
        opening, color="grey", linestyle=":", zorder=3, label=f"opening balance {opening:g}"
    )
    axes.axvline(
        goal_line, color="black", linestyle="--", zorder=3, label=f"goal line {goal_line:g}"
    )
    axes.set_xlabel("final balance")
    axes.set_ylabel("probability (%)")
    axes.set_title(title)
    axes.legend()
    _save(figure, path)
    pyplot.close(figure)


def units(
    path: Path,
    rows: Sequence[tuple[float, float | None]],
    noise: list[float],
    picks: Sequence[float] | None,
    best: float | None,
    title: str,
    finding: str,
) -> None:
    """Exact probability against unit, with the 95% spread of a 10000-run estimate;
    `picks`, the share of repeated searches that chose each unit, as bars behind it, and
    `finding`, the command's answer, under the title."""
    pyplot = _pyplot()
    figure, axes = pyplot.subplots(figsize=(8, 5.2))
    shown = [(unit, p, half) for (unit, p), half in zip(rows, noise) if p is not None]
    handles = []
    if picks is not None:
        shares = axes.twinx()
        # Bars a fixed share of their unit wide, so they look alike on the log axis.
        shares.bar(
            [unit for unit, _ in rows],
            [100 * share for share in picks],
            width=[0.25 * unit for unit, _ in rows],
            color="tab:orange",
            alpha=0.35,
            label="picks of the 10000-run search (right axis)",
        )
        shares.set_ylim(0, 100)
        shares.set_ylabel("repeated searches picking the unit (%)")
        # The curve stands in front of the bars of the twin axes.
        axes.set_zorder(shares.get_zorder() + 1)
        axes.patch.set_visible(False)
        handles += shares.get_legend_handles_labels()[0]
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
    if len({unit for unit, _ in rows}) > 1:
        axes.set_xscale("log")
        # The log axis is labelled with the units themselves, not with powers of ten.
        ticks = sorted({unit for unit, _ in rows})
        axes.set_xticks(ticks, labels=[f"{unit:g}" for unit in ticks])
        axes.minorticks_off()
    axes.set_xlabel("base unit")
    axes.set_ylabel("probability of reaching the goal (%)")
    axes.set_title(f"{title}\n{finding}" if finding else title, fontsize=10)
    handles = axes.get_legend_handles_labels()[0] + handles
    # Below the axes, where no curve runs.
    axes.legend(
        handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, fontsize=8
    )
    _save(figure, path)
    pyplot.close(figure)


def heatmap(
    path: Path,
    units: Sequence[float],
    goals: Sequence[float],
    probabilities: Sequence[Sequence[float | None]],
    taken: Sequence[bool],
    results: Sequence[Sequence[float | None]],
    best: Sequence[int | None],
    title: str,
) -> None:
    """Probability of reaching the goal by unit (rows) and goal (columns), each cell
    labelled with its value and, on small grids, the expected result under it; ineligible
    cells grey, units whose first stake the table refuses labelled so (`taken` false), the
    best unit per goal framed. A caption under the grid says what each number is."""
    pyplot = _pyplot()
    import numpy
    from matplotlib.patches import Rectangle

    grid = numpy.array(
        [[numpy.nan if p is None else 100 * p for p in row] for row in probabilities], dtype=float
    )
    columns, rows = len(goals), len(units)
    figure, axes = pyplot.subplots(
        figsize=(min(24.0, max(7.5, 0.9 * columns + 3)), min(24.0, max(4.6, 0.55 * rows + 2.6)))
    )
    colours = pyplot.get_cmap("viridis").with_extremes(bad="lightgrey")
    image = axes.imshow(
        numpy.ma.masked_invalid(grid),
        cmap=colours,
        vmin=0,
        vmax=100,
        aspect="auto",
        origin="lower",
        interpolation="nearest",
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
                shown = f"\n{result:+.2f}" if detailed and result is not None else ""
                text = f"{100 * p:.4f} %{shown}"
                colour = "white" if p < 0.6 else "black"
            axes.text(j, i, text, ha="center", va="center", fontsize=size, color=colour)
    for j, framed in enumerate(best):
        if framed is not None:
            axes.add_patch(
                Rectangle(
                    (j - 0.5, framed - 0.5),
                    1,
                    1,
                    fill=False,
                    edgecolor="red",
                    linewidth=2,
                    clip_on=False,
                )
            )
    figure.colorbar(image, ax=axes, label="probability of reaching the goal (%)")
    caption = ["each cell: the probability of reaching the goal"]
    if detailed:
        caption.append("under it: the expected result of one run, in the table's currency")
    if any(row is not None for row in best):
        caption.append("framed in red: the best unit for the goal")
    axes.set_title(title, fontsize=10, pad=10)
    # Under the grid, one line each, so that the title stays one line above it.
    figure.text(0.01, 0.01, "\n".join(caption), fontsize=8, ha="left", va="bottom")
    _save(figure, path, bottom=0.05 * len(caption))
    pyplot.close(figure)


def cumulative(
    path: Path,
    lines: Sequence[tuple[str, Sequence[tuple[float, float]], bool]],
    goal_line: float,
    floor: float,
    title: str,
) -> None:
    """For each (label, distribution, estimated) a step line of the chance that a run ends
    at or below each final balance; estimated lines dashed. The goal line and the loss
    floor stand across the chart, and a caption under it says how to read it: a line's
    height just below the goal line is the chance of missing the goal."""
    pyplot = _pyplot()
    figure, axes = pyplot.subplots(figsize=(10, 5.8))
    colours = pyplot.get_cmap("tab10")
    ends = [rows[-1][0] for _, rows, _ in lines if rows]
    right = max([*ends, goal_line])
    left = min([*(rows[0][0] for _, rows, _ in lines if rows), floor])
    for index, (label, rows, estimated) in enumerate(lines):
        if not rows:
            continue
        heights: list[float] = []
        total = 0.0
        for _, p in rows:
            total += p
            heights.append(100 * min(total, 1.0))
        # From 0 at the left edge, stepping up at each balance, on at 100 to the right edge.
        xs = [left, *(balance for balance, _ in rows), right]
        ys = [0.0, *heights, heights[-1]]
        axes.step(
            xs,
            ys,
            where="post",
            color=colours(index % 10),
            linestyle="--" if estimated else "-",
            linewidth=2.8 if label.startswith("Quintara") else 1.6,
            label=label,
        )
    axes.axvline(floor, color="tab:red", linestyle=":", linewidth=2, label=f"loss floor {floor:g}")
    axes.axvline(
        goal_line, color="black", linestyle=":", linewidth=2, label=f"goal line {goal_line:g}"
    )
    axes.set_ylim(0, 101)
    axes.set_xlabel("final balance")
    axes.set_ylabel("runs ending at or below this balance (%)")
    axes.set_title(title, fontsize=10)
    axes.grid(True, alpha=0.3)
    # Beside the axes, where no line runs.
    axes.legend(
        title="plan: chance of reaching the goal",
        loc="upper left",
        bbox_to_anchor=(1.01, 1.0),
        fontsize=8,
        title_fontsize=8,
    )
    figure.text(
        0.01,
        0.01,
        "each line: the share of a plan's runs that end at or below each final balance "
        "(dashed: estimated from simulated runs)\n"
        "where a line meets the goal line from the left is the chance of missing the goal: "
        "the lower, the likelier the goal",
        fontsize=8,
        ha="left",
        va="bottom",
    )
    _save(figure, path, bottom=0.08)
    pyplot.close(figure)
