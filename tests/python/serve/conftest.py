"""Servers of `quintara serve` for the tests, each in a subprocess on a free port."""

from __future__ import annotations

import importlib.util
from collections.abc import Iterator

import pytest

from served_table import ServedTable, start_server


@pytest.fixture(scope="session")
def web_ready() -> None:
    for module in ("Quintara", "Add_strategy_Quintara", "aiohttp", "plotly"):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"{module} is not installed")


@pytest.fixture(scope="module")
def served(web_ready, tmp_path_factory) -> Iterator[ServedTable]:
    """One server for a module's tests, at the default table with a fixed first seed."""
    server = start_server(tmp_path_factory.mktemp("serve"), "--seed", "11")
    yield server
    assert server.stop() == 0
