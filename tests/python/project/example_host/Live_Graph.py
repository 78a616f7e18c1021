"""The example host's live-graph component: it keeps the points instead of drawing them."""

from __future__ import annotations


class LiveGraph:
    """The window of one run, as `quintara_host_protocols.LiveGraph` checks it."""

    def __init__(self, title: str, strategy: str, icon_path: str, initial_balance: float) -> None:
        self.title = title
        self.points: list[tuple[int, float]] = [(0, initial_balance)]
        self.closed = False

    def update_graph(
        self, strategy: str, spins: list[int], balances: list[float], stake: float
    ) -> None:
        self.points = list(zip(spins, balances))

    def keep_alive(self) -> None:
        pass

    def run(self) -> None:
        self.closed = True
