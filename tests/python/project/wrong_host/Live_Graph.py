"""A live-graph component with a mistake a host author could make, marked: the check
against `quintara_host_protocols.LiveGraphModule` must refuse it."""

from __future__ import annotations


class LiveGraph:
    """A window that takes the points but not the strategy's name and the stake."""

    def __init__(self, title: str, strategy: str, icon_path: str, initial_balance: float) -> None:
        self.points: list[tuple[int, float]] = []

    def update_graph(self, spins: list[int], balances: list[float]) -> None:  # wrong
        self.points = list(zip(spins, balances))

    def keep_alive(self) -> None: ...
    def run(self) -> None: ...
