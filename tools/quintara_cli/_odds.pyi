"""Exact odds and Monte-Carlo estimates of the Quintara plan for the command line.

A table is described by `table_max` (None for no maximum) and `la_partage`; without
them every figure is the simulator's. An amount is any number the way float() takes one.
"""

from collections.abc import Callable, Sequence
from typing import Any, Final, SupportsFloat, SupportsIndex, SupportsInt

from typing_extensions import TypeAlias

_Amount: TypeAlias = SupportsFloat | SupportsIndex
_Count: TypeAlias = SupportsInt | SupportsIndex

# The runs of one estimate, as `Quintara_Percentage` plays them.
REPETITIONS: Final[int]
# The most runs one estimate counts.
MAX_RUNS: Final[int]
# Every plan a comparison knows, (key, title), in the order it lists them.
PLANS: Final[list[tuple[str, str]]]
# The most states a plan's chain may have and still be solved exactly.
MAX_EXACT_STATES: Final[int]

def exact_odds(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    table_max: _Amount | None = None,
    la_partage: bool = False,
    covered_only: bool = False,
) -> dict[str, Any]: ...
def exact_probability(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    table_max: _Amount | None = None,
    la_partage: bool = False,
    covered_only: bool = False,
) -> float: ...
def exact_search(
    units: Sequence[_Amount],
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    table_max: _Amount | None = None,
    la_partage: bool = False,
    covered_only: bool = False,
) -> tuple[int, float]: ...
def exact_map(
    units: Sequence[_Amount],
    goals: Sequence[_Amount],
    initial_balance: _Amount,
    max_loss: _Amount,
    table_max: _Amount | None = None,
    la_partage: bool = False,
) -> list[tuple[bool, float, float]]: ...
def monte_carlo_successes(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    runs: _Count = 10000,
    seed: _Count | None = None,
    progress: Callable[[int], object] | None = None,
) -> int: ...
def monte_carlo_search(
    units: Sequence[_Amount],
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    seed: _Count | None = None,
) -> tuple[int, float]: ...
def is_eligible(
    unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> bool: ...
def first_stake_taken(base_unit: _Amount, table_max: _Amount | None = None) -> bool: ...
def stake_table() -> list[list[int]]: ...
def compare_plans(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    table_max: _Amount | None = None,
    la_partage: bool = False,
    plans: Sequence[str] | None = None,
    seed: _Count | None = None,
) -> list[dict[str, Any]]: ...
