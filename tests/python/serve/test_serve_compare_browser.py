"""The "Compare plans" panel in a real headless Chromium: the figures of the values typed,
a new comparison as they change, a refusal for a value the plans cannot take."""

from __future__ import annotations

import pytest

from page_driver import ARTIFACTS, Page, chromium
from served_table import start_server

pytestmark = [pytest.mark.browser, pytest.mark.slow]

from selenium.webdriver.common.by import By  # noqa: E402

SCREENSHOT = ARTIFACTS / "compare_panel.png"


@pytest.fixture(scope="module")
def table(web_ready, tmp_path_factory):
    served = start_server(tmp_path_factory.mktemp("compare"), "--table-max", "20", "--la-partage")
    yield served
    assert served.stop() == 0


@pytest.fixture(scope="module")
def browser():
    driver = chromium(1200, 1900)
    try:
        yield driver
    finally:
        driver.quit()
        driver.profile.cleanup()


def shown_answers(page: Page) -> int:
    return int(page.driver.execute_script("return window.quintaraCompare.shown"))


def shown_rows(page: Page) -> dict[str, tuple[float, bool, str]]:
    """(probability, marked best, source) of each plan's row in the panel."""
    rows = {}
    for row in page.driver.find_elements(By.CSS_SELECTOR, "#compare_table tbody tr"):
        probability = row.find_element(By.CSS_SELECTOR, "td.probability")
        rows[row.get_attribute("data-plan")] = (
            float(probability.get_attribute("data-value")),
            row.get_attribute("data-best") == "1",
            row.get_attribute("data-source"),
        )
    return rows


def test_the_panel_follows_the_fields(browser, table):
    page = Page(browser, table).open()
    page.wait(lambda d: shown_answers(page) >= 1)
    expected = table.get("/api/compare", base_unit=1, balance=100, goal=20, max_loss=100)
    rows = shown_rows(page)
    assert list(rows) == [row["plan"] for row in expected["plans"]]
    for row in expected["plans"]:
        assert rows[row["plan"]] == (row["success_probability"], row["best"], row["source"])
    assert [plan for plan, (_, best, _) in rows.items() if best] == [expected["best_plan"]]
    notes = page.element("compare_notes").text
    assert "Oscar's Grind: more than" in notes and "95% interval" in notes
    assert "1/74" in page.element("compare_state").text
    # The chart: one line per plan, the goal line and the floor across it.
    traces = page.driver.execute_script(
        "return document.getElementById('compare_chart').data.length"
    )
    shapes = page.driver.execute_script(
        "return document.getElementById('compare_chart').layout.shapes.map(s => s.x0)"
    )
    assert traces == len(rows)
    assert sorted(shapes) == [0, 120]

    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    panel = page.element("compare_panel")
    browser.execute_script("arguments[0].scrollIntoView()", panel)
    panel.screenshot(str(SCREENSHOT))
    assert SCREENSHOT.stat().st_size > 10_000

    # A new goal, typed: the panel asks again and shows its figures.
    before = shown_answers(page)
    page.type("goal", "10")
    asked_goal = "const a = window.quintaraCompare.answer; return a && a.parameters.goal"
    page.wait(lambda d: d.execute_script(asked_goal) == 10 and shown_answers(page) > before)
    changed = table.get("/api/compare", base_unit=1, balance=100, goal=10, max_loss=100)
    assert shown_rows(page) == {
        row["plan"]: (row["success_probability"], row["best"], row["source"])
        for row in changed["plans"]
    }

    # A balance the plans cannot take is refused, in the panel's own words.
    page.type("balance", "abc")
    page.wait(lambda d: page.element("compare_state").get_attribute("data-state") == "refused")
    assert page.element("compare_state").text.startswith("No comparison: Balance")
    assert not page.element("compare_table").is_displayed()
