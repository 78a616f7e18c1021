"""Confidence intervals of a Monte-Carlo share."""

from __future__ import annotations

import math

# Two-sided 95% quantile of the normal distribution.
Z95 = 1.959963984540054


def wilson_interval(successes: int, runs: int, z: float = Z95) -> tuple[float, float]:
    """The Wilson score interval of successes / runs; it stays inside [0, 1] and keeps
    its width at a share of 0 or 1, where the plain normal interval collapses."""
    if runs == 0:
        return (0.0, 1.0)
    share = successes / runs
    scale = 1 + z * z / runs
    centre = (share + z * z / (2 * runs)) / scale
    half = z * math.sqrt(share * (1 - share) / runs + z * z / (4 * runs * runs)) / scale
    return (max(0.0, centre - half), min(1.0, centre + half))
