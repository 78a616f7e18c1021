"""`quintara serve` over plain HTTP: what it refuses and records, its odds, its runs."""

from __future__ import annotations

import contextlib
import gzip
import importlib.util
import io
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest

from quintara_cli import main as cli_main
from quintara_cli import serve_cmd
from quintara_table.web import page_folder, security
from served_table import DEFAULT_RUN, cli_json, start_server


def run_count(served) -> int:
    return int(served.rows("SELECT COUNT(*) FROM runs")[0][0])


@pytest.mark.parametrize(
    ("method", "path", "body", "token", "headers", "status"),
    [
        ("GET", "/api/table", None, None, {}, 403),
        ("GET", "/api/runs", None, "not-the-token", {}, 403),
        ("GET", "/api/odds?base_unit=1&balance=100&goal=20&max_loss=100", None, None, {}, 403),
        ("POST", "/api/runs", {"strategy": "Quintara"}, None, {}, 403),
        ("POST", "/api/stop", {}, None, {}, 403),
        ("GET", "/api/events", None, None, {}, 403),
        ("GET", "/api/runs/1/chart", None, None, {}, 403),
        ("POST", "/api/runs", "run", "", {"Origin": "http://evil.example"}, 403),
        ("POST", "/api/stop", {}, "", {"Origin": "http://127.0.0.1:1"}, 403),
        ("GET", "/", None, None, {"Host": "evil.example"}, 403),
        ("POST", "/api/runs", "run", "", {"Content-Type": "text/plain"}, 415),
        (
            "POST",
            "/api/runs",
            "run",
            "",
            {"Content-Type": "application/x-www-form-urlencoded"},
            415,
        ),
        ("GET", "/../records/quintara.sqlite", None, "", {}, 404),
        ("GET", "/api/runs/..%2Fquintara.sqlite/chart", None, "", {}, 404),
    ],
)
def test_refusals_record_nothing(served, method, path, body, token, headers, status):
    if body == "run":
        body = DEFAULT_RUN
    if headers.get("Host") == "evil.example":
        headers = {"Host": f"evil.example:{urllib.parse.urlsplit(served.base).port}"}
    before = run_count(served)
    answer, _ = served.request(method, path, body, token=token, headers=headers)
    assert answer == status
    assert run_count(served) == before
    assert not served.get("/api/table")["playing"]


def test_the_page_and_its_files_need_no_token(served):
    for path in ("/", "/index.html", "/scripts.js", "/table.js", "/styles.css", "/plotly.min.js"):
        status, body = served.request("GET", path, token=None)
        assert status == 200, path
        assert body
    status, page = served.request("GET", "/", token=None)
    assert page_folder.QUINTARA_OPTION.encode() in page
    pristine = (page_folder.PAGE / "index.html").read_text()
    assert page_folder.QUINTARA_OPTION not in pristine
    status, script = served.request("GET", "/scripts.js", token=None)
    assert b"function toggleQuintaraOptions() {" in script
    assert b"\ntoggleSquaresOptions();\ntoggleQuintaraOptions();\n" in script


def test_the_chart_library_comes_compressed_and_each_file_is_kept_by_the_browser(served):
    def fetch(path, **headers):
        request = urllib.request.Request(served.base + path, headers=headers)
        try:
            with urllib.request.urlopen(request) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    library = page_folder.chart_library().read_bytes()
    status, headers, body = fetch("/plotly.min.js", **{"Accept-Encoding": "gzip, br"})
    assert (status, headers["Content-Encoding"]) == (200, "gzip")
    assert gzip.decompress(body) == library
    assert len(body) < len(library) / 2
    assert "Accept-Encoding" in headers["Vary"]
    status, headers, body = fetch("/plotly.min.js", **{"Accept-Encoding": "identity"})
    assert (status, body) == (200, library)
    for path in ("/", "/table.js", "/plotly.min.js"):
        status, headers, _ = fetch(path)
        assert headers["Cache-Control"] == "no-cache" and headers["ETag"], path
        status, _, body = fetch(path, **{"If-None-Match": headers["ETag"]})
        assert (status, body) == (304, b""), path


@pytest.mark.parametrize(
    ("values", "field"),
    [
        ({"base_unit": "abc"}, "base_unit"),
        ({"base_unit": "3"}, "base_unit"),
        ({"base_unit": "0"}, "base_unit"),
        ({"balance": "-1"}, "balance"),
        ({"balance": "nan"}, "balance"),
        ({"balance": "1e13"}, "balance"),
        ({"goal": ""}, "goal"),
        ({"goal": "-0.5"}, "goal"),
        ({"max_loss": "inf"}, "max_loss"),
        # What a browser's parseFloat or Python's float would read otherwise.
        ({"max_loss": "100_0"}, "max_loss"),
        ({"balance": "\u0661\u0660\u0660"}, "balance"),
        ({"balance": "\uff11\uff10\uff10"}, "balance"),
        ({"goal": "20 .0"}, "goal"),
        ({"goal": "2e1.5"}, "goal"),
        ({"max_loss": "0x64"}, "max_loss"),
        ({"max_loss": "1" * 5000}, "max_loss"),
        ({"speed": "7"}, "speed"),
        ({"strategy": "Zenithar"}, "strategy"),
    ],
)
def test_bad_values_are_refused_by_field(served, values, field):
    before = run_count(served)
    status, body = served.start_run(**values)
    assert status == 400
    assert body["field"] == field
    assert body["error"] and len(body["error"]) < 200
    # Said in the words of the page's labels, never by the name the page sends.
    assert not body["error"].startswith(f"{field}:")
    assert run_count(served) == before
    if field not in ("speed", "strategy"):
        status, body = served.request(
            "GET",
            "/api/odds?"
            + urllib.parse.urlencode(
                {"base_unit": 1, "balance": 100, "goal": 20, "max_loss": 100, **values}
            ),
        )
        assert (status, body["field"]) == (400, field)


@pytest.mark.parametrize("text", ["100", " 100 ", "100.", "1e2", "1E+2", "100.000"])
def test_each_way_of_writing_an_amount_reads_as_one_number(served, text):
    odds = served.get("/api/odds", base_unit=1, balance=text, goal=20, max_loss=100)
    assert odds["odds"]["parameters"]["initial_balance"] == 100.0


def test_a_body_that_is_not_an_object_is_refused(served):
    assert served.request("POST", "/api/runs", b"[1, 2]")[0] == 400
    assert served.request("POST", "/api/runs", b"{not json")[0] == 400


@pytest.mark.parametrize(
    "values",
    [
        {"base_unit": 1, "balance": 100, "goal": 20, "max_loss": 100},
        {"base_unit": 0.5, "balance": 80, "goal": 10, "max_loss": 50},
        {"base_unit": 5, "balance": 100, "goal": 20, "max_loss": 30},
    ],
)
def test_odds_are_the_commands_figures(served, values):
    answer = served.get("/api/odds", **values)
    # The simulated table refuses a stake the balance does not cover.
    table = ["--table-max=500", "--covered-only"]
    command = cli_json(
        "odds", *[f"--{k.replace('_', '-')}={v}" for k, v in values.items()], "--runs=0", *table
    )
    assert answer["odds"] == command
    # The best unit only among the units the page's check takes beside this loss limit.
    accepted = [
        unit
        for unit in served.get("/api/table")["base_units"]
        if serve_cmd.check_accepts_unit(unit, values["max_loss"])
    ]
    if not accepted:
        assert answer["best_unit"]["exact_best"] is None
        assert "1% of the loss limit" in answer["best_unit"]["no_exact_best"]
        return
    units = ",".join(f"{unit:g}" for unit in accepted)
    run = {k: v for k, v in values.items() if k != "base_unit"}
    best = cli_json(
        "best-unit",
        f"--units={units}",
        "--repeats=0",
        *table,
        *[f"--{k.replace('_', '-')}={v}" for k, v in run.items()],
    )
    assert answer["best_unit"] == best


def test_the_odds_of_a_loss_limit_above_the_balance_end_where_the_table_refuses(served):
    answer = served.get("/api/odds", base_unit=10, balance=100, goal=200, max_loss=1000)
    odds = answer["odds"]
    # No run stakes what it does not hold: none ends below zero, as play's never do.
    assert min(balance["balance"] for balance in odds["distribution"]) >= 0
    assert odds["end_reasons"]["uncovered"] > 0.3
    assert sum(odds["end_reasons"].values()) == pytest.approx(1.0, abs=1e-12)
    assert "refuses a stake the balance does not cover" in answer["warnings"][0]
    # The page lists that ending among how runs end, in the odds' words.
    reasons = dict(served.get("/api/table")["end_reasons"])
    assert "above the balance" in reasons["uncovered"]
    # Within the balance the refusal never comes.
    within = served.get("/api/odds", base_unit=1, balance=100, goal=20, max_loss=100)
    assert within["odds"]["end_reasons"]["uncovered"] == 0.0


def test_a_fast_run_is_recorded_as_its_events_tell(served):
    status, body = served.start_run()
    assert status == 202
    served.wait_idle()
    run = served.get("/api/runs")["runs"][0]
    details = served.get(f"/api/runs/{run['id']}")
    assert run["seed"] == body["seed"]
    assert run["outcome"] in ("Won", "Lost")
    assert run["stop_reason"] in ("goal", "loss_limit", "table_max", "plan_end", "uncovered")
    assert run["spins"] == len(details["spins"]) > 0
    assert [spin["spin"] for spin in details["spins"]] == list(range(1, run["spins"] + 1))
    assert details["chart"] and details["report"]
    status, png = served.request("GET", f"/api/runs/{run['id']}/chart")
    assert status == 200 and png.startswith(b"\x89PNG")
    status, mail = served.request("GET", f"/api/runs/{run['id']}/report")
    assert status == 200 and b"Quintara" in mail


def test_one_run_at_a_time_and_stop_records_it_interrupted(served):
    status, _ = served.start_run(speed=1)
    assert status == 202
    second, body = served.start_run()
    assert second == 409 and "already" in body["error"]
    time.sleep(0.5)
    assert served.request("POST", "/api/stop", {})[0] == 200
    served.wait_idle()
    run = served.get("/api/runs")["runs"][0]
    assert run["failure"] == "interrupted"
    assert run["outcome"] is None and run["ended_at"] is not None
    assert served.request("POST", "/api/stop", {})[0] == 409


def test_ctrl_c_ends_the_run_in_progress_as_interrupted(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--speed", "1")
    try:
        assert server.start_run(speed=1)[0] == 202
        deadline = time.monotonic() + 30
        while not server.rows("SELECT id FROM runs"):
            assert time.monotonic() < deadline
            time.sleep(0.05)
    finally:
        assert server.stop() == 0
    assert server.rows("SELECT failure, ended_at IS NOT NULL FROM runs") == [("interrupted", 1)]


def test_listening_beyond_loopback_warns(web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--host", "0.0.0.0")
    try:
        assert server.base.startswith("http://0.0.0.0:")
        assert server.get("/api/table")["table"] == "Table 1"
    finally:
        assert server.stop() == 0
    assert "warning: listening on 0.0.0.0" in server.errors


@pytest.mark.parametrize(
    ("host_header", "bind", "allowed"),
    [
        ("127.0.0.1:8765", "127.0.0.1", True),
        ("localhost:8765", "127.0.0.1", True),
        ("[::1]:8765", "::1", True),
        ("127.0.0.1:8766", "127.0.0.1", False),
        ("evil.example:8765", "127.0.0.1", False),
        ("192.168.1.9:8765", "127.0.0.1", False),
        ("192.168.1.9:8765", "0.0.0.0", True),
        ("evil.example:8765", "0.0.0.0", False),
        ("table.lan:8765", "table.lan", True),
        ("", "127.0.0.1", False),
    ],
)
def test_host_header(host_header, bind, allowed):
    pytest.importorskip("aiohttp")
    assert security.Guard("t", bind, 8765).host_allowed(host_header) is allowed


def test_without_the_web_extra_the_command_names_it(monkeypatch, capsys):
    real = importlib.util.find_spec
    monkeypatch.setattr(
        importlib.util, "find_spec", lambda name, *a: None if name == "aiohttp" else real(name, *a)
    )
    assert cli_main.main(["serve", "--port", "0"]) == 2
    assert "[web]" in capsys.readouterr().err
    with contextlib.redirect_stdout(io.StringIO()):
        assert cli_main.main(["odds", "--json", "--runs", "0"]) == 0
