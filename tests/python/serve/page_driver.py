"""The served page in a real headless Chromium, driven as a player would: the browser
and the page's handles that the browser tests share (the installer's browser test takes
its Chromium from here too)."""

from __future__ import annotations

import contextlib
import os
import tempfile
from pathlib import Path

import pytest

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ARTIFACTS = Path(__file__).resolve().parents[3] / "artifacts" / "browser"
# The narrowest window Chromium opens.
MIN_WINDOW_WIDTH = 500


def chromium(width: int = 1200, height: int = 1500, zone: str | None = None):
    """A headless Chromium of its own profile; `zone` is its time zone (default: ours)."""
    if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
        pytest.skip("Debian's chromium and chromedriver are not installed")
    profile = tempfile.TemporaryDirectory(prefix="quintara_chromium_")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in (
        "--headless=new",
        f"--user-data-dir={profile.name}",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        f"--window-size={width},{height}",
    ):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    environment = dict(os.environ, TZ=zone) if zone else None
    service = Service(executable_path=CHROMEDRIVER, env=environment)
    driver = webdriver.Chrome(service=service, options=options)
    driver.profile = profile
    if width < MIN_WINDOW_WIDTH:
        # A window is never narrower than this; a phone's screen is set as the viewport.
        driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True},
        )
    return driver


@contextlib.contextmanager
def chromium_session(width: int = 1200, height: int = 1500, zone: str | None = None):
    """A Chromium as `chromium` starts it, quit and its profile removed at the end."""
    driver = chromium(width, height, zone)
    try:
        yield driver
    finally:
        driver.quit()
        driver.profile.cleanup()


def type_over(field, text):
    """Types `text` into `field` in place of what it holds, as a user does."""
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.BACKSPACE)
    if text:
        field.send_keys(text)


class Page:
    """The served page, driven as a player would."""

    def __init__(self, driver, server):
        self.driver = driver
        self.server = server

    def open(self):
        self.driver.get(self.server.url)
        self.wait(lambda d: d.execute_script("return window.quintaraPage.ready"))
        return self

    def wait(self, condition, timeout=60):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(condition)

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def choose(self, element_id, value):
        Select(self.element(element_id)).select_by_value(value)

    def type(self, element_id, text):
        type_over(self.element(element_id), text)

    def fill(self, unit, balance, goal, loss):
        self.choose("option_menu_strategy", "Quintara")
        self.type("max_loss", loss)
        self.choose("option_menu_base_unit", unit)
        self.type("balance", balance)
        self.type("goal", goal)

    def shown_message(self, element_id):
        selector = f'.message[data-for="{element_id}"]'
        return self.driver.find_element(By.CSS_SELECTOR, selector).text

    def figure(self, element_id):
        return float(self.element(element_id).get_attribute("data-value"))

    def odds_shown(self, reset=True):
        """Waits for the odds of the values now typed, and answers them; `reset` False
        takes odds already shown."""
        if reset:
            self.driver.execute_script(
                "document.getElementById('odds_state').dataset.state = 'waiting'"
            )
        self.wait(lambda d: self.element("odds_state").get_attribute("data-state") == "shown")
        reasons = {
            row.get_attribute("data-reason"): float(
                row.find_element(By.CSS_SELECTOR, "td:last-child").get_attribute("data-value")
            )
            for row in self.driver.find_elements(By.CSS_SELECTOR, "#odds_end_reasons tr")
        }
        return self.figure("odds_probability"), self.figure("odds_expected_result"), reasons

    def logged_spins(self):
        return [
            int(row.get_attribute("data-spin"))
            for row in self.driver.find_elements(By.CSS_SELECTOR, "#spin_log tbody tr")
        ]

    def start(self):
        """Clicks Start and waits for the new run's number; answers it."""
        before = self.element("run_state").get_attribute("data-run")
        self.element("start").click()
        self.wait(
            lambda d: self.element("run_state").get_attribute("data-run") not in (None, before)
        )
        return int(self.element("run_state").get_attribute("data-run"))

    def status(self):
        return self.element("run_state").get_attribute("data-status")

    def run_ended(self):
        self.wait(
            lambda d: self.status() and not d.execute_script("return window.quintaraPage.playing")
        )
        return self.element("run_stop")
