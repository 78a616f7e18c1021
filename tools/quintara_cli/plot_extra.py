"""The one hint wherever a chart needs matplotlib and it is not installed."""

from __future__ import annotations

import importlib.util


def available() -> bool:
    return importlib.util.find_spec("matplotlib") is not None


def hint(what: str) -> str:
    """`what` needs matplotlib: the same words for the live graph, the histogram and
    the analysis plots."""
    return (
        f"{what} needs matplotlib, which is not installed: run pip install '.[plot]' "
        "in the Quintara source folder"
    )
