"""The served page as a player meets it, in a real headless Chromium: the plan it opens
on and its defaults, a reload during a run, the runs panel in words and local times, the
charts' legends, the words of the fields and their messages, a phone's width, and a page
that is usable before its chart library has loaded."""

from __future__ import annotations

import datetime
import zoneinfo

import pytest

from quintara_cli import options
from served_table import cli_json, start_server

pytestmark = [pytest.mark.browser, pytest.mark.slow]

pytest.importorskip("selenium.webdriver")
from selenium.webdriver.common.by import By  # noqa: E402

from page_driver import ARTIFACTS, Page, chromium, chromium_session  # noqa: E402

# The browser's time zone, far from the server's UTC, so a stamp shown as it is stored
# shows.
BROWSER_ZONE = "Asia/Kolkata"
PHONE_WIDTH = 420


@pytest.fixture(scope="module")
def browser():
    with chromium_session(zone=BROWSER_ZONE) as driver:
        yield driver


@pytest.fixture(scope="module")
def server(web_ready, tmp_path_factory):
    served = start_server(tmp_path_factory.mktemp("serve"), "--seed", "21", "--light", "0")
    yield served
    assert served.stop() == 0


@pytest.fixture
def page(browser, server):
    return Page(browser, server).open()


def field_values(page):
    return {
        name: page.element(element_id).get_property("value")
        for name, element_id in (
            ("strategy", "option_menu_strategy"),
            ("base_unit", "option_menu_base_unit"),
            ("balance", "balance"),
            ("goal", "goal"),
            ("max_loss", "max_loss"),
            ("speed", "speed"),
        )
    }


def runs_panel(page):
    """The runs panel's rows: the run's number and the text of each cell."""
    rows = page.driver.find_elements(By.CSS_SELECTOR, "#runs tbody tr")
    return [
        (
            row.get_attribute("data-run"),
            [cell.get_attribute("textContent") for cell in row.find_elements(By.TAG_NAME, "td")],
        )
        for row in rows
    ]


def column(page, name):
    headings = page.driver.find_elements(By.CSS_SELECTOR, "#runs thead th")
    return [heading.get_attribute("textContent") for heading in headings].index(name)


def test_the_page_opens_on_quintara_with_the_commands_defaults_which_the_check_accepts(page):
    odds = cli_json("odds", "--runs=0")["parameters"]
    assert odds == {name: options.DEFAULTS[name] for name in options.RUN_PARAMETERS}
    shown = field_values(page)
    assert shown["strategy"] == "Quintara"
    assert [float(shown[key]) for key in ("base_unit", "balance", "goal", "max_loss")] == [
        odds["base_unit"],
        odds["initial_balance"],
        odds["goal"],
        odds["max_loss"],
    ]
    page.odds_shown(reset=False)
    for element_id in ("option_menu_base_unit", "goal"):
        assert page.element(element_id).get_property("validationMessage") == ""
    assert page.element("start").is_enabled()


def test_the_fields_and_their_messages_use_the_labels_words(page):
    labels = {
        label.get_attribute("for"): label.text
        for label in page.driver.find_elements(By.CSS_SELECTOR, "#settings label")
    }
    assert labels["max_loss"] == "Loss limit"
    page.fill("2", "100", "25", "100")
    assert page.shown_message("option_menu_base_unit") == (
        "The base unit must be 1% of the loss limit: 1 for a loss limit of 100."
    )
    assert page.shown_message("goal") == (
        "The profit goal must be 20% of the loss limit: 20 for a loss limit of 100."
    )
    page.type("max_loss", "")
    page.wait(lambda d: page.element("odds_state").get_attribute("data-state") == "refused")
    refused = page.element("odds_state").text
    assert refused == "No odds: Loss limit: a value is needed"
    headings = [
        th.get_attribute("textContent")
        for th in page.driver.find_elements(By.CSS_SELECTOR, "#runs thead th")
    ]
    assert "Loss limit" in headings


def test_an_invalid_field_hides_the_odds_chart_and_is_the_only_one_outlined(page):
    page.fill("1", "100", "20", "100")
    page.odds_shown()
    assert page.element("odds_chart").is_displayed()
    page.type("balance", "abc")
    page.wait(lambda d: page.element("odds_state").get_attribute("data-state") == "refused")
    assert not page.element("odds_figures").is_displayed()
    assert not page.element("odds_chart").is_displayed()

    page.type("balance", "100")
    page.type("goal", "25")
    page.odds_shown()
    outlined = page.driver.execute_script(
        "return Array.from(document.querySelectorAll('#settings, #settings *'))"
        ".filter(e => getComputedStyle(e).outlineStyle !== 'none').map(e => e.id || e.tagName)"
    )
    assert outlined == ["goal"]


def test_the_best_unit_is_one_the_check_accepts(page):
    for loss, unit in (("100", "1"), ("50", "0.5"), ("1000", "10")):
        page.fill(unit, "2000", f"{float(loss) / 5:g}", loss)
        page.odds_shown()
        best = page.element("odds_best_unit")
        assert best.get_attribute("data-value") == unit, (loss, best.text)
    page.fill("1", "100", "20", "300")
    page.odds_shown()
    assert page.element("odds_best_unit").get_attribute("data-value") == ""
    assert "no unit of this table is 1% of the loss limit" in page.element("odds_best_unit").text


def test_the_odds_panel_says_what_each_goal_figure_counts(page):
    page.fill("1", "100", "20", "100")
    page.odds_shown()
    panel = page.element("odds_panel").text
    assert "at or above the goal line" in panel
    assert "stopped by the goal line" in panel
    command = cli_json("odds", "--runs=0")
    assert page.element("odds_spins").text == f"{command['expected_spins']:.4f}"


def test_a_reload_during_a_run_restores_its_values_and_lists_it_live(page):
    page.fill("0.5", "80", "10", "50")
    page.choose("speed", "1")
    run_id = page.start()
    page.driver.refresh()
    page.wait(lambda d: d.execute_script("return window.quintaraPage.ready"))
    page.wait(lambda d: page.element("run_state").get_attribute("data-run") == str(run_id))
    assert field_values(page) == {
        "strategy": "Quintara",
        "base_unit": "0.5",
        "balance": "80",
        "goal": "10",
        "max_loss": "50",
        "speed": "1",
    }
    spins = column(page, "Spins")
    outcome = column(page, "Outcome")

    def listed_live(driver):
        rows = runs_panel(page)
        return (
            rows
            and rows[0][0] == str(run_id)
            and rows[0][1][spins] == str(len(page.logged_spins()))
            and rows[0][1][outcome] == "playing"
        )

    page.wait(listed_live, timeout=30)
    page.element("stop").click()
    page.run_ended()


def test_the_runs_panel_shows_words_and_local_times(page):
    page.fill("1", "100", "20", "100")
    page.choose("speed", "0")
    run_id = page.start()
    stop = page.run_ended()
    row = page.server.get(f"/api/runs/{run_id}")["run"]
    page.wait(lambda d: runs_panel(page) and runs_panel(page)[0][0] == str(run_id))
    cells = runs_panel(page)[0][1]
    stamp = datetime.datetime.fromisoformat(row["started_at"])
    local = stamp.astimezone(zoneinfo.ZoneInfo(BROWSER_ZONE))
    shown = cells[column(page, "Started")]
    # The browser's locale says whether the clock counts 24 hours or 12.
    assert f"{local:%H:%M:%S}" in shown or f"{local.hour % 12 or 12}:{local:%M:%S}" in shown
    assert row["started_at"] not in cells[column(page, "Started")]
    reason = cells[column(page, "Stop reason")]
    assert reason and reason != row["stop_reason"] and "_" not in reason
    # The close reads as sentences, one figure of the summary to a line.
    pieces = stop.find_elements(By.CSS_SELECTOR, "li")
    assert len(pieces) >= 2
    assert pieces[0].text.startswith(row["outcome"])
    assert all(piece.text.strip() for piece in pieces)


def test_the_charts_name_their_lines_in_their_legends(page):
    page.fill("1", "100", "20", "100")
    page.odds_shown()
    odds_chart = page.driver.execute_script(
        "const c = document.getElementById('odds_chart');"
        "return {names: c.data.map(t => t.name), legend: c.layout.showlegend,"
        " shapes: (c.layout.shapes || []).map(s => [s.x0, s.x1])}"
    )
    assert odds_chart["legend"] is True
    assert {"reaches the goal", "below the goal line", "goal line 120.00"} <= set(
        odds_chart["names"]
    )
    page.choose("speed", "0")
    page.start()
    page.run_ended()
    run_chart = page.driver.execute_script(
        "const c = document.getElementById('run_chart');"
        "return c.data.filter(t => t.showlegend !== false).map(t => t.name)"
    )
    assert {"goal line 120.00", "loss floor 0.00", "opening balance 100.00"} <= set(run_chart)


def test_the_page_is_usable_before_its_chart_library_has_loaded(browser, server):
    page = Page(browser, server)
    browser.execute_cdp_cmd("Network.enable", {})
    browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*plotly.min.js*"]})
    try:
        page.open()
        page.fill("1", "100", "20", "100")
        probability, _, _ = page.odds_shown()
        assert probability > 0
        assert page.element("start").is_enabled()
    finally:
        browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
    page.open()
    # The page asks for its opening values' odds by itself, and they may be shown already.
    page.odds_shown(reset=False)
    page.wait(lambda d: d.execute_script("return !!document.querySelector('#odds_chart svg')"))


def test_at_a_phones_width_nothing_is_cut_off(web_ready, tmp_path):
    served = start_server(tmp_path / "out", "--seed", "4", "--light", "0")
    driver = chromium(width=PHONE_WIDTH, height=2400)
    try:
        page = Page(driver, served).open()
        page.fill("1", "100", "20", "100")
        page.choose("speed", "0")
        page.start()
        page.run_ended()
        page.wait(lambda d: runs_panel(page))
        page.type("goal", "25")
        page.odds_shown()
        # Whatever does not fit scrolls inside its own box; the page itself never sideways.
        overflow = driver.execute_script(
            "const width = document.documentElement.clientWidth;"
            "const boxed = e => e.closest('.scroll');"
            "return [document.documentElement.scrollWidth - width,"
            " Array.from(document.querySelectorAll('body *'))"
            "  .filter(e => !boxed(e) && e.getClientRects().length"
            "   && e.getBoundingClientRect().right > width + 0.5)"
            "  .map(e => e.id || e.className || e.tagName)]"
        )
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        driver.save_screenshot(str(ARTIFACTS / "serve_page_phone.png"))
        assert overflow == [0, []]
    finally:
        driver.quit()
        driver.profile.cleanup()
        assert served.stop() == 0
