"""The run's amounts as the analysis subcommands take them: by position in the engine's
order or by option, never lost in rounding against the balance, and printed readably."""

import json
import re

import pytest

QUICK = {
    "odds": ["--runs", "0"],
    "best-unit": ["--repeats", "0"],
    "map": [],
    "compare": ["--plans", "flat,quintara"],
}


@pytest.mark.parametrize(
    "command, positional, options",
    [
        (
            "odds",
            ["2", "300", "40", "150"],
            ["--base-unit", "2", "--balance", "300", "--goal", "40", "--max-loss", "150"],
        ),
        # Fewer than all: the first ones in order, the rest by option or by default.
        ("odds", ["2", "300"], ["--base-unit", "2", "--balance", "300"]),
        (
            "best-unit",
            ["300", "40", "150"],
            ["--balance", "300", "--goal", "40", "--max-loss", "150"],
        ),
        ("map", ["300", "150"], ["--balance", "300", "--max-loss", "150"]),
        ("compare", ["2", "300", "40"], ["--base-unit", "2", "--balance", "300", "--goal", "40"]),
    ],
)
def test_amounts_by_position_are_the_amounts_by_option(quintara_here, command, positional, options):
    by_position = quintara_here(command, *positional, *QUICK[command], "--json")
    by_option = quintara_here(command, *options, *QUICK[command], "--json")
    assert by_position[0] == by_option[0] == 0, by_position[2]
    parameters = json.loads(by_position[1])["parameters"]
    assert parameters == json.loads(by_option[1])["parameters"]


@pytest.mark.parametrize(
    "args, message",
    [
        (
            ["odds", "1", "100", "--balance", "100"],
            "argument --balance: given both by position and as --balance",
        ),
        (["odds", "1", "100", "20", "100", "7"], "unrecognized arguments: 7"),
        (["odds", "1", "x"], "argument BALANCE: 'x' is not a number"),
        (["odds", "1_0"], "argument BASE_UNIT: '1_0' is not a number"),
        (["odds", "--goal", "\u0661\u0660"], "argument --goal: '\u0661\u0660' is not a number"),
        (["map", "100", "50", "20"], "unrecognized arguments: 20"),
    ],
)
def test_a_usage_error_shows_the_subcommands_usage(quintara_here, args, message):
    status, _, err = quintara_here(*args)
    assert status == 2
    assert err.startswith(f"usage: quintara {args[0]} ")
    assert err.splitlines()[-1] == f"quintara {args[0]}: error: {message}"


@pytest.mark.parametrize(
    "args, option",
    [
        # Beside a balance of 1e16 a double cannot hold a change of 1: the goal line,
        # the loss floor or the first stake would be the balance itself.
        (["odds", "4", "1e16", "1", "100"], "--goal"),
        (["odds", "4", "1e16", "20", "1"], "--max-loss"),
        (["odds", "1", "1e16", "20", "100"], "--base-unit"),
        (["best-unit", "--units", "4,1", "1e16", "20", "100"], "--units"),
        (["map", "--units", "4", "--goals", "20,1", "1e16", "100"], "--goals"),
    ],
)
def test_an_amount_lost_in_rounding_is_refused(quintara_here, args, option):
    status, out, err = quintara_here(*args, *QUICK[args[0]])
    assert status == 2 and out == ""
    last = err.splitlines()[-1]
    assert last.startswith(f"quintara {args[0]}: error: argument {option}: ")
    assert "balance" in last


def test_an_amount_that_stays_apart_from_the_balance_is_taken(quintara_here):
    # A goal and a loss limit of 0 put the bounds on the balance on purpose.
    status, _, err = quintara_here("odds", "4", "1e16", "0", "0", "--runs", "0")
    assert status == 0, err


def test_large_amounts_are_printed_readably(quintara_here):
    status, out, err = quintara_here("odds", "1e298", "1e300", "1e299", "1e300", "--runs", "0")
    assert status == 0, err
    assert re.search(r"\d{20}", out) is None, out
