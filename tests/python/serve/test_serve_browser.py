"""The served page in a real headless Chromium: the installer's option and checks, the
odds while typing, a live run drawn spin by spin, Stop, a reload during a run."""

from __future__ import annotations

import sys
import time
from pathlib import Path

import pytest

from served_table import cli_json, start_server

sys.path.insert(0, str(Path(__file__).parents[1] / "table_sim"))
from lock_holding import hold_lock, release

pytestmark = [pytest.mark.browser, pytest.mark.slow]

pytest.importorskip("selenium.webdriver")
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

from page_driver import ARTIFACTS, Page, chromium_session  # noqa: E402

SCREENSHOT = ARTIFACTS / "serve_page.png"

BASE_UNIT_MESSAGE = "Base unit must be within 1% of the loss tolerance."
PROFIT_GOAL_MESSAGE = "Profit goal must be within 20% of the loss tolerance."


@pytest.fixture(scope="module")
def browser():
    with chromium_session() as driver:
        yield driver


@pytest.fixture(scope="module")
def server(web_ready, tmp_path_factory):
    served = start_server(tmp_path_factory.mktemp("serve"), "--seed", "3")
    yield served
    assert served.stop() == 0


@pytest.fixture
def page(browser, server):
    return Page(browser, server).open()


def test_quintara_is_listed_because_the_installer_put_it_there(page):
    options = [
        o.get_attribute("value") for o in Select(page.element("option_menu_strategy")).options
    ]
    assert options == ["Squares", "Chase", "Zenithar", "Quintara"]
    units = [
        o.get_attribute("value") for o in Select(page.element("option_menu_base_unit")).options
    ]
    assert units == [f"{unit:g}" for unit in page.server.get("/api/table")["base_units"]]
    page.choose("option_menu_strategy", "Zenithar")
    assert "not played by this simulated table" in page.element("strategy_note").text
    assert not page.element("start").is_enabled()


def test_invalid_values_show_the_checks_and_block_start(page):
    before = page.server.rows("SELECT COUNT(*) FROM runs")
    page.fill("2", "100", "25", "100")
    # The installer's check refuses them; the page says so in its labels' words.
    assert page.element("option_menu_base_unit").get_property("validationMessage") == (
        BASE_UNIT_MESSAGE
    )
    assert page.element("goal").get_property("validationMessage") == PROFIT_GOAL_MESSAGE
    assert page.shown_message("option_menu_base_unit").startswith("The base unit must be 1%")
    assert page.shown_message("goal").startswith("The profit goal must be 20%")
    page.element("start").click()
    assert "Correct the marked fields" in page.element("start_message").text
    time.sleep(0.3)
    assert page.server.rows("SELECT COUNT(*) FROM runs") == before
    assert page.status() is None

    page.choose("option_menu_base_unit", "1")
    page.type("goal", "20")
    assert (page.shown_message("option_menu_base_unit"), page.shown_message("goal")) == ("", "")


@pytest.mark.parametrize(
    ("field", "text"),
    [
        ("max_loss", "100_0"),
        ("balance", "\u0661\u0660\u0660"),
        ("goal", "20 .0"),
        ("max_loss", "1e2.5"),
    ],
)
def test_a_value_the_page_and_the_server_would_read_apart_starts_no_run(page, field, text):
    before = page.server.rows("SELECT COUNT(*) FROM runs")
    page.fill("1", "100", "20", "100")
    page.type(field, text)
    page.choose("speed", "0")
    page.element("start").click()
    page.wait(lambda d: page.shown_message(field))
    assert "is not a number" in page.shown_message(field)
    time.sleep(0.3)
    assert page.server.rows("SELECT COUNT(*) FROM runs") == before
    assert not page.driver.execute_script("return window.quintaraPage.playing")
    page.type(field, {"max_loss": "100", "balance": "100", "goal": "20"}[field])
    assert page.shown_message(field) == ""


@pytest.mark.parametrize(
    ("table", "command_table"),
    [
        ((), ("--table-max=500",)),
        (("--table-max", "20", "--la-partage"), ("--table-max=20", "--la-partage")),
        (("--table-max", "1000000000000"), ()),
    ],
)
def test_the_odds_panel_shows_the_commands_figures(
    browser, web_ready, tmp_path, table, command_table
):
    served = start_server(tmp_path / "out", *table)
    try:
        page = Page(browser, served).open()
        for unit, balance, goal, loss in (("1", "100", "20", "100"), ("0.5", "80", "10", "50")):
            page.fill(unit, balance, goal, loss)
            probability, result, reasons = page.odds_shown()
            command = cli_json(
                "odds",
                f"--base-unit={unit}",
                f"--balance={balance}",
                f"--goal={goal}",
                f"--max-loss={loss}",
                "--runs=0",
                *command_table,
            )
            assert probability == command["exact_probability"]
            assert result == command["expected_result"]
            assert reasons == command["end_reasons"]
            assert page.element("odds_probability").text == (
                f"{100 * command['exact_probability']:.4f} %"
            )
    finally:
        assert served.stop() == 0


def test_a_fast_run_in_the_page_is_the_recorded_run(page):
    page.fill("1", "100", "20", "100")
    page.choose("speed", "0")
    run_id = page.start()
    stop = page.run_ended()
    row = page.server.get(f"/api/runs/{run_id}")
    spins = row["spins"]
    assert page.status() == "closed"
    assert float(stop.get_attribute("data-final-balance")) == row["run"]["final_balance"]
    assert stop.get_attribute("data-stop-reason") == row["run"]["stop_reason"]
    assert int(stop.get_attribute("data-spins")) == len(spins) > 0
    assert page.logged_spins() == list(range(1, len(spins) + 1))
    cells = page.driver.find_elements(By.CSS_SELECTOR, "#spin_log tbody tr td:last-child")
    assert [float(cell.get_attribute("textContent")) for cell in cells] == [
        spin["balance"] for spin in spins
    ]
    page.wait(lambda d: d.execute_script("return window.quintaraPage.drawnSpins") == len(spins))
    runs = page.driver.find_elements(By.CSS_SELECTOR, "#runs tbody tr")
    page.wait(lambda d: runs and runs[0].get_attribute("data-run") == str(run_id))
    runs[0].click()
    page.wait(lambda d: page.element("run_details").get_attribute("data-run") == str(run_id))
    detail_rows = page.driver.find_elements(By.CSS_SELECTOR, "#run_details_spins tbody tr")
    assert len(detail_rows) == len(spins)


def test_stop_records_the_run_interrupted_and_a_reload_catches_up(page):
    page.fill("1", "100", "20", "100")
    page.choose("speed", "1")
    run_id = page.start()
    second = page.server.start_run()
    assert second[0] == 409
    page.driver.refresh()
    page.wait(lambda d: d.execute_script("return window.quintaraPage.ready"))
    page.wait(lambda d: page.element("run_state").get_attribute("data-run") == str(run_id))
    assert page.driver.execute_script("return window.quintaraPage.playing")
    lines = page.element("run_lines").text
    assert "start: latest" in lines, "the reloaded page did not get the run so far"
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    page.element("stop").click()
    stop = page.run_ended()
    assert page.status() == "interrupted"
    assert "interrupted" in stop.text
    row = page.server.get(f"/api/runs/{run_id}")
    assert row["run"]["failure"] == "interrupted"
    assert len(row["spins"]) == len(page.logged_spins())


def test_the_runs_panel_says_when_the_records_are_busy(browser, web_ready, tmp_path):
    server = start_server(tmp_path / "out", "--seed", "5", lock_timeout=0.5)
    try:
        assert server.start_run()[0] == 202
        server.wait_idle()
        holder = hold_lock(server.out / "quintara.sqlite", "backup", 60)
        try:
            page = Page(browser, server).open()
            page.wait(lambda d: not page.element("runs_notice").get_property("hidden"))
            notice = page.element("runs_notice").text
            assert notice.startswith("The runs could not be read: the records are busy")
        finally:
            release(holder)
        page.open()
        page.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#runs tbody tr"))
        assert page.element("runs_notice").get_property("hidden")
    finally:
        assert server.stop() == 0


def test_a_refused_stake_ends_the_run_as_the_page_warned_and_the_odds_count(
    browser, web_ready, tmp_path
):
    """Base unit 10, balance 100, goal 200, loss limit 1000: the odds count the runs the
    table ends on a stake the balance does not cover, and such a run closes with that
    stop reason, on the page, in its runs panel and in the database."""
    served = start_server(tmp_path / "out", "--seed", "5", "--light", "0")
    try:
        page = Page(browser, served).open()
        page.fill("10", "100", "200", "1000")
        _, _, reasons = page.odds_shown()
        assert reasons["uncovered"] > 0.3
        assert "refuses a stake the balance does not cover" in page.element("start_warning").text
        page.choose("speed", "0")
        for _ in range(6):
            run_id = page.start()
            stop = page.run_ended()
            if stop.get_attribute("data-stop-reason") == "uncovered":
                break
        else:
            pytest.fail("no run of six ended on a refused stake")
        assert page.status() == "closed"
        assert "the table refused the next stake" in stop.text
        assert "does not cover" in stop.text
        row = served.rows(
            f"SELECT outcome, stop_reason, failure, final_balance FROM runs WHERE id = {run_id}"
        )[0]
        assert row[1:3] == ("uncovered", None) and row[0] in ("Won", "Lost") and row[3] >= 0
        page.wait(
            lambda d: (
                "stake refused"
                in d.find_element(By.CSS_SELECTOR, f'#runs tbody tr[data-run="{run_id}"]').text
            )
        )
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        browser.save_screenshot(str(ARTIFACTS / "stake_refused.png"))
        page.driver.set_window_size(420, 1500)
        try:
            browser.execute_script("arguments[0].scrollIntoView()", stop)
            browser.save_screenshot(str(ARTIFACTS / "stake_refused_420.png"))
            assert stop.is_displayed()
        finally:
            page.driver.set_window_size(1200, 1500)
    finally:
        assert served.stop() == 0


def test_screenshot_of_a_run_in_progress(browser, web_ready, tmp_path):
    """The README's picture: a run at 20 x table time, caught in the middle."""
    served = start_server(tmp_path / "out", "--seed", "8", "--speed", "20", "--light", "0")
    try:
        page = Page(browser, served).open()
        page.fill("1", "100", "20", "100")
        page.choose("speed", "20")
        page.element("start").click()
        page.wait(lambda d: len(page.logged_spins()) >= 12, timeout=120)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        browser.save_screenshot(str(SCREENSHOT))
        assert SCREENSHOT.stat().st_size > 10_000
        page.element("stop").click()
        page.run_ended()
    finally:
        assert served.stop() == 0


def runs_row_cells(page, run_id):
    """The cells of a run's row in the runs panel, read at once (the panel is redrawn)."""
    return page.driver.execute_script(
        "const row = document.querySelector('#runs tbody tr[data-run=\"' + arguments[0] +"
        " '\"]'); return row ? Array.from(row.cells, c => c.textContent) : [];",
        str(run_id),
    )


@pytest.mark.parametrize(
    ("stopped", "status", "reason"),
    [
        (True, "interrupted", "interrupted"),
        (False, "closed", "end of the plan (11 results on a side)"),
    ],
)
def test_a_record_kept_aside_is_said_then_taken_in_once_the_database_is_free(
    browser, web_ready, tmp_path, stopped, status, reason
):
    served = start_server(
        tmp_path / "out", "--seed", "6", "--speed", "100", "--light", "0", lock_timeout=0.5
    )
    try:
        page = Page(browser, served).open()
        page.fill("1", "100", "20", "100")
        page.choose("speed", "1" if stopped else "100")
        run_id = page.start()
        page.wait(lambda d: len(page.logged_spins()) >= 1)
        holder = hold_lock(served.out / "quintara.sqlite", "writer", 120)
        try:
            if stopped:
                page.element("stop").click()
            page.run_ended()
            assert page.status() == status
            failure = page.element("run_failure")
            assert failure.is_displayed()
            assert "could not be saved" in failure.text and "it is kept in" in failure.text
            assert "not all where it belongs" in page.element("run_state").text
            page.wait(lambda d: "its record is kept in" in " ".join(runs_row_cells(page, run_id)))
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            browser.save_screenshot(str(ARTIFACTS / f"record_kept_aside_{status}.png"))
        finally:
            release(holder)
        # Taken in as soon as the database is free: the panel shows the run as recorded.
        page.wait(lambda d: runs_row_cells(page, run_id)[7:8] == [reason])
    finally:
        assert served.stop() == 0
    assert "it is kept in" in served.errors
    assert f"the record of run {run_id} kept in" in served.errors and "is now in" in served.errors


def test_a_loss_limit_above_the_balance_is_warned_of_before_start(page):
    page.fill("10", "100", "200", "1000")
    page.odds_shown()
    warning = page.element("start_warning")
    assert warning.is_displayed()
    assert "the loss limit 1000 is above the balance 100" in warning.text
    assert "refuses a stake the balance does not cover" in warning.text
    # At a phone's width the warning still stands beside Start.
    page.driver.set_window_size(420, 1500)
    try:
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        page.driver.save_screenshot(str(ARTIFACTS / "loss_limit_warning_420.png"))
        assert warning.is_displayed()
    finally:
        page.driver.set_window_size(1200, 1500)
    page.fill("1", "100", "20", "100")
    page.odds_shown()
    assert not warning.is_displayed()
