"""Times the estimate and the base-unit search as a host calls them, through the
installed `Quintara` module, and checks that a million simulator calls keep memory flat.

Run after `pip install .` (or `make bench`): python bench/analysis_from_python.py
"""

import contextlib
import io
import os
import pathlib
import statistics
import sys
import tempfile
import time

UNITS = [0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20]


def load_engine():
    """Imports Quintara against a minimal host that offers UNITS for every table."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quintara-bench-"))
    (folder / "Rotaflux.py").write_text(
        f"def get_base_units(casino, table, currency):\n    return {UNITS!r}\n")
    (folder / "Live_Graph.py").write_text("class LiveGraph:\n    pass\n")
    sys.path.insert(0, str(folder))
    import Quintara

    return Quintara


def median_ms(call, repetitions):
    timings = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        timings.append((time.perf_counter() - start) * 1000)
    return statistics.median(timings)


def resident_kib():
    pages = int(pathlib.Path("/proc/self/statm").read_text().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") // 1024


def main():
    quintara = load_engine()
    with contextlib.redirect_stdout(io.StringIO()):
        estimate = median_ms(lambda: quintara.Quintara_Percentage(1, 100, 20, 100), 201)
        search = median_ms(
            lambda: quintara.Quintara_Optimal_Base_Unit("casino", "table", "EUR", 100, 20, 100),
            51)
    print(f"Quintara_Percentage(1, 100, 20, 100):            {estimate:6.3f} ms (median of 201)")
    print(f"Quintara_Optimal_Base_Unit over 10 units:        {search:6.3f} ms (median of 51)")

    simulate = quintara.Quintara_Simulator
    for _ in range(100_000):
        simulate(1, 100, 20, 100)
    before = resident_kib()
    start = time.perf_counter()
    for _ in range(1_000_000):
        simulate(1, 100, 20, 100)
    seconds = time.perf_counter() - start
    print(f"1,000,000 Quintara_Simulator calls:              {seconds:6.2f} s, "
          f"resident memory {resident_kib() - before:+d} KiB")


if __name__ == "__main__":
    main()
