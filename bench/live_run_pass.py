"""Times the engine's own share of a live-run pass: whole `Quintara_Strategy` runs at a
trivial host, with the wall-clock time spent inside the host's functions (and inside
the no-op pause) taken out.

Every pass is a full one: a bet step with chips and clicks, then a result. A run ends
when the plan is exhausted (at most 21 booked results), so many runs are played; their
set-up and close are counted in the passes, which only makes the figure larger. The
timing wrapper's own entry and exit also count as engine time.

Run after `pip install .` (or `make bench`): python bench/live_run_pass.py
"""

import pathlib
import statistics
import sys
import tempfile
import time

RUNS = 400
REPETITIONS = 7

HOST = """
import random
import time

host_seconds = 0.0
passes = 0
host_calls = 0
_clock = time.perf_counter
_wheel = random.Random(7)


def timed(function):
    def wrapper(*args, **kwargs):
        global host_seconds, host_calls
        start = _clock()
        try:
            return function(*args, **kwargs)
        finally:
            host_seconds += _clock() - start
            host_calls += 1
    return wrapper


@timed
def can_I_bet(casino, table):
    return True

@timed
def result_check(casino, table, n):
    return _wheel.randrange(37)

@timed
def is_light(casino, table):
    return False

@timed
def mute(casino, table):
    pass

@timed
def speak_message():
    pass

@timed
def max_bets(casino, table):
    return (0.1, 0.5, 1, 5, 25, 100, 1e9)

@timed
def find_best_combination(casino, table, currency, stake, version):
    chips, left = {}, round(stake)
    for chip in (25, 5, 1):
        if left >= chip:
            chips[chip], left = divmod(left, chip)
    return chips

@timed
def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    pass

@timed
def click_on_red(casino, table):
    pass

@timed
def click_on_black(casino, table):
    pass

@timed
def bet_time_closed(casino, table):
    global passes
    passes += 1
    return True

@timed
def la_partage_tables():
    return ("table",)

@timed
def format_time(seconds):
    return seconds

@timed
def save_balance(values):
    pass

@timed
def save_data(record):
    pass

@timed
def send_email(*args, **kwargs):
    pass

@timed
def pause(seconds):
    pass
"""

GRAPH = """
from Rotaflux import timed


class LiveGraph:
    @timed
    def __init__(self, title, series_name, icon_path, initial_balance):
        pass

    @timed
    def update_graph(self, series_name, spins, balances, stake):
        pass

    @timed
    def keep_alive(self):
        pass

    @timed
    def run(self):
        pass
"""


def load_engine():
    """Imports Quintara against the trivial timed host written above."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quintara-bench-"))
    (folder / "Rotaflux.py").write_text(HOST)
    (folder / "Live_Graph.py").write_text(GRAPH)
    sys.path.insert(0, str(folder))
    import Quintara
    import Rotaflux

    time.sleep = Rotaflux.pause
    return Quintara, Rotaflux


def engine_microseconds_per_pass(quintara, host, live_stats):
    """Plays RUNS runs; returns (engine µs per pass, passes, host calls per pass)."""
    host.host_seconds, host.passes, host.host_calls = 0.0, 0, 0
    start = time.perf_counter()
    for _ in range(RUNS):
        # Goal, balance and loss limit out of reach: each run ends at the plan's end.
        quintara.Quintara_Strategy(
            "casino", "table", "EUR", 1, 1e9, 1e9, 1e9, 0, "player@example.org", "v1", live_stats
        )
    total = time.perf_counter() - start
    engine = total - host.host_seconds
    return engine / host.passes * 1e6, host.passes, host.host_calls / host.passes


def main():
    quintara, host = load_engine()
    for live_stats in (False, True):
        engine_microseconds_per_pass(quintara, host, live_stats)  # warm-up
        samples = [
            engine_microseconds_per_pass(quintara, host, live_stats) for _ in range(REPETITIONS)
        ]
        median = statistics.median(sample[0] for sample in samples)
        passes = samples[0][1]
        calls = samples[0][2]
        print(
            f"live run pass, liveStats {live_stats!s:5}: engine's own time "
            f"{median:6.2f} us per pass (median of {REPETITIONS} x {passes} passes, "
            f"{calls:.1f} host calls per pass)"
        )


if __name__ == "__main__":
    main()
