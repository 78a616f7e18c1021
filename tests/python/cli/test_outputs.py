"""What the analysis subcommands say about their outputs: the file a chart went to, under
one JSON key in every command, and a progress bar that leaves the terminal as it was."""

import io
import json
import os
import pty
import subprocess
import sys

import pytest

from quintara_cli.progress import ProgressBar

QUICK = {
    "odds": ["--runs", "10"],
    "best-unit": ["--units", "1,2", "--repeats", "1"],
    "map": ["--units", "1", "--goals", "10"],
}


@pytest.fixture
def matplotlib_installed():
    pytest.importorskip("matplotlib")


@pytest.mark.parametrize("command", sorted(QUICK))
@pytest.mark.parametrize("name, written", [("noext", "noext.png"), ("chart.png", "chart.png")])
def test_the_chart_names_the_file_written(
    quintara_here, matplotlib_installed, tmp_path, command, name, written
):
    status, out, err = quintara_here(command, *QUICK[command], "--plot", str(tmp_path / name))
    assert status == 0, err
    assert (tmp_path / written).read_bytes().startswith(b"\x89PNG")
    assert out.rstrip().endswith(f"drawn in {tmp_path / written}")
    status, out, err = quintara_here(
        command, *QUICK[command], "--plot", str(tmp_path / name), "--json"
    )
    assert status == 0, err
    assert json.loads(out)["files"] == {"plot": str(tmp_path / written)}


@pytest.mark.parametrize("command", sorted(QUICK))
def test_without_a_chart_the_json_lists_no_file(quintara_here, command):
    status, out, err = quintara_here(command, *QUICK[command], "--json")
    assert status == 0, err
    assert json.loads(out)["files"] == {"plot": None}


class Terminal(io.StringIO):
    def isatty(self) -> bool:
        return True


def screen(written: str) -> list:
    """The lines a terminal shows after `written`: a carriage return goes back to the
    start of the line, and what follows overwrites it."""
    lines = [""]
    column = 0
    for character in written:
        if character == "\n":
            lines.append("")
            column = 0
        elif character == "\r":
            column = 0
        else:
            line = lines[-1]
            lines[-1] = line[:column] + character + line[column + 1 :]
            column += 1
    return [line.rstrip() for line in lines]


class Clock:
    def __init__(self) -> None:
        self.now = 0.0

    def __call__(self) -> float:
        return self.now


@pytest.mark.parametrize("seconds, shown", [(0.1, False), (2.0, True)])
def test_the_bar_shows_only_long_work_and_is_gone_when_it_ends(seconds, shown):
    terminal, clock = Terminal(), Clock()
    with ProgressBar(10, "counting", stream=terminal, clock=clock) as bar:
        for done in range(1, 11):
            clock.now = seconds * done / 10
            bar.update(done)
            if done == 5:
                halfway = screen(terminal.getvalue())
    assert ("counting [" in halfway[-1]) == shown
    assert bool(terminal.getvalue()) == shown
    assert screen(terminal.getvalue()) == [""]


def test_a_bar_is_silent_off_a_terminal():
    stream, clock = io.StringIO(), Clock()
    with ProgressBar(2, "counting", stream=stream, clock=clock) as bar:
        clock.now = 5.0
        bar.update(1)
    assert stream.getvalue() == ""


def _on_a_terminal(*args: str) -> str:
    """What `quintara ARGS...` writes to standard error when that is a terminal."""
    leader, follower = pty.openpty()
    command = subprocess.Popen(
        [sys.executable, "-m", "quintara_cli.main", *args],
        stdout=subprocess.DEVNULL,
        stderr=follower,
    )
    os.close(follower)
    written = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal is closed once the command has ended
            break
        if not chunk:
            break
        written += chunk
    os.close(leader)
    assert command.wait(timeout=120) == 0
    return written.decode().replace("\r\n", "\n")


@pytest.mark.parametrize(
    "args",
    [["odds", "--runs", "20000"], ["best-unit", "--units", "1,2", "--repeats", "3"]],
)
def test_no_bar_stays_on_the_terminal_after_a_command(odds_module, args):
    written = _on_a_terminal(*args)
    assert all("[" not in line for line in screen(written)), written
