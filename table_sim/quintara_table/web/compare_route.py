"""The question of the page's "Compare plans" panel: every plan's figures for the values
typed, at the table served.

Which plans there are and how their figures are found is the caller's, as a
`PlanComparison` that its `PlanRules` also is; a server whose rules compare nothing
answers that it has no comparison. A comparison takes up to about a second, so it runs on
a thread of its own, one at a time: the page asks again as the fields change and keeps
only the newest answer, so a queue of old questions would only keep the new one waiting.
"""

from __future__ import annotations

import abc
import asyncio
import time
from collections.abc import Mapping
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable

from aiohttp import web

from ..table import TableLayout
from . import security
from .plan_rules import FieldError, RunValues

PATH = "/api/compare"


class PlanComparison(abc.ABC):
    """What the server asks of the plans it compares."""

    @abc.abstractmethod
    def compare(self, run: RunValues, layout: TableLayout) -> dict[str, Any]:
        """Every plan's figures for a run at the table; a FieldError names a value that the
        comparison cannot take."""


class CompareRoute:
    """GET /api/compare with the run's fields in the query."""

    def __init__(
        self,
        run_values: Callable[[Mapping[str, object]], RunValues],
        layout: TableLayout,
        comparison: PlanComparison | None,
    ) -> None:
        self._run_values = run_values
        self._layout = layout
        self._comparison = comparison
        self._worker = ThreadPoolExecutor(1, thread_name_prefix="compare")

    async def handle(self, request: web.Request) -> web.Response:
        if self._comparison is None:
            return security.refusal(404, "this table compares no plans")
        began = time.perf_counter()
        try:
            run = self._run_values(request.query)
        except FieldError as error:
            return security.refusal(400, error.message, error.field)
        comparison = self._comparison
        loop = asyncio.get_running_loop()
        try:
            answer = await loop.run_in_executor(self._worker, comparison.compare, run, self._layout)
        except FieldError as error:
            return security.refusal(400, error.message, error.field)
        response = web.json_response(answer)
        elapsed_ms = 1000 * (time.perf_counter() - began)
        response.headers["Server-Timing"] = f"compare;dur={elapsed_ms:.3f}"
        return response

    async def close(self, app: web.Application) -> None:
        self._worker.shutdown(wait=False, cancel_futures=True)


def add_compare_route(
    app: web.Application,
    run_values: Callable[[Mapping[str, object]], RunValues],
    layout: TableLayout,
    rules: object,
) -> None:
    """Adds the comparison's route; `rules` compares the plans if it is a PlanComparison."""
    route = CompareRoute(run_values, layout, rules if isinstance(rules, PlanComparison) else None)
    app.router.add_get(PATH, route.handle)
    app.on_cleanup.append(route.close)
