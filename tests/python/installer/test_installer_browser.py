"""The installed page in a real headless Chromium: choosing the Quintara plan makes the
page check the plan's input rules through the inputs' validation messages."""

import sys
import time
from pathlib import Path

import pytest

from installer_host_page import host_copy, load

pytestmark = pytest.mark.browser

pytest.importorskip("selenium.webdriver")
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

sys.path.insert(0, str(Path(__file__).parents[1] / "serve"))
from page_driver import ARTIFACTS, chromium_session, type_over  # noqa: E402

BASE_UNIT_MESSAGE = "Base unit must be within 1% of the loss tolerance."
PROFIT_GOAL_MESSAGE = "Profit goal must be within 20% of the loss tolerance."


@pytest.fixture(scope="module")
def installed_page(tmp_path_factory, library_path):
    host = host_copy(tmp_path_factory.mktemp("browser_host"))
    result = load(Path(library_path).parent, meipass=host)
    assert result["output"] == ""
    return (host / "index.html").as_uri()


@pytest.fixture(scope="module")
def browser():
    with chromium_session(900, 700) as driver:
        yield driver


class Page:
    """The host page's four elements, driven as a user would."""

    def __init__(self, driver):
        self.driver = driver

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def choose_plan(self, plan):
        Select(self.element("option_menu_strategy")).select_by_value(plan)

    def choose_base_unit(self, value):
        Select(self.element("option_menu_base_unit")).select_by_value(value)

    def type(self, element_id, text):
        type_over(self.element(element_id), text)

    def messages(self):
        return tuple(
            self.element(element_id).get_property("validationMessage")
            for element_id in ("option_menu_base_unit", "goal", "max_loss")
        )


@pytest.fixture
def page(browser, installed_page):
    browser.get(installed_page)
    return Page(browser)


def fill(page, loss, unit, goal):
    page.type("max_loss", loss)
    page.choose_base_unit(unit)
    page.type("goal", goal)


@pytest.mark.parametrize(
    ("loss", "unit", "goal", "expected"),
    [
        ("100", "1", "20", ("", "", "")),
        ("100", "2", "20", (BASE_UNIT_MESSAGE, "", "")),
        ("100", "0.5", "20", (BASE_UNIT_MESSAGE, "", "")),
        ("100", "1", "25", ("", PROFIT_GOAL_MESSAGE, "")),
        ("100", "2", "25", (BASE_UNIT_MESSAGE, PROFIT_GOAL_MESSAGE, "")),
        ("200", "2", "40", ("", "", "")),
        ("", "2", "25", ("", "", "")),
        ("100", "2", "", ("", "", "")),
        ("abc", "2", "25", ("", "", "")),
    ],
)
def test_quintara_validates_its_inputs(page, loss, unit, goal, expected):
    page.choose_plan("Quintara")
    fill(page, loss, unit, goal)
    assert page.messages() == expected


def test_emptying_a_field_clears_the_messages(page):
    page.choose_plan("Quintara")
    fill(page, "100", "2", "25")
    assert page.messages() == (BASE_UNIT_MESSAGE, PROFIT_GOAL_MESSAGE, "")
    page.type("goal", "")
    assert page.messages() == ("", "", "")


def test_switching_plans_clears_and_detaches_then_reattaches(page):
    page.choose_plan("Quintara")
    fill(page, "100", "1", "25")
    assert page.messages() == ("", PROFIT_GOAL_MESSAGE, "")

    page.choose_plan("Zenithar")
    assert page.messages() == ("", "", "")
    page.choose_base_unit("2")
    page.type("goal", "30")
    assert page.messages() == ("", "", ""), "the listeners are still attached"

    page.choose_plan("Quintara")
    assert page.messages() == (BASE_UNIT_MESSAGE, PROFIT_GOAL_MESSAGE, ""), "no validation at once"
    page.choose_base_unit("1")
    page.type("goal", "20")
    assert page.messages() == ("", "", "")


def test_the_option_stands_under_zenithar(page):
    options = Select(page.element("option_menu_strategy")).options
    values = [option.get_attribute("value") for option in options]
    assert values[values.index("Zenithar") + 1] == "Quintara"
    assert options[values.index("Quintara")].text == "Quintara"


def test_screenshot_with_a_message(page):
    page.choose_plan("Quintara")
    fill(page, "100", "2", "25")
    assert page.messages()[0] == BASE_UNIT_MESSAGE
    # The browser's own bubble, and the messages spelled out beside the form by the test.
    page.driver.execute_script(
        """
        const note = document.createElement('pre');
        note.id = 'test_messages';
        note.style.cssText = 'margin:12px;padding:8px;border:1px dashed #888;';
        note.textContent = 'validationMessage (read by the test):\\n' +
            ['option_menu_base_unit', 'goal', 'max_loss'].map(
                id => id + ': ' + JSON.stringify(document.getElementById(id).validationMessage)
            ).join('\\n');
        document.body.appendChild(note);
        document.getElementById('option_menu_base_unit').reportValidity();
        """
    )
    time.sleep(1.0)  # the bubble fades in
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / "quintara_validation.png"
    assert page.driver.save_screenshot(str(shot))
    assert shot.stat().st_size > 0
