"""The stand-in for the host's live-graph component `Live_Graph`.

`LiveGraph` draws a run with matplotlib: the balance at each spin number as the engine
hands it over, the goal line and the loss floor, each booked spin marked as a win, a
loss, a La Partage refund or a spin without a stake, and below it the stake that stood on
each spin. Each `update_graph` redraws and rewrites the run's PNG file, so the chart can
be followed in any image viewer and is there after the run; when the run closes the
title gives its outcome and why it stopped. When a display is available the graph also
opens a window, kept responsive by `keep_alive`; `run` then holds it open until the user
closes it. Without a display only the Agg renderer is used and `run` returns at once.

The host tells the graph which run it belongs to with `follow`, and so where its PNG
goes; `configure` sets the file and the window for a graph drawn outside any run. A PNG
of a run that cannot be written (a full disk) is noted in the run's journal and the run
goes on: the chart only shows the run, and a run is never stopped for it. A host that
shows the run elsewhere (the page of `quintara serve`) has the graph drawn only at the
close with `draw_each_update(False)`, so a fast run is not held up by the drawing.
"""

from __future__ import annotations

import os
import sys
from collections.abc import Mapping, Sequence
from pathlib import Path

from .files import failure_text, written_whole
from .journal import STOP_TEXTS, BookedSpin, RunJournal, RunListener

_FILE_BACKENDS = {"agg", "cairo", "pdf", "pgf", "ps", "svg", "template"}

_settings: dict[str, object] = {
    "png_path": Path("quintara_live_graph.png"),
    "window": None,
    "journal": None,
    "run_png_path": None,
    "draw_each_update": True,
}

_MARKS = {
    # booking or refund: (marker, colour, legend text)
    "win": ("^", "tab:green", "won"),
    "loss": ("v", "tab:red", "lost"),
    "refund": ("D", "tab:orange", "zero, half back"),
    "none": ("o", "tab:grey", "no stake"),
}


def has_display(environ: Mapping[str, str] = os.environ, platform: str = sys.platform) -> bool:
    """Whether a window can be shown: never when QUINTARA_HEADLESS is set or the
    matplotlib backend is forced to Agg; on Linux and the BSDs only with an X or Wayland
    display; elsewhere always."""
    if environ.get("QUINTARA_HEADLESS", "") not in ("", "0"):
        return False
    if environ.get("MPLBACKEND", "").lower() == "agg":
        return False
    if platform.startswith(("linux", "freebsd", "openbsd", "netbsd")):
        return bool(environ.get("DISPLAY") or environ.get("WAYLAND_DISPLAY"))
    return True


def configure(png_path: str | os.PathLike, window: bool | None = None) -> None:
    """Sets the PNG file of graphs drawn outside a run, and whether graphs open a window
    (None: when a display exists)."""
    _settings["png_path"] = Path(png_path)
    _settings["window"] = window


def draw_each_update(each: bool) -> None:
    """Whether every `update_graph` redraws the chart and its PNG (True), or only the
    close does; a window, when shown, is always redrawn."""
    _settings["draw_each_update"] = bool(each)


def follow(journal: RunJournal | None, png_path: Path | None) -> None:
    """Ties the graphs created from now on to a run and its own PNG file (None: none)."""
    _settings["journal"] = journal
    _settings["run_png_path"] = png_path


def _kind(spin: BookedSpin) -> str:
    if spin.refund:
        return "refund"
    if not spin.stake_cents:
        return "none"
    return "win" if spin.net_cents > 0 else "loss"


class LiveGraph(RunListener):
    """A live chart of one run: balance and stakes against the spin number."""

    def __init__(self, title: str, series_name: str, icon_path: str, initial_balance: float):
        self.title = title
        self.series_name = series_name
        self.icon_path = icon_path
        self.initial_balance = float(initial_balance)
        self.journal: RunJournal | None = _settings["journal"]  # type: ignore[assignment]
        run_png = _settings["run_png_path"] if self.journal is not None else None
        self.png_path = Path(run_png or _settings["png_path"])  # type: ignore[arg-type]
        if self.journal is not None:
            self.journal.listeners.append(self)
        window = _settings["window"]
        self.window = has_display() if window is None else bool(window)
        self.updates = 0
        self.series: dict[str, tuple[list[int], list[float]]] = {}
        self.stake = 0.0
        self.closed = False
        self._write_failure: str | None = None
        self._pyplot = None
        if self.window:
            import matplotlib.pyplot as pyplot

            # A display without a GUI toolkit leaves matplotlib on a file backend.
            if pyplot.get_backend().lower() in _FILE_BACKENDS:
                self.window = False
            else:
                self._pyplot = pyplot
        size = (10, 6.2)
        if self._pyplot is not None:
            self._pyplot.ion()
            self.figure = self._pyplot.figure(figsize=size)
            if self.figure.canvas.manager is not None:
                self.figure.canvas.manager.set_window_title(title)
            self.figure.show()
        else:
            from matplotlib.figure import Figure

            self.figure = Figure(figsize=size)
        # The legend stands right of the plots, so it never covers the curve.
        grid = self.figure.add_gridspec(
            2, 1, height_ratios=(3, 1), hspace=0.08, left=0.08, right=0.79, top=0.9, bottom=0.09
        )
        self.axes = self.figure.add_subplot(grid[0])
        self.stake_axes = self.figure.add_subplot(grid[1], sharex=self.axes)

    # The host's operations.

    def update_graph(
        self, series_name: str, spins: Sequence[int], balances: Sequence[float], stake: float
    ) -> None:
        spins, balances = list(spins), [float(balance) for balance in balances]
        if len(spins) != len(balances):
            raise ValueError(f"{len(spins)} spin numbers but {len(balances)} balances")
        self.series[series_name] = (spins, balances)
        self.stake = float(stake)
        self.updates += 1
        if self.window or _settings["draw_each_update"]:
            self._draw()
            self._write_png()

    def keep_alive(self) -> None:
        if self.window:
            self.figure.canvas.flush_events()

    def run(self) -> None:
        if self._pyplot is not None:
            self._pyplot.ioff()
            self._pyplot.show()

    def run_closed(self, journal: RunJournal) -> None:
        self.closed = True
        self._draw()
        self._write_png()

    def run_failed(self, journal: RunJournal) -> None:
        # A run that never closed keeps its chart as far as it went, however it is drawn.
        self._draw()
        self._write_png()

    # Drawing.

    @property
    def currency(self) -> str:
        return f" ({self.journal.table.layout.currency})" if self.journal else ""

    def _title(self) -> str:
        journal = self.journal
        where = f" at {journal.table.layout.name}" if journal else ""
        head = f"{self.series_name}{where}"
        if journal is not None and self.closed:
            reason = STOP_TEXTS.get(journal.stop_reason or "", "stopped")
            return (
                f"{head}: {journal.outcome}, {reason}\n{len(journal.spins)} spins, balance "
                f"{self.initial_balance:.2f} -> {journal.final_balance:.2f}"
            )
        if journal is not None and journal.failure is not None:
            how = "interrupted" if journal.failure == "interrupted" else "stopped by an error"
            return (
                f"{head}: {how}\n{len(journal.spins)} spins, balance "
                f"{self.initial_balance:.2f} -> {journal.balance:.2f}"
            )
        latest = self.series.get(self.series_name)
        if not latest or not latest[1]:
            return head
        state = f"spin {latest[0][-1]}, balance {latest[1][-1]:.2f}"
        return f"{head}\n{state}, " + (f"next stake {self.stake:.2f}" if self.stake else "no stake")

    def _draw(self) -> None:
        from matplotlib.ticker import MaxNLocator, MultipleLocator

        axes, stakes = self.axes, self.stake_axes
        axes.clear()
        stakes.clear()
        journal = self.journal
        axes.axhline(
            self.initial_balance,
            color="grey",
            linestyle=":",
            linewidth=1,
            label=f"opening {self.initial_balance:.2f}",
        )
        if journal is not None:
            request = journal.request
            axes.axhline(
                request.goal_line,
                color="tab:green",
                linestyle="--",
                linewidth=1.2,
                label=f"goal line {request.goal_line:.2f}",
            )
            axes.axhline(
                request.loss_floor,
                color="tab:red",
                linestyle="--",
                linewidth=1.2,
                label=f"loss floor {request.loss_floor:.2f}",
            )
        for name, (spins, balances) in self.series.items():
            axes.plot(spins, balances, color="tab:blue", linewidth=1.6, label=f"{name} balance")
        unplaced: int | None = None
        if journal is not None:
            unplaced = self._mark_spins(journal)
        elif self.stake:
            unplaced = max(self._last_spin() + 1, 1)
            stakes.bar([unplaced], [self.stake], color="tab:blue")
        axes.set_title(self._title(), fontsize=11)
        axes.set_ylabel(f"balance{self.currency}")
        axes.grid(True, alpha=0.3)
        axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8, borderaxespad=0)
        axes.tick_params(labelbottom=False)
        stakes.set_ylabel(f"stake{self.currency}")
        stakes.set_xlabel("spin")
        stakes.grid(True, axis="y", alpha=0.3)
        # The spin axis ends at the last spin, or at the stake not yet placed after it.
        last = max(self._last_spin(), unplaced or 0, 1)
        stakes.xaxis.set_major_locator(
            MultipleLocator(1) if last <= 30 else MaxNLocator(integer=True)
        )
        stakes.set_xlim(-0.5, last + 0.5)
        stakes.margins(y=0.15)
        stakes.set_ylim(bottom=0)
        if self.window:
            self.figure.canvas.draw_idle()

    def _last_spin(self) -> int:
        spins = self.series.get(self.series_name, ([0], []))[0]
        return int(spins[-1]) if spins else 0

    def _mark_spins(self, journal: RunJournal) -> int | None:
        """Marks the booked spins and draws their stakes; returns the spin at which a
        stake not placed (the next one, or the one the close refused) is drawn, if any."""
        by_kind: dict[str, list] = {kind: [] for kind in _MARKS}
        for spin in journal.spins:
            by_kind[_kind(spin)].append(spin)
        for kind, spins in by_kind.items():
            if not spins:
                continue
            marker, colour, text = _MARKS[kind]
            self.axes.scatter(
                [s.number for s in spins],
                [s.balance for s in spins],
                marker=marker,
                color=colour,
                s=36,
                zorder=3,
                label=text,
            )
            staked = [s for s in spins if s.stake_cents]
            if staked:
                self.stake_axes.bar(
                    [s.number for s in staked], [s.stake for s in staked], color=colour, width=0.7
                )
        upcoming = None
        at = len(journal.spins) + 1
        if self.stake and not self.closed:
            upcoming = (self.stake, "tab:blue", "next stake")
        elif self.closed and journal.stop_reason in ("loss_limit", "table_max"):
            upcoming = (journal.next_stake or 0.0, "tab:purple", "stake not placed")
        if upcoming is not None:
            stake, colour, text = upcoming
            self.stake_axes.bar(
                [at],
                [stake],
                width=0.7,
                facecolor="none",
                edgecolor=colour,
                hatch="//",
                label=text,
            )
        tallest = max([s.stake for s in journal.spins] + [upcoming[0] if upcoming else 0.0])
        maximum = journal.max_bet_answer
        # The table's maximum is drawn only where it does not flatten the bars.
        if maximum is not None and 0 < maximum <= 2 * tallest:
            self.stake_axes.axhline(
                maximum,
                color="tab:purple",
                linestyle="--",
                linewidth=1,
                label=f"table maximum {maximum:.2f}",
            )
        if self.stake_axes.get_legend_handles_labels()[0]:
            self.stake_axes.legend(
                loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8, borderaxespad=0
            )
        return at if upcoming is not None else None

    def _write_png(self) -> None:
        try:
            self.png_path.parent.mkdir(parents=True, exist_ok=True)
            # Written whole, so a viewer never reads a half-written chart.
            written_whole(
                self.png_path, lambda file: self.figure.savefig(file, format="png", dpi=100)
            )
        except OSError as error:
            if self.journal is None:
                raise
            self._write_failure = (
                f"the chart {self.png_path} could not be written: {failure_text(error)}"
            )
            self.journal.lost(self._write_failure)
            return
        if self._write_failure is not None and self.journal is not None:
            # The chart caught up: the file shows the run as it is now. Another chart of the
            # run that writes the same file may have caught up and said so first.
            if self._write_failure in self.journal.losses:
                self.journal.losses.remove(self._write_failure)
            self._write_failure = None
