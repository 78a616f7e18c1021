"""Times the estimate and the base-unit search as a host calls them, through the
installed `Quintara` module, and checks that a million simulator calls keep memory flat.

With --baseline DIR (a folder holding another build of `Quintara`, as `make bench`
builds from an earlier commit), every figure is also taken on that build, and on both
builds with QUINTARA_NO_AVX2=1 (the portable wheel), in the same run, each build
compared with the other on the same kind of wheel: each build runs in a worker process of its
own, and the workers take turns, a round of every measurement at a time, so that a
slower or faster spell of the machine falls on all of them alike. Figures are medians.

Run after `pip install .` (or `make bench`, which pins it to one core):
    python bench/analysis_from_python.py [--baseline DIR]
"""

import argparse
import contextlib
import io
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

UNITS = [0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20]
ROUNDS = 5

# What each measurement calls, and how many timed calls a round makes.
MEASUREMENTS = {
    "estimate": ("Quintara_Percentage(1, 100, 20, 100)", 61),
    "search": ("Quintara_Optimal_Base_Unit over 10 eligible units", 11),
    "huge": ("Quintara_Percentage(1, 1e300, 20, 100), literal path", 3),
    "beyond_cents": ("Quintara_Percentage(1, 1e13, 20, 100), literal path", 5),
    "simulator": ("100,000 Quintara_Simulator(1, 100, 20, 100) calls", 1),
}


def load_engine(path=None):
    """Imports Quintara (from `path` if given) against a minimal host offering UNITS."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quintara-bench-"))
    (folder / "Rotaflux.py").write_text(
        f"def get_base_units(casino, table, currency):\n    return {UNITS!r}\n"
    )
    (folder / "Live_Graph.py").write_text("class LiveGraph:\n    pass\n")
    if path:
        sys.path.insert(0, path)
    sys.path.insert(0, str(folder))
    import Quintara

    # A baseline folder without its own build would silently time this one against itself.
    if path and pathlib.Path(Quintara.__file__).resolve().parent != pathlib.Path(path).resolve():
        sys.exit(f"{path} holds no build of Quintara (found {Quintara.__file__})")
    return Quintara


def calls(quintara):
    simulate = quintara.Quintara_Simulator

    def many_simulations():
        for _ in range(100_000):
            simulate(1, 100, 20, 100)

    return {
        "estimate": lambda: quintara.Quintara_Percentage(1, 100, 20, 100),
        "search": lambda: quintara.Quintara_Optimal_Base_Unit(
            "casino", "table", "EUR", 100, 20, 100
        ),
        "huge": lambda: quintara.Quintara_Percentage(1, 1e300, 20, 100),
        "beyond_cents": lambda: quintara.Quintara_Percentage(1, 1e13, 20, 100),
        "simulator": many_simulations,
    }


def timings_ms(call, repetitions):
    timings = []
    with contextlib.redirect_stdout(io.StringIO()):
        for _ in range(repetitions):
            start = time.perf_counter()
            call()
            timings.append((time.perf_counter() - start) * 1000)
    return timings


def worker(path):
    """Answers each line naming a measurement with the JSON list of its timings."""
    quintara = load_engine(path)
    table = calls(quintara)
    for name in table.values():  # warm up every path once
        timings_ms(name, 1)
    print("ready", flush=True)
    for line in sys.stdin:
        name = line.strip()
        print(json.dumps(timings_ms(table[name], MEASUREMENTS[name][1])), flush=True)


def resident_kib():
    pages = int(pathlib.Path("/proc/self/statm").read_text().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") // 1024


def memory_check():
    simulate = load_engine().Quintara_Simulator
    for _ in range(100_000):
        simulate(1, 100, 20, 100)
    before = resident_kib()
    start = time.perf_counter()
    for _ in range(1_000_000):
        simulate(1, 100, 20, 100)
    seconds = time.perf_counter() - start
    print(
        f"1,000,000 Quintara_Simulator calls: {seconds:.2f} s, "
        f"resident memory {resident_kib() - before:+d} KiB"
    )


def start_worker(path, no_avx2):
    env = dict(os.environ)
    env.pop("QUINTARA_NO_AVX2", None)
    if no_avx2:
        env["QUINTARA_NO_AVX2"] = "1"
    command = [sys.executable, __file__, "--worker"] + (["--path", path] if path else [])
    process = subprocess.Popen(
        command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True
    )
    assert process.stdout is not None and process.stdout.readline().strip() == "ready"
    return process


def compare(baseline):
    builds = {"this build": (None, False), "this build, QUINTARA_NO_AVX2=1": (None, True)}
    if baseline:
        builds["baseline"] = (baseline, False)
        builds["baseline, QUINTARA_NO_AVX2=1"] = (baseline, True)
    workers = {name: start_worker(path, no_avx2) for name, (path, no_avx2) in builds.items()}
    samples: dict[tuple[str, str], list[float]] = {
        (build, name): [] for build in workers for name in MEASUREMENTS
    }
    for _ in range(ROUNDS):
        for name in MEASUREMENTS:
            for build, process in workers.items():
                process.stdin.write(name + "\n")
                process.stdin.flush()
                samples[build, name] += json.loads(process.stdout.readline())
    for process in workers.values():
        process.stdin.close()
        process.wait()

    print(
        f"Medians of {ROUNDS} rounds taken in turn, in ms"
        + (f"; the baseline is {baseline}" if baseline else "")
        + ":"
    )
    columns = list(workers)
    print(f"{'':54}" + "".join(f"  {build:<34}" for build in columns))
    for name, (title, _) in MEASUREMENTS.items():
        medians = {build: statistics.median(samples[build, name]) for build in columns}
        cells = []
        for build in columns:
            ratio = ""
            if baseline and not build.startswith("baseline"):
                # Each against the baseline on the same kind of wheel.
                twin = build.replace("this build", "baseline")
                ratio = f"({medians[twin] / medians[build]:.2f}x baseline)"
            cells.append(f"  {medians[build]:9.3f} ms {ratio:<21}")
        print(f"{title:54}" + "".join(cells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", help="a folder holding another build of Quintara")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--path", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.baseline and not any(pathlib.Path(arguments.baseline).glob("Quintara.*")):
        parser.error(f"--baseline {arguments.baseline} holds no build of Quintara")
    if arguments.worker:
        worker(arguments.path)
        return
    compare(arguments.baseline)
    memory_check()


if __name__ == "__main__":
    main()
