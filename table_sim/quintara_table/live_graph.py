"""The stand-in for the host's live-graph component `Live_Graph`.

`LiveGraph` draws the balance of a run against its spin numbers with matplotlib. Each
`update_graph` redraws the curve and rewrites a PNG file, so the chart can be followed in
any image viewer and is there after the run. When a display is available the graph also
opens a window, kept responsive by `keep_alive`; `run` then holds it open until the user
closes it. Without a display nothing but the Agg renderer is used and `run` returns at
once. Where the PNG goes is set by `configure` (the play command puts it in its output
folder).
"""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Sequence

_FILE_BACKENDS = {"agg", "cairo", "pdf", "pgf", "ps", "svg", "template"}

_settings: Dict[str, object] = {"png_path": Path("quintara_live_graph.png"), "window": None}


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


def configure(png_path: str | os.PathLike, window: Optional[bool] = None) -> None:
    """Sets the PNG file of the graphs created from now on, and whether they open a
    window (None: when a display exists)."""
    _settings["png_path"] = Path(png_path)
    _settings["window"] = window


class LiveGraph:
    """A live chart of one run's balance, one curve per series name."""

    def __init__(self, title: str, series_name: str, icon_path: str, initial_balance: float):
        self.title = title
        self.series_name = series_name
        self.icon_path = icon_path
        self.initial_balance = float(initial_balance)
        self.png_path = Path(_settings["png_path"])  # type: ignore[arg-type]
        window = _settings["window"]
        self.window = has_display() if window is None else bool(window)
        self.updates = 0
        self.series: Dict[str, tuple[List[int], List[float]]] = {}
        self.stake = 0.0
        self._pyplot = None
        if self.window:
            import matplotlib.pyplot as pyplot

            # A display without a GUI toolkit leaves matplotlib on a file backend.
            if pyplot.get_backend().lower() in _FILE_BACKENDS:
                self.window = False
            else:
                self._pyplot = pyplot
        if self._pyplot is not None:
            self._pyplot.ion()
            self.figure = self._pyplot.figure(figsize=(8, 4.5))
            if self.figure.canvas.manager is not None:
                self.figure.canvas.manager.set_window_title(title)
            self.figure.show()
        else:
            from matplotlib.figure import Figure

            self.figure = Figure(figsize=(8, 4.5))
        self.axes = self.figure.add_subplot()

    def update_graph(
        self, series_name: str, spins: Sequence[int], balances: Sequence[float], stake: float
    ) -> None:
        spins, balances = list(spins), [float(balance) for balance in balances]
        if len(spins) != len(balances):
            raise ValueError(f"{len(spins)} spin numbers but {len(balances)} balances")
        self.series[series_name] = (spins, balances)
        self.stake = float(stake)
        self.updates += 1
        self._draw()
        self._write_png()

    def _draw(self) -> None:
        axes = self.axes
        axes.clear()
        axes.axhline(
            self.initial_balance, color="grey", linestyle="--", linewidth=1, label="opening balance"
        )
        for name, (spins, balances) in self.series.items():
            axes.plot(spins, balances, marker="o", markersize=3, label=name)
        latest = self.series.get(self.series_name)
        subtitle = f"next stake {self.stake:.2f}" if self.stake else "no stake"
        if latest and latest[1]:
            subtitle = f"balance {latest[1][-1]:.2f}, {subtitle}"
        axes.set_title(f"{self.title}: {subtitle}")
        axes.set_xlabel("spin")
        axes.set_ylabel("balance")
        axes.grid(True, alpha=0.3)
        axes.legend(loc="best")
        if self.window:
            self.figure.canvas.draw_idle()

    def _write_png(self) -> None:
        self.png_path.parent.mkdir(parents=True, exist_ok=True)
        # Written aside and renamed, so a viewer never reads a half-written chart.
        partial = self.png_path.with_name(self.png_path.name + ".partial")
        self.figure.savefig(partial, format="png", dpi=80)
        os.replace(partial, self.png_path)

    def keep_alive(self) -> None:
        if self.window:
            self.figure.canvas.flush_events()

    def run(self) -> None:
        if self._pyplot is not None:
            self._pyplot.ioff()
            self._pyplot.show()
