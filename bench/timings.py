"""The timing the Python benchmarks share: the median of repeated calls, in milliseconds.
A helper of the benchmarks, not one of them."""

import statistics
import time


def median_ms(call, repetitions):
    timings = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        timings.append((time.perf_counter() - start) * 1000)
    return statistics.median(timings)
