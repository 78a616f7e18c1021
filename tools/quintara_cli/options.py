"""The options that several subcommands share, declared once, and the typed values they
become right after argparse: the run's amounts, the table's rules, the seed and the
outputs.

The amounts are taken in the engine's own order (base unit, balance, goal, loss limit),
by position as the host passes them or by option; a command that varies one of them
(the unit of `best-unit`, the goal of `map`) leaves that one out. Every command starts
from the same defaults, so two bare commands describe the same run.
"""

from __future__ import annotations

import argparse
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from quintara_cli import option_types

BASE_UNIT, BALANCE, GOAL, MAX_LOSS = "base_unit", "initial_balance", "goal", "max_loss"
# The four run parameters in the engine's order.
RUN_PARAMETERS = (BASE_UNIT, BALANCE, GOAL, MAX_LOSS)

# Each amount's option, its name by position and its help.
_OPTIONS = {BASE_UNIT: "--base-unit", BALANCE: "--balance", GOAL: "--goal", MAX_LOSS: "--max-loss"}
_METAVARS = {BASE_UNIT: "BASE_UNIT", BALANCE: "BALANCE", GOAL: "GOAL", MAX_LOSS: "MAX_LOSS"}
_HELP = {
    BASE_UNIT: "money value of one unit",
    BALANCE: "the opening balance",
    GOAL: "the profit goal",
    MAX_LOSS: "the loss limit",
}
# One run for every command and the page, and one the host's check of the page takes:
# the base unit 1% of the loss limit, the goal 20% of it.
DEFAULTS = {BASE_UNIT: 1.0, BALANCE: 100.0, GOAL: 20.0, MAX_LOSS: 100.0}

# The seed is kept in the database as a signed 64-bit integer, so every command takes
# the seeds it can keep.
MAX_SEED = 2**63 - 1
SEED_RANGE = "0 to 2**63-1"


def add_subcommand(
    subparsers: argparse._SubParsersAction,
    name: str,
    handler: Callable[[argparse.Namespace, argparse.ArgumentParser], int],
    summary: str,
) -> argparse.ArgumentParser:
    """The parser of the subcommand `name`, run by `handler`; `summary` is its one-line
    help, a blank line, and the description its --help shows."""
    help_line, _, description = summary.strip().partition("\n\n")
    parser: argparse.ArgumentParser = subparsers.add_parser(
        name, help=help_line, description=" ".join(description.split())
    )
    parser.set_defaults(handler=handler, command_parser=parser)
    return parser


def option_of(name: str) -> str:
    """The option that sets the amount `name`."""
    return _OPTIONS[name]


@dataclass(frozen=True)
class RunAmounts:
    """The four run parameters of one run, in the engine's order."""

    base_unit: float
    initial_balance: float
    goal: float
    max_loss: float

    def as_tuple(self) -> tuple[float, float, float, float]:
        return (self.base_unit, self.initial_balance, self.goal, self.max_loss)

    def as_dict(self) -> dict[str, float]:
        """The four by name, as the commands' JSON answers give them."""
        return {
            "base_unit": self.base_unit,
            "initial_balance": self.initial_balance,
            "goal": self.goal,
            "max_loss": self.max_loss,
        }


@dataclass(frozen=True)
class TableRules:
    """What the table adds to the plan: its maximum stake (None: none), La Partage, and
    whether it refuses a stake the balance does not cover, which ends the run there (the
    simulated table of `play` and `serve` does; the simulator's table does not)."""

    table_max: float | None
    la_partage: bool
    covered_only: bool = False

    def as_dict(self) -> dict[str, object]:
        """The table in the JSON outputs; `covered_only` only where it is set, so the
        commands that know no such table keep the table they always had."""
        table: dict[str, object] = {"table_max": self.table_max, "la_partage": self.la_partage}
        if self.covered_only:
            table["covered_only"] = True
        return table

    def text(self) -> str:
        """How the text output names the table."""
        if self.table_max is None and not self.la_partage and not self.covered_only:
            return "the simulator's table (no maximum stake, no La Partage)"
        kind = "a La Partage table" if self.la_partage else "a table"
        if self.table_max is None:
            text = f"{kind} without a maximum stake"
        else:
            text = f"{kind} with a maximum stake of {self.table_max:g}"
        if self.covered_only:
            text += " that refuses a stake above the balance"
        return text


@dataclass(frozen=True)
class Outputs:
    """Where the command's answer goes: one JSON object or text, and the chart's file."""

    json: bool
    plot: Path | None


def amount_types(largest: float = option_types.MAX_AMOUNT) -> dict[str, Callable[[str], float]]:
    """How each amount is parsed: the unit and the balance above 0, the goal and the loss
    limit 0 or more, none above `largest`."""
    positive = option_types.at_most(option_types.positive, largest)
    not_negative = option_types.at_most(option_types.not_negative, largest)
    return {BASE_UNIT: positive, BALANCE: positive, GOAL: not_negative, MAX_LOSS: not_negative}


def add_amounts(
    parser: argparse._ActionsContainer,
    names: Sequence[str],
    types: Mapping[str, Callable[[str], float]] | None = None,
) -> None:
    """Declares the amounts `names` (in the engine's order), each by position and by
    option; `types` parses them (default: `amount_types()`)."""
    types = amount_types() if types is None else types
    for name in names:
        parser.add_argument(
            f"{name}_given",
            type=types[name],
            nargs="?",
            default=None,
            metavar=_METAVARS[name],
            help=f"{_HELP[name]}, as {_OPTIONS[name]}",
        )
    for name in names:
        parser.add_argument(
            _OPTIONS[name],
            dest=name,
            type=types[name],
            default=None,
            metavar="AMOUNT",
            help=f"{_HELP[name]} (default: {DEFAULTS[name]:g})",
        )


def amounts_of(
    args: argparse.Namespace, parser: argparse.ArgumentParser, names: Sequence[str]
) -> dict[str, float]:
    """The amounts `names`, from their position, their option or the default; an amount
    given both ways is refused, like a parameter the host passes twice."""
    chosen: dict[str, float] = {}
    for name in names:
        by_position, by_option = getattr(args, f"{name}_given"), getattr(args, name)
        if by_position is not None and by_option is not None:
            parser.error(
                f"argument {_OPTIONS[name]}: given both by position and as {_OPTIONS[name]}"
            )
        given = by_position if by_position is not None else by_option
        chosen[name] = DEFAULTS[name] if given is None else given
    return chosen


def add_units(parser: argparse._ActionsContainer, default: str, what: str) -> None:
    """`--units`, the candidate base units; `what` says how the command takes them."""
    parser.add_argument(
        "--units",
        type=option_types.unit_list,
        default=option_types.unit_list(default),
        help=f"{what}, comma separated, at most {option_types.MAX_LIST} (default: {default})",
    )


def add_table_rules(
    parser: argparse._ActionsContainer,
    *,
    table_max: float | None,
    largest: float = option_types.MAX_AMOUNT,
) -> None:
    """The table's maximum stake, at most `largest`, and La Partage; `table_max` is the
    default maximum."""
    default = "none" if table_max is None else f"{table_max:g}"
    parser.add_argument(
        "--table-max",
        type=option_types.at_most(option_types.positive, largest),
        default=table_max,
        metavar="AMOUNT",
        help=f"the table's maximum stake: the run stops before a larger one (default: {default})",
    )
    parser.add_argument(
        "--la-partage",
        action=argparse.BooleanOptionalAction,
        default=False,
        help="a La Partage table: a zero gives half of the even-money stake on it back",
    )


def add_covered_only(parser: argparse._ActionsContainer) -> None:
    """`--covered-only`: a table that refuses a stake the balance does not cover."""
    parser.add_argument(
        "--covered-only",
        action=argparse.BooleanOptionalAction,
        default=False,
        help="a table that refuses a stake above the balance, which ends the run on the "
        "balance before it, as the simulated table of play and serve does; only a loss "
        "limit above the balance reaches such a stake",
    )


def table_rules_of(args: argparse.Namespace) -> TableRules:
    return TableRules(
        table_max=args.table_max,
        la_partage=args.la_partage,
        covered_only=getattr(args, "covered_only", False),
    )


def seed(text: str) -> int:
    """A generator seed, in `SEED_RANGE`."""
    value = option_types.count(text)
    if value > MAX_SEED:
        raise argparse.ArgumentTypeError(f"{text!r} is above 2**63-1")
    return value


def add_seed(parser: argparse._ActionsContainer, what: str) -> None:
    """`--seed`; `what` says what it seeds and what happens without it."""
    parser.add_argument("--seed", type=seed, default=None, help=f"{what}, {SEED_RANGE}")


def add_outputs(parser: argparse._ActionsContainer, chart: str | None) -> None:
    """`--json`, and `--plot` when the command draws `chart`."""
    if chart is not None:
        parser.add_argument(
            "--plot",
            type=Path,
            default=None,
            metavar="FILE.png",
            help=f"draw {chart} into FILE.png (.png is added to a name without a suffix)",
        )
    parser.add_argument("--json", action="store_true", help="print one JSON object")


def outputs_of(args: argparse.Namespace) -> Outputs:
    plot: Path | None = getattr(args, "plot", None)
    if plot is not None and plot.name and not plot.suffix:
        # matplotlib writes a name without a suffix as PNG, adding the suffix itself.
        plot = plot.with_name(plot.name + ".png")
    return Outputs(json=args.json, plot=plot)
