"""The Quintara staking plan: live run, simulator, estimate and base-unit search.

Every parameter may be passed by position or by name. An amount is any number the way
float() takes one; the host's own values (casino, table, currency, version, to_addr,
number) are handed on unchanged and may be anything.
"""

from typing import Any, Literal, SupportsFloat, SupportsIndex

from typing_extensions import TypeAlias

_Amount: TypeAlias = SupportsFloat | SupportsIndex

def Quintara_Strategy(
    casino: object,
    table: object,
    currency: object,
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    number: object,
    to_addr: object,
    version: object,
    liveStats: object,
) -> None:
    """Plays the plan at the host's table through `Rotaflux`; `liveStats` is tested for
    truth and, when true, the run shows itself in a `Live_Graph.LiveGraph`."""

def Quintara_Simulator(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> Literal["yes", "no"]:
    """One run of the plan on random spins: "yes" when it reaches the goal."""

def Quintara_Percentage(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> float:
    """The percentage, 0.0 to 100.0, of 10000 simulated runs that reach the goal."""

def Quintara_Optimal_Base_Unit(
    casino: object,
    table: object,
    currency: object,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
) -> tuple[Any, float]:
    """(unit, percentage): the unit is the very element of the host's `get_base_units`
    answer that has the best estimate, so its type is the host's."""
