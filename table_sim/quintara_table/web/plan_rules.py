"""What the page's server asks of the plan, which its caller supplies: the host plans the
table plays, how runs end, the bounds of the run parameters, and the odds of a run.
Nothing here needs the web packages, so a caller can define its rules without them."""

from __future__ import annotations

import abc
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from types import MappingProxyType
from typing import Any

from ..table import TableLayout


@dataclass(frozen=True)
class RunValues:
    """The run parameters of the page, checked."""

    base_unit: float
    initial_balance: float
    goal: float
    max_loss: float


class FieldError(ValueError):
    """A value of the page that the plan refuses, with the field it came from."""

    def __init__(self, field_name: str, message: str) -> None:
        super().__init__(message)
        self.field = field_name
        self.message = message


class PlanRules(abc.ABC):
    """What the server asks of the plan: which host plans the table plays, how runs end,
    the values the page opens with, the bounds of the run parameters and the odds of a
    run. Its caller supplies them."""

    plans: Sequence[str] = ("Quintara",)
    end_reasons: Sequence[tuple[str, str]] = ()
    # The values the page opens with, by the names the page sends (`base_unit`,
    # `balance`, `goal`, `max_loss`).
    defaults: Mapping[str, float] = MappingProxyType({})

    @abc.abstractmethod
    def check(self, values: Mapping[str, object]) -> RunValues:
        """The run parameters among `values`, checked; a FieldError names a bad one."""

    @abc.abstractmethod
    def odds(self, run: RunValues, units: Sequence[float], layout: TableLayout) -> dict[str, Any]:
        """The figures of the odds panel for a run at the table with these units."""
