"""Usage errors of every analysis subcommand: exit status 2 and one line naming the option,
never a traceback, whatever the input."""

import contextlib
import os
import pty
import select
import signal
import subprocess
import sys
import time

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

# This folder's conftest, which pytest puts first on sys.path here; mypy, with one search
# path for every test folder, finds the table tests' conftest under that name instead.
from conftest import run_in_process  # type: ignore[attr-defined]


@pytest.mark.parametrize(
    "args, option",
    [
        # The estimate counts its runs in a 32-bit int.
        (["odds", "--runs", "2147483648"], "--runs"),
        (["odds", "--runs", "99999999999999999999999"], "--runs"),
        # Time grows with these without limit.
        (["best-unit", "--repeats", "10001"], "--repeats"),
        (["best-unit", "--units", ",".join(["1"] * 101)], "--units"),
        (["map", "--goals", ",".join(["1"] * 101)], "--goals"),
        # Amounts whose derived figures would leave the doubles.
        (["odds", "--balance", "1e301"], "--balance"),
        (["map", "--units", "1,-1e308"], "--units"),
        # The table's maximum is an amount like the others.
        (["odds", "--table-max", "0"], "--table-max"),
        (["best-unit", "--table-max", "-5"], "--table-max"),
        (["map", "--table-max", "nan"], "--table-max"),
        (["odds", "--table-max", "twenty"], "--table-max"),
        (["map", "--goals", "10,-1"], "--goals"),
        (["map", "--goals", "10,,20"], "--goals"),
        # A chart that cannot be written is refused before the work.
        (["best-unit", "--repeats", "10000", "--plot", "/nonexistent/x.png"], "--plot"),
        (["map", "--plot", "/"], "--plot"),
    ],
)
def test_out_of_bounds_input_is_a_usage_error(quintara, args, option):
    finished = quintara(*args)
    assert finished.returncode == 2
    assert "Traceback" not in finished.stderr
    last = finished.stderr.splitlines()[-1]
    assert last.startswith("quintara ") and f"argument {option}:" in last


@pytest.mark.parametrize(
    "args",
    [
        ["best-unit", "--units", ",".join(["1"] * 100), "--repeats", "0"],
        ["map", "--units", "1", "--goals", ",".join(["5"] * 100)],
        # Converted before --help ends the command, so the bound is checked unplayed.
        ["odds", "--runs", "2147483647", "--help"],
    ],
)
def test_the_largest_allowed_counts_are_taken(quintara, args):
    finished = quintara(*args)
    assert finished.returncode == 0, finished.stderr


# Option texts: numbers of every size and sign, the non-finite ones, lists, and junk.
_number = st.one_of(
    st.integers(min_value=-(2**70), max_value=2**70).map(str),
    st.floats(allow_nan=True, allow_infinity=True).map(repr),
    st.sampled_from(["0", "-0", "1e308", "1e-320", "nan", "inf", "-inf", "0x10", "1_000", ""]),
)
_text = st.one_of(_number, st.text(max_size=6), st.lists(_number, max_size=4).map(",".join))


def _long_running(text: str) -> bool:
    """Whether `text` is a valid count of runs or repeats large enough to take a while."""
    try:
        return 3 < int(text) < 2**31
    except ValueError:
        return False


# Whole-number options that decide how long a command runs, kept small or out of range so
# that the search stays quick.
_work = st.one_of(
    st.integers(0, 3).map(str),
    st.integers(2**31, 2**80).map(str),
    _text.filter(lambda text: not _long_running(text)),
)

_OPTIONS = {
    "odds": ["--base-unit", "--balance", "--goal", "--max-loss", "--seed", "--table-max"],
    "best-unit": ["--units", "--balance", "--goal", "--max-loss", "--seed", "--table-max"],
    "map": ["--units", "--goals", "--balance", "--max-loss", "--table-max"],
}
_WORK = {"odds": "--runs", "best-unit": "--repeats"}


@st.composite
def _command_lines(draw):
    command = draw(st.sampled_from(sorted(_OPTIONS)))
    args = [command]
    for option in draw(st.lists(st.sampled_from(_OPTIONS[command]), max_size=4, unique=True)):
        args += [option, draw(_text)]
    if command in _WORK:
        args += [_WORK[command], draw(_work)]
    if draw(st.booleans()):
        args.append("--la-partage")
    if draw(st.booleans()):
        args.append("--json")
    return args


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(args=_command_lines())
def test_no_input_ends_in_a_traceback(args):
    status, _, err = run_in_process(*args)
    assert status in (0, 2), err
    if status == 2:
        assert err.splitlines()[-1].startswith("quintara "), err


def test_a_reader_that_goes_away_is_no_failure(odds_module):
    # `quintara odds | head -1`: the pipe closes while the command still writes.
    command = subprocess.Popen(
        [sys.executable, "-m", "quintara_cli.main", "odds", "--runs", "0"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    assert command.stdout is not None
    command.stdout.readline()
    command.stdout.close()
    _, err = command.communicate(timeout=60)
    assert b"Traceback" not in err


def test_ctrl_c_ends_a_long_estimate_with_a_line(odds_module):
    # Standard error is a terminal, so the estimate draws its progress bar once it has
    # run for a while: the interrupt is sent when the bar shows, however slow the machine.
    controller, terminal = pty.openpty()
    command = subprocess.Popen(
        [sys.executable, "-m", "quintara_cli.main", "odds", "--runs", "2000000000"],
        stdout=subprocess.DEVNULL,
        stderr=terminal,
    )
    os.close(terminal)
    said = b""
    deadline = time.monotonic() + 120
    while b"simulating runs [" not in said:
        assert time.monotonic() < deadline, said
        if select.select([controller], [], [], 1.0)[0]:
            said += os.read(controller, 4096)
    command.send_signal(signal.SIGINT)
    assert command.wait(timeout=60) == 130
    with contextlib.suppress(OSError):  # the terminal reads EIO once the command has gone
        while select.select([controller], [], [], 0.5)[0]:
            chunk = os.read(controller, 4096)
            if not chunk:
                break
            said += chunk
    os.close(controller)
    text = said.decode()
    assert "Traceback" not in text
    assert text.rstrip().splitlines()[-1].split("\r")[-1] == "quintara odds: interrupted"
