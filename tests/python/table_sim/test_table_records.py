"""What the stand-in keeps of a run: the database and its schema, the e-mail report, the
chart. Runs here are played by `table_driver`, which calls the host in the engine's order."""

from __future__ import annotations

import datetime
import email
import email.policy
import shutil
import sqlite3
from pathlib import Path
from typing import ClassVar

import pytest

import table_driver
from quintara_table import RecordsError, RunRequest, RunStore, rotaflux
from quintara_table import live_graph as live_graph_module
from quintara_table.journal import RunJournal
from quintara_table.live_graph import LiveGraph, has_display
from quintara_table.outbox import Outbox
from quintara_table.records import RUN_COLUMNS, SCHEMA_VERSION, SPIN_COLUMNS

FIXTURES = Path(__file__).parent / "fixtures"


def played(make_table, host, *, passes=6, live_graph=None, **layout):
    """Plays a short run at a fresh installation; returns it and the run's journal."""
    table = make_table(seed=4, **layout)
    installation = host(table)
    with table.clock.patched_time():
        table_driver.play(
            installation,
            rotaflux,
            table,
            stake=1.0,
            balance=100.0,
            passes=passes,
            live_graph=live_graph,
        )
    journal = installation.session.store.latest_run()
    return installation, journal


def columns(db, table):
    return [row[1] for row in db.execute(f"PRAGMA table_info({table})")]


def test_a_new_file_gets_the_versioned_schema(tmp_path):
    RunStore(tmp_path / "runs.sqlite")
    with sqlite3.connect(tmp_path / "runs.sqlite") as db:
        assert db.execute("PRAGMA user_version").fetchone() == (SCHEMA_VERSION,)
        assert columns(db, "runs") == [*RUN_COLUMNS, "run_key"]
        assert columns(db, "spins") == ["run_id", *SPIN_COLUMNS]


# The tables of versions 1 and 2, as they were written: version 2 added the run key.
_RUNS_BEFORE_3 = """CREATE TABLE runs (
    id INTEGER PRIMARY KEY, casino TEXT NOT NULL, table_name TEXT, currency TEXT,
    strategy TEXT NOT NULL DEFAULT 'Quintara', base_unit REAL NOT NULL,
    initial_balance REAL NOT NULL, goal REAL NOT NULL, max_loss REAL, table_max REAL,
    la_partage INTEGER CHECK (la_partage IN (0, 1)), seed INTEGER, started_at TEXT,
    ended_at TEXT, outcome TEXT,
    stop_reason TEXT CHECK (stop_reason IN ('goal', 'loss_limit', 'table_max', 'plan_end')),
    final_balance REAL, total_time TEXT, duration_seconds REAL, table_seconds REAL,
    failure TEXT)"""
_SPINS_BEFORE_3 = """CREATE TABLE spins (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    number INTEGER NOT NULL CHECK (number >= 1), result INTEGER CHECK (result BETWEEN 0 AND 36),
    red INTEGER, black INTEGER, stake REAL, colour TEXT CHECK (colour IN ('red', 'black')),
    net REAL, balance REAL NOT NULL, PRIMARY KEY (run_id, number)) WITHOUT ROWID"""


@pytest.mark.parametrize("version", [1, 2])
def test_an_older_file_takes_the_refused_stake_reason_and_keeps_its_runs(tmp_path, version):
    database = tmp_path / "runs.sqlite"
    with sqlite3.connect(database) as db:
        db.execute("PRAGMA foreign_keys = ON")
        db.execute(_RUNS_BEFORE_3)
        db.execute(_SPINS_BEFORE_3)
        if version == 2:
            db.execute("ALTER TABLE runs ADD COLUMN run_key TEXT")
            db.execute("CREATE UNIQUE INDEX runs_by_key ON runs (run_key)")
        db.execute(
            "INSERT INTO runs (id, casino, base_unit, initial_balance, goal, outcome, "
            "stop_reason, final_balance) VALUES (4, 'Old Casino', 1, 100, 20, 'Won', 'goal', 121)"
        )
        if version == 2:
            db.execute("UPDATE runs SET run_key = 'k4' WHERE id = 4")
        db.executemany(
            "INSERT INTO spins (run_id, number, result, balance) VALUES (4, ?, ?, ?)",
            [(1, 14, 101.0), (2, 0, 100.0)],
        )
        db.execute(f"PRAGMA user_version = {version}")
    RunStore(database)
    with sqlite3.connect(database) as db:
        db.execute("PRAGMA foreign_keys = ON")
        assert db.execute("PRAGMA user_version").fetchone() == (SCHEMA_VERSION,)
        assert db.execute("SELECT id, outcome, stop_reason, run_key FROM runs").fetchall() == [
            (4, "Won", "goal", "k4" if version == 2 else None)
        ]
        assert db.execute("SELECT number, result, balance FROM spins").fetchall() == [
            (1, 14, 101.0),
            (2, 0, 100.0),
        ]
        assert db.execute("PRAGMA foreign_key_check").fetchall() == []
        assert {name for (name,) in db.execute("SELECT name FROM sqlite_master")} >= {
            "runs",
            "spins",
        }
        assert not [
            name
            for (name,) in db.execute("SELECT name FROM sqlite_master")
            if name.endswith("_before") or name == "runs_by_key"
        ]
        # The new stop reason goes in; a key stays one run's; the spins still follow their run.
        db.execute("UPDATE runs SET stop_reason = 'uncovered' WHERE id = 4")
        with pytest.raises(sqlite3.IntegrityError):
            db.execute("UPDATE runs SET stop_reason = 'anything' WHERE id = 4")
        db.execute("DELETE FROM runs WHERE id = 4")
        assert db.execute("SELECT COUNT(*) FROM spins").fetchone() == (0,)


def test_a_run_is_kept_with_every_parameter_its_times_and_its_spins(make_table, host):
    _installation, stored = played(make_table, host, la_partage=True, maximum=40.0)
    journal_spins = len(stored.spins)
    row = stored.row
    assert row["id"] == 1 and row["casino"] == "Simulated Casino"
    assert (row["base_unit"], row["initial_balance"], row["goal"], row["max_loss"]) == (
        1.0,
        100.0,
        10.0,
        100.0,
    )
    assert (row["table_max"], row["la_partage"], row["seed"]) == (40.0, 1, 4)
    started = datetime.datetime.fromisoformat(row["started_at"])
    ended = datetime.datetime.fromisoformat(row["ended_at"])
    assert started.tzinfo is not None and started <= ended
    # Real time: the table's clock starts in 2023, the records do not.
    assert abs((datetime.datetime.now().astimezone() - ended).total_seconds()) < 60
    assert row["outcome"] in ("Won", "Lost") and row["failure"] is None
    assert [spin["number"] for spin in stored.spins] == list(range(1, journal_spins + 1))
    assert journal_spins == 6, "the driver books one result per pass"
    assert stored.spins[-1]["balance"] == row["final_balance"]


def test_the_old_file_is_migrated_once_and_keeps_its_runs(tmp_path):
    path = tmp_path / "quintara.sqlite"
    shutil.copy(FIXTURES / "runs_version_0.sqlite", path)
    store = RunStore(path)
    with sqlite3.connect(path) as db:
        assert db.execute("PRAGMA user_version").fetchone() == (SCHEMA_VERSION,)
        tables = {
            name for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='table'")
        }
    assert tables == {"runs", "spins"}
    first, second = store.run(1), store.run(2)
    assert first is not None and second is not None
    assert (first.row["started_at"], first.row["casino"], first.row["outcome"]) == (
        "2026-03-05",
        "Simulated Casino",
        "Won",
    )
    assert (first.row["final_balance"], first.row["total_time"], first.row["max_loss"]) == (
        104.0,
        "00:02:05",
        None,
    )
    assert [(s["number"], s["balance"]) for s in first.spins] == [(1, 99.0), (2, 101.0), (3, 104.0)]
    # A number saved twice (a pass without a bet) keeps its later balance.
    assert [(s["number"], s["balance"]) for s in second.spins] == [(1, 48.0), (2, 46.0)]
    assert second.row["started_at"] == "2026-12-22"
    assert store.run(3) is None, "histories never joined to a record belong to no run"
    RunStore(path)  # opening again changes nothing
    assert store.run(1) == first


def test_a_migrated_file_takes_new_runs_after_the_old_ones(make_table, host, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    shutil.copy(FIXTURES / "runs_version_0.sqlite", out / "quintara.sqlite")
    table = make_table(seed=4)
    installation = host(table, out)
    with table.clock.patched_time():
        table_driver.play(installation, rotaflux, table, stake=1.0, balance=100.0, passes=2)
    assert installation.session.store.latest_run().row["id"] == 3
    assert (out / "outbox" / "run-3.eml").exists()


@pytest.mark.parametrize(
    "content, message",
    [
        (b"this is no database" * 100, "not a database"),
        ("newer", "newer than this program"),
    ],
    ids=["not-sqlite", "newer-schema"],
)
def test_a_file_it_cannot_keep_records_in_is_refused(tmp_path, content, message):
    path = tmp_path / "quintara.sqlite"
    if content == "newer":
        with sqlite3.connect(path) as db:
            db.execute(f"PRAGMA user_version = {SCHEMA_VERSION + 1}")
    else:
        path.write_bytes(content)
    before = path.read_bytes()
    with pytest.raises(RecordsError, match=message):
        RunStore(path)
    assert path.read_bytes() == before


def test_a_run_that_never_closes_is_marked_with_what_it_booked(make_table, host):
    table = make_table(seed=4)
    installation = host(table)
    session = installation.session
    with table.clock.patched_time():
        table_driver.play(installation, rotaflux, table, stake=1.0, balance=100.0, passes=2)
        session.begin_run(RunRequest(1.0, 100.0, 10.0, 50.0))
        assert rotaflux.can_I_bet("Simulated Casino", "Table 1")
        rotaflux.result_check("Simulated Casino", "Table 1", 1)
        rotaflux.is_light("Simulated Casino", "Table 1")
        session.end_run("interrupted")
    interrupted = session.store.run(2)
    assert interrupted.row["failure"] == "interrupted" and interrupted.row["outcome"] is None
    assert interrupted.row["ended_at"] is not None and interrupted.spins == []
    assert session.store.run(1).row["failure"] is None


def test_the_report_carries_the_runs_facts_dated_in_real_time(make_table, host):
    installation, stored = played(make_table, host)
    (path,) = installation.outbox.glob("*.eml")
    assert path.name == "run-1.eml"
    message = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    assert message["To"] == "player@example.com" and "Table 1" in message["Subject"]
    sent = email.utils.parsedate_to_datetime(message["Date"])
    assert abs((datetime.datetime.now().astimezone() - sent).total_seconds()) < 60
    body = message.get_content()
    for fact in (
        "Loss limit:       100.00 EUR",
        "Wheel seed:       4",
        "Spins:            6 booked",
        "Why it stopped:",
        f"Final balance:    {stored.row['final_balance']:.2f} EUR",
        f"Started:          {stored.row['started_at']}",
    ):
        assert fact in body
    history = [line for line in body.splitlines() if line[:4].strip().isdigit()]
    assert [int(line.split()[0]) for line in history] == [1, 2, 3, 4, 5, 6]


REPORT = dict(
    casino="Simulated Casino",
    table="Table 1",
    to_addr="player@example.com",
    outcome="Won",
    currency="EUR",
    base_unit=1.0,
    initial_balance=100.0,
    final_balance=101.0,
    goal=10.0,
    total_time="00:02:05",
    strategy="Quintara",
)


def test_a_report_never_overwrites_another_of_the_same_name(make_table, host, tmp_path):
    installation, _ = played(make_table, host)
    journal = installation.session.last_run
    outbox = Outbox(tmp_path / "outbox", environ={})
    first = outbox.send(REPORT, journal, from_addr="s@example.com", name="run-1")
    second = outbox.send(REPORT, journal, from_addr="s@example.com", name="run-1")
    assert first.path is not None and second.path is not None
    assert (first.path.name, second.path.name) == ("run-1.eml", "run-1-2.eml")


class FakeSMTP:
    """Stands in for smtplib.SMTP and remembers what the outbox did with it."""

    sessions: ClassVar[list[FakeSMTP]] = []

    def __init__(self, host, port, timeout):
        self.calls: list[tuple[object, ...]] = [("connect", host, port)]
        FakeSMTP.sessions.append(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.calls.append(("quit",))

    def starttls(self):
        self.calls.append(("starttls",))

    def login(self, user, password):
        self.calls.append(("login", user, password))

    def send_message(self, message):
        self.calls.append(("send", message["To"]))


def test_a_configured_server_gets_the_report_and_the_credentials_stay_silent(
    make_table, host, tmp_path, monkeypatch, capsys
):
    FakeSMTP.sessions = []
    monkeypatch.setattr("quintara_table.outbox.smtplib.SMTP", FakeSMTP)
    environ = {
        "QUINTARA_SMTP_HOST": "mail.example.com",
        "QUINTARA_SMTP_PORT": "2525",
        "QUINTARA_SMTP_USER": "quintara",
        "QUINTARA_SMTP_PASSWORD": "s3cret-value",
    }
    installation, _ = played(make_table, host)
    outbox = Outbox(tmp_path / "smtp-outbox", environ=environ)
    delivery = outbox.send(
        REPORT, installation.session.last_run, from_addr="s@example.com", name="run-1"
    )
    assert FakeSMTP.sessions[0].calls == [
        ("connect", "mail.example.com", 2525),
        ("starttls",),
        ("login", "quintara", "s3cret-value"),
        ("send", "player@example.com"),
        ("quit",),
    ]
    assert delivery.path is None and delivery.server == "mail.example.com:2525"
    assert not (tmp_path / "smtp-outbox").exists()
    printed = capsys.readouterr()
    assert "s3cret" not in printed.out + printed.err + repr(delivery)


@pytest.mark.parametrize(
    "seconds, text",
    [(0, "00:00:00"), (125, "00:02:05"), (3600, "01:00:00"), (360_000 + 61, "100:01:01")],
)
def test_format_time(seconds, text):
    assert rotaflux.format_time(seconds) == text


@pytest.mark.parametrize("seconds, error", [(-1, ValueError), (1.5, TypeError), (True, TypeError)])
def test_format_time_refuses_what_is_no_duration(seconds, error):
    with pytest.raises(error):
        rotaflux.format_time(seconds)


def test_the_chart_of_a_run_shows_its_bounds_marks_stakes_and_end(make_table, host):
    installation, stored = played(make_table, host, passes=8, live_graph=live_graph_module)
    chart = installation.charts / "run-1.png"
    assert chart.read_bytes().startswith(b"\x89PNG")
    assert not list(installation.charts.glob("*.partial"))
    (graph,) = [g for g in installation.session.last_run.listeners if isinstance(g, LiveGraph)]
    levels = {
        line.get_ydata()[0] for line in graph.axes.get_lines() if len(set(line.get_ydata())) == 1
    }
    assert {100.0, 110.0, 0.0} <= levels, "opening, goal line and loss floor"
    curve = next(line for line in graph.axes.get_lines() if line.get_label() == "Quintara balance")
    assert list(curve.get_xdata()) == list(range(9))
    assert list(curve.get_ydata())[1:] == [s["balance"] for s in stored.spins]
    marked = sum(len(c.get_offsets()) for c in graph.axes.collections)
    assert marked == 8, "every booked spin is marked"
    assert all(float(tick).is_integer() for tick in graph.stake_axes.get_xticks())
    bars = [bar.get_height() for bar in graph.stake_axes.patches if not bar.get_hatch()]
    assert bars == [s["stake"] for s in stored.spins if s["stake"]]
    title = graph.axes.get_title()
    assert stored.row["outcome"] in title and "balance 100.00 ->" in title
    assert graph.axes.get_ylabel() == "balance (EUR)"


@pytest.fixture
def chart_settings():
    """Restores the graph settings that a test changes."""
    saved = dict(live_graph_module._settings)
    yield
    live_graph_module._settings.update(saved)


def test_a_chart_outside_a_run_is_rewritten_at_each_update(tmp_path, chart_settings):
    live_graph_module.configure(tmp_path / "chart" / "live.png", window=False)
    graph = LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", 100.0)
    graph.update_graph("Quintara", [0], [100.0], 0)
    first = (tmp_path / "chart" / "live.png").read_bytes()
    graph.update_graph("Quintara", [0, 1, 2], [100.0, 99.0, 101.0], 2.0)
    graph.keep_alive()
    second = (tmp_path / "chart" / "live.png").read_bytes()
    assert first.startswith(b"\x89PNG") and second.startswith(b"\x89PNG")
    assert first != second
    graph.run()  # returns at once without a window


def test_the_chart_refuses_series_of_different_lengths(tmp_path, chart_settings):
    live_graph_module.configure(tmp_path / "live.png", window=False)
    graph = LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", 100.0)
    with pytest.raises(ValueError):
        graph.update_graph("Quintara", [0, 1], [100.0], 0)


def test_two_charts_of_one_run_that_catch_up_clear_their_shared_loss(
    make_table, tmp_path, chart_settings
):
    # Both charts fail on the one file and say so once; each then writes it again.
    journal = RunJournal(RunRequest(1.0, 100.0, 10.0, 100.0), make_table())
    blocked = tmp_path / "charts"
    blocked.write_text("a file where the charts' folder goes")
    live_graph_module.follow(journal, blocked / "run-1.png")
    live_graph_module.draw_each_update(True)
    graphs = [LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", 100.0) for _ in "ab"]
    for graph in graphs:
        graph.update_graph("Quintara", [0, 1], [100.0, 99.0], 1.0)
    assert len(journal.losses) == 1 and "could not be written" in journal.losses[0]
    blocked.unlink()
    for graph in graphs:
        graph.update_graph("Quintara", [0, 1, 2], [100.0, 99.0, 101.0], 2.0)
    assert journal.losses == []
    assert (blocked / "run-1.png").read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize(
    "environ, platform, expected",
    [
        ({}, "linux", False),
        ({"DISPLAY": ":0"}, "linux", True),
        ({"WAYLAND_DISPLAY": "wayland-0"}, "linux", True),
        ({"DISPLAY": ":0", "QUINTARA_HEADLESS": "1"}, "linux", False),
        ({"DISPLAY": ":0", "MPLBACKEND": "Agg"}, "linux", False),
        ({}, "darwin", True),
        ({}, "win32", True),
    ],
)
def test_a_window_opens_only_where_a_display_exists(environ, platform, expected):
    assert has_display(environ, platform) is expected


@pytest.mark.skipif(has_display(), reason="a display would really open the window")
def test_a_window_asked_for_without_a_display_falls_back_to_the_png(tmp_path, chart_settings):
    live_graph_module.configure(tmp_path / "live.png", window=True)
    graph = LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", 100.0)
    graph.update_graph("Quintara", [0, 1], [100.0, 101.0], 1.0)
    graph.keep_alive()
    graph.run()
    assert not graph.window and (tmp_path / "live.png").exists()
