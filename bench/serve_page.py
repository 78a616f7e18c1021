"""Times the page of `quintara serve`: the odds panel's server time per request, a fast
run as the browser receives and draws it, and the page's load to interactive.

- odds: the server's own time per odds request for the default table (1, 100, 20, 100
  at a maximum of 500), from the `Server-Timing` header of each answer, over many
  requests after a warm-up; the round trip seen by the client beside it.
- a fast run: runs at speed 0 played from the page in headless Chromium; the page notes,
  for each booked spin, the delay from its booking in the worker to its event's arrival
  and to the chart drawn with it, and, per run, the spins drawn over the time from the
  first booking to the last drawing. A fast run books its spins within a few
  milliseconds, so most of them wait for the frame that draws the first one.
- load: navigation start to the page being usable (the table's units in the selector,
  the plan and its defaults in the fields, and the event stream opened), over fresh
  loads, each with the browser's cache emptied first, and over loads that find the page's
  files in the cache, as a reload does. The chart library loads after that moment, and
  the chart drawn from it is timed too.

Needs the [web] extra, selenium and Debian's chromium. Run after `pip install .` (or
`make bench`): python bench/serve_page.py
"""

from __future__ import annotations

import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python" / "serve"))

from served_table import start_server

ODDS_REQUESTS = 400
RUNS = 20
LOADS = 15
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in (
        "--headless=new",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--window-size=1200,1400",
        "--no-sandbox",
    ):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


def odds_figures(server) -> None:
    import urllib.request

    query = "/api/odds?base_unit=1&balance=100&goal=20&max_loss=100"
    server_ms, round_trip_ms = [], []
    for index in range(ODDS_REQUESTS + 20):
        request = urllib.request.Request(
            server.base + query, headers={"X-Quintara-Token": server.token}
        )
        began = time.perf_counter()
        with urllib.request.urlopen(request) as answer:
            answer.read()
            timing = answer.headers["Server-Timing"]
        elapsed = 1000 * (time.perf_counter() - began)
        if index >= 20:
            server_ms.append(float(timing.split("dur=")[1]))
            round_trip_ms.append(elapsed)
    print(
        f"odds panel, default table: server time per request {statistics.median(server_ms):.2f} ms "
        f"median, {max(server_ms):.2f} ms max; round trip {statistics.median(round_trip_ms):.2f} "
        f"ms median ({ODDS_REQUESTS} requests)"
    )


def new_run(state, before):
    """A wait condition: the page shows a run other than `before`."""

    def shown(driver) -> bool:
        return state.get_attribute("data-run") not in (None, before)

    return shown


def run_figures(driver, server) -> None:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait

    driver.get(server.url)
    wait = WebDriverWait(driver, 60, poll_frequency=0.02)
    wait.until(lambda d: d.execute_script("return window.quintaraPage.ready"))
    Select(driver.find_element(By.ID, "option_menu_strategy")).select_by_value("Quintara")
    Select(driver.find_element(By.ID, "speed")).select_by_value("0")
    state = driver.find_element(By.ID, "run_state")
    for _ in range(RUNS):
        before = state.get_attribute("data-run")
        driver.find_element(By.ID, "start").click()
        wait.until(new_run(state, before))
        wait.until(
            lambda d: (
                state.get_attribute("data-status")
                and not d.execute_script("return window.quintaraPage.playing")
            )
        )
    delays = driver.execute_script("return window.quintaraPage.delays")
    arrivals = driver.execute_script("return window.quintaraPage.arrivals")
    runs = driver.execute_script("return window.quintaraPage.runs")
    spins = sum(run["spins"] for run in runs)
    seconds = sum(run["ms"] for run in runs) / 1000
    rates = sorted(run["spins"] / (run["ms"] / 1000) for run in runs if run["ms"] > 0)
    print(
        f"a fast run in the page: {spins} spins over {len(runs)} runs, "
        f"{spins / seconds:.0f} spins/s delivered and drawn (per run: median "
        f"{statistics.median(rates):.0f}); booking to drawing {statistics.median(delays):.1f} "
        f"ms median, {statistics.quantiles(delays, n=20)[-1]:.1f} ms 95th percentile, "
        f"{max(delays):.1f} ms max; booking to the event's arrival in the page "
        f"{statistics.median(arrivals):.1f} ms median"
    )


# When the odds chart was first drawn, after navigation start.
CHART_DRAWN = (
    "const entries = performance.getEntriesByName('odds-chart-drawn');"
    "return entries.length ? entries[0].startTime : null;"
)


def load_figures(driver, server) -> None:
    from selenium.webdriver.support.ui import WebDriverWait

    wait = WebDriverWait(driver, 60, poll_frequency=0.01)
    driver.execute_cdp_cmd("Network.enable", {})
    for fresh in (True, False):
        ready, charts = [], []
        for load in range(LOADS):
            driver.get("about:blank")
            if fresh:
                driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            url = f"{server.url}&load={load}"
            driver.get(url)
            assert driver.current_url == url
            wait.until(
                lambda d: d.execute_script(
                    "return window.quintaraPage && window.quintaraPage.ready"
                )
            )
            ready.append(driver.execute_script("return window.quintaraPage.readyAt"))
            charts.append(wait.until(lambda d: d.execute_script(CHART_DRAWN)))
        kind = "fresh load (cache emptied)" if fresh else "load from the cache"
        print(
            f"page {kind} to usable: {statistics.median(ready):.0f} ms median, "
            f"{max(ready):.0f} ms max; odds chart drawn at {statistics.median(charts):.0f} ms "
            f"median ({LOADS} loads: {', '.join(f'{t:.0f}' for t in ready)} ms)"
        )


def main() -> int:
    with tempfile.TemporaryDirectory(prefix="quintara-serve-bench-") as folder:
        server = start_server(Path(folder) / "out", "--seed", "1", "--light", "0")
        try:
            odds_figures(server)
            driver = browser()
            try:
                run_figures(driver, server)
                load_figures(driver, server)
            finally:
                driver.quit()
        finally:
            server.stop()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
