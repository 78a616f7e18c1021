"""What the stand-in keeps of a run: the database, the e-mail report, the chart."""

from __future__ import annotations

import email
import email.policy

import pytest

from quintara_table import RunStore, rotaflux
from quintara_table import live_graph as live_graph_module
from quintara_table.live_graph import LiveGraph, has_display
from quintara_table.outbox import Outbox

REPORT = dict(
    casino="Simulated Casino",
    table="Table 1",
    to_addr="player@example.com",
    outcome="Won",
    currency="EUR",
    base_unit=2.5,
    initial_balance=100.0,
    final_balance=112.5,
    goal=10.0,
    total_time="00:02:05",
    strategy="Quintara",
)
RECORD = ["05/03/2026", "Simulated Casino", "Quintara", 2.5, 100.0, 10.0, 112.5, "Won", "00:02:05"]


def test_a_run_is_stored_with_its_own_spins_and_balances(tmp_path):
    store = RunStore(tmp_path / "runs.sqlite")
    store.save_balance([0, 1, 2])
    store.save_balance([100.0, 97.5, 112.5])
    store.save_data(RECORD)
    store.save_balance([0, 1])
    store.save_balance([100.0, 90.0])
    store.save_data(["06/03/2026", "C", "Quintara", 1, 100, 10, 90.0, "Lost", "00:00:30"])

    latest = RunStore(tmp_path / "runs.sqlite").latest_run()
    assert (latest.date, latest.outcome, latest.final_balance) == ("06/03/2026", "Lost", 90.0)
    assert (latest.spins, latest.balances) == ([0, 1], [100.0, 90.0])
    assert latest.id == 2


def test_the_first_record_reads_back_field_by_field(tmp_path):
    store = RunStore(tmp_path / "runs.sqlite")
    store.save_balance([0, 1, 2])
    store.save_balance([100.0, 97.5, 112.5])
    store.save_data(RECORD)
    run = store.latest_run()
    assert [
        run.date,
        run.casino,
        run.strategy,
        run.base_unit,
        run.initial_balance,
        run.goal,
        run.final_balance,
        run.outcome,
        run.total_time,
    ] == RECORD
    assert (run.spins, run.balances) == ([0, 1, 2], [100.0, 97.5, 112.5])


@pytest.mark.parametrize("record", [RECORD[:8], RECORD + ["extra"]])
def test_a_record_of_another_length_is_refused(tmp_path, record):
    store = RunStore(tmp_path / "runs.sqlite")
    with pytest.raises(ValueError, match="9 values"):
        store.save_data(record)
    assert store.latest_run() is None


def test_the_report_is_a_real_email_file(tmp_path):
    outbox = Outbox(tmp_path / "outbox", environ={})
    first = outbox.send(REPORT, from_addr="support@example.com", date=1_741_168_800.0)
    second = outbox.send(REPORT, from_addr="support@example.com", date=1_741_168_800.0)
    assert first.path != second.path, "a second report must not overwrite the first"
    message = email.message_from_bytes(first.path.read_bytes(), policy=email.policy.default)
    assert message["From"] == "support@example.com"
    assert message["To"] == "player@example.com"
    assert "Won" in message["Subject"] and "Table 1" in message["Subject"]
    body = message.get_content()
    for text in ("2.50 EUR", "100.00 EUR", "112.50 EUR", "10.00 EUR", "00:02:05"):
        assert text in body


class FakeSMTP:
    """Stands in for smtplib.SMTP and remembers what the outbox did with it."""

    sessions: list = []

    def __init__(self, host, port, timeout):
        self.calls = [("connect", host, port)]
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
    tmp_path, monkeypatch, capsys
):
    FakeSMTP.sessions = []
    monkeypatch.setattr("quintara_table.outbox.smtplib.SMTP", FakeSMTP)
    environ = {
        "QUINTARA_SMTP_HOST": "mail.example.com",
        "QUINTARA_SMTP_PORT": "2525",
        "QUINTARA_SMTP_USER": "quintara",
        "QUINTARA_SMTP_PASSWORD": "s3cret-value",
    }
    delivery = Outbox(tmp_path / "outbox", environ=environ).send(REPORT, "s@example.com", 0.0)
    assert FakeSMTP.sessions[0].calls == [
        ("connect", "mail.example.com", 2525),
        ("starttls",),
        ("login", "quintara", "s3cret-value"),
        ("send", "player@example.com"),
        ("quit",),
    ]
    assert delivery.path is None and delivery.server == "mail.example.com:2525"
    assert not (tmp_path / "outbox").exists()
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


@pytest.fixture
def chart_settings():
    """Restores the graph settings that a test changes."""
    saved = dict(live_graph_module._settings)
    yield
    live_graph_module._settings.update(saved)


def test_the_chart_is_rewritten_at_each_update(tmp_path, chart_settings):
    live_graph_module.configure(tmp_path / "chart" / "live.png", window=False)
    graph = LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", 100.0)
    graph.update_graph("Quintara", [0], [100.0], 0)
    first = (tmp_path / "chart" / "live.png").read_bytes()
    graph.update_graph("Quintara", [0, 1, 2], [100.0, 99.0, 101.0], 2.0)
    graph.keep_alive()
    second = (tmp_path / "chart" / "live.png").read_bytes()
    assert first.startswith(b"\x89PNG") and second.startswith(b"\x89PNG")
    assert first != second
    assert list(graph.axes.lines[-1].get_xdata()) == [0, 1, 2]
    assert list(graph.axes.lines[-1].get_ydata()) == [100.0, 99.0, 101.0]
    assert not list((tmp_path / "chart").glob("*.partial"))
    graph.run()  # returns at once without a window


def test_the_chart_refuses_series_of_different_lengths(tmp_path, chart_settings):
    live_graph_module.configure(tmp_path / "live.png", window=False)
    graph = LiveGraph("Live Stats", "Quintara", "assets/Rotaflux_logo.ico", 100.0)
    with pytest.raises(ValueError):
        graph.update_graph("Quintara", [0, 1], [100.0], 0)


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
