"""Times `quintara play --runs 10000` at the default table: 10000 live runs of the real
engine at the simulated table, back to back in table time, with the exact odds of the
same table and the histogram; the target is under a minute.

Run after `pip install '.[plot]'` (or `make bench`): python bench/play_batch.py
"""

import json
import subprocess
import sys
import tempfile
import time

RUNS = 10000


def main() -> None:
    with tempfile.TemporaryDirectory() as out:
        started = time.perf_counter()
        finished = subprocess.run(
            [
                sys.executable,
                "-m",
                "quintara_cli",
                "play",
                "--runs",
                str(RUNS),
                "--seed",
                "1",
                "--json",
                "--out",
                out,
            ],
            capture_output=True,
            text=True,
            check=True,
        )
        seconds = time.perf_counter() - started
    summary = json.loads(finished.stdout)["summary"]
    print(
        f"play --runs {RUNS} (default table): {seconds:.1f} s in all, {summary['seconds']:.1f} s "
        f"playing ({1e3 * summary['seconds'] / RUNS:.2f} ms per run; target: under 60 s)"
    )
    low, high = summary["interval_95"]
    share, exact = summary["share_reaching_goal"], summary["exact_probability"]
    print(
        f"  reached the goal {100 * share:.2f} % (95% interval {100 * low:.2f} % to "
        f"{100 * high:.2f} %), exact {100 * exact:.2f} %"
    )


if __name__ == "__main__":
    main()
