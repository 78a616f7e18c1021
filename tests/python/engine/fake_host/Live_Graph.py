"""A scripted stand-in for the host's live-graph component; its calls join the host's log."""

import Rotaflux


class LiveGraph:
    def __init__(self, title, series_name, icon_path, initial_balance):
        Rotaflux._dispatch("LiveGraph", title, series_name, icon_path, initial_balance)

    def update_graph(self, series_name, spins, balances, stake):
        Rotaflux._dispatch("update_graph", series_name, list(spins), list(balances), stake)

    def keep_alive(self):
        Rotaflux._dispatch("keep_alive")

    def run(self):
        Rotaflux._dispatch("run")
