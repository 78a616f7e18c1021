"""The options of `quintara play` and of the command itself: every refused input is a
usage error naming the option, never a traceback, and nothing is written for it."""

from __future__ import annotations

import importlib.metadata
import re
import sqlite3
import subprocess
import sys

import pytest

from quintara_cli.main import main
from quintara_table.records import SCHEMA_VERSION

REFUSED = [
    (["--base-unit", "abc"], "--base-unit"),
    (["--base-unit", "-1"], "--base-unit"),
    (["--base-unit", "0.15"], "--base-unit"),
    (["--base-unit", "1e300"], "--base-unit"),
    (["--balance", "nan"], "--balance"),
    (["--balance", "1e13"], "--balance"),
    (["--goal", "-5"], "--goal"),
    (["--max-loss", "-1"], "--max-loss"),
    (["--max-loss", "inf"], "--max-loss"),
    (["--seed", "1.5"], "--seed"),
    (["--seed", str(2**63)], "--seed"),
    (["--speed", "-2"], "--speed"),
    (["--speed", "1e300"], "--speed"),
    (["--light", "1e30"], "--light"),
    (["--chips", "1,x"], "--chips"),
    (["--chips", "0.005,1"], "--chips"),
    (["--table-max", "0"], "--table-max"),
    (["--casino", ""], "--casino"),
    (["--table", "Table\n1"], "--table"),
    (["--to-addr", "nobody"], "--to-addr"),
    (["--to-addr", "a@b.com\nBcc: c@d.com"], "--to-addr"),
    (["--to-addr", "a@b."], "--to-addr"),
    (["--to-addr", "@b.com"], "--to-addr"),
    (["--runs", "0"], "--runs"),
    (["--runs", "2147483648"], "--runs"),
    (["--runs", "ten"], "--runs"),
    (["--no-such-option"], "--no-such-option"),
]


def _refused(capsys, arguments):
    with pytest.raises(SystemExit) as exit_info:
        main(["play", *arguments])
    error = capsys.readouterr().err
    assert exit_info.value.code == 2, error
    assert "Traceback" not in error
    return error.strip().splitlines()[-1]


@pytest.mark.parametrize("arguments, option", REFUSED)
def test_bad_input_names_the_option_and_exits_2(capsys, tmp_path, arguments, option):
    out = tmp_path / "out"
    message = _refused(capsys, ["--out", str(out), *arguments])
    assert re.match(r"quintara( play)?: error: ", message) and option in message
    assert not out.exists(), "nothing is written for a refused command"


def _file_in_the_way(tmp_path):
    (tmp_path / "file").write_text("a regular file")
    return tmp_path / "file"


def _newer_database(tmp_path):
    folder = tmp_path / "newer"
    folder.mkdir()
    with sqlite3.connect(folder / "quintara.sqlite") as db:
        db.execute(f"PRAGMA user_version = {SCHEMA_VERSION + 1}")
    return folder


@pytest.mark.parametrize(
    "out, reason",
    [
        (lambda tmp: _file_in_the_way(tmp) / "sub", "Not a directory"),
        (_file_in_the_way, "File exists"),
        (lambda tmp: tmp / "with\0nul", "null"),
        (_newer_database, "newer than this program"),
    ],
    ids=["folder-under-a-file", "a-file", "nul-in-path", "newer-database"],
)
def test_an_unusable_out_folder_is_a_usage_error(capsys, tmp_path, out, reason):
    folder = out(tmp_path)
    message = _refused(capsys, ["--out", str(folder), "--no-live-graph"])
    assert "argument --out" in message and reason in message


@pytest.mark.parametrize("runs", [[], ["--runs", "3"]], ids=["one-run", "many-runs"])
def test_an_unusable_out_folder_is_refused_before_anything_is_played(capsys, tmp_path, runs):
    folder = _file_in_the_way(tmp_path) / "sub"
    message = _refused(capsys, ["--out", str(folder), *runs])
    assert message.startswith("quintara play: error: argument --out")


def test_version_prints_the_installed_version():
    finished = subprocess.run(
        [sys.executable, "-m", "quintara_cli", "--version"], capture_output=True, text=True
    )
    assert finished.returncode == 0
    assert finished.stdout == f"quintara {importlib.metadata.version('quintara')}\n"


def test_help_names_the_options_and_where_the_outputs_go(capsys):
    with pytest.raises(SystemExit) as exit_info:
        main(["play", "--help"])
    assert exit_info.value.code == 0
    text = " ".join(capsys.readouterr().out.split())
    for option in ("--seed", "--la-partage", "--table-max", "--speed", "--runs", "--json"):
        assert option in text
    for place in ("OUT/quintara.sqlite", "OUT/charts/", "OUT/outbox/", "OUT/batches/"):
        assert place in text


@pytest.mark.parametrize("command", ["play", "serve"])
def test_the_help_states_the_limits_of_every_count(capsys, command):
    with pytest.raises(SystemExit):
        main([command, "--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert (
        "without waiting (default: 100; --runs always plays without waiting); 0 to 1000000" in text
        or "(default: 100); 0 to 1000000" in text
    )
    assert "0 to 86400" in text
    if command == "play":
        assert "--runs N play N runs back to back (1 to 1000000)" in text
