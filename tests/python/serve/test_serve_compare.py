"""The page's comparison of plans over plain HTTP: the command's figures at the table
served, and the values it refuses by field."""

from __future__ import annotations

import urllib.parse

import pytest

from served_table import cli_json, start_server

VALUES = {"base_unit": 1, "balance": 100, "goal": 20, "max_loss": 100}


def test_the_comparison_is_the_commands(served):
    answer = served.get("/api/compare", **VALUES)
    # The default table has a maximum of 500; the page's estimates use seed 1.
    command = cli_json("compare", "1", "100", "20", "100", "--table-max=500", "--seed=1")
    assert answer == command
    assert [row["plan"] for row in answer["plans"]][-1] == "quintara"


@pytest.mark.parametrize(
    ("values", "field"),
    [
        ({"balance": "abc"}, "balance"),
        ({"goal": ""}, "goal"),
        ({"base_unit": "3"}, "base_unit"),
        ({"balance": "5e9"}, "balance"),
        # The table refuses a stake the balance does not cover, which the plans' chains
        # do not follow.
        ({"max_loss": "1000"}, "max_loss"),
    ],
)
def test_bad_values_are_refused_by_field(served, values, field):
    status, body = served.request(
        "GET", "/api/compare?" + urllib.parse.urlencode({**VALUES, **values})
    )
    assert (status, body["field"]) == (400, field)
    assert body["error"]


def test_the_comparison_needs_the_token(served):
    status, _ = served.request("GET", "/api/compare?" + urllib.parse.urlencode(VALUES), token=None)
    assert status == 403


def test_a_la_partage_table_is_compared_as_served(web_ready, tmp_path):
    server = start_server(tmp_path, "--table-max", "20", "--la-partage")
    try:
        answer = server.get("/api/compare", **VALUES)
    finally:
        assert server.stop() == 0
    assert answer["table"] == {"table_max": 20, "la_partage": True}
    sources = {row["plan"]: row["source"] for row in answer["plans"]}
    assert sources["oscars-grind"] == "estimated"
    assert sources["quintara"] == "exact"
