"""The options of a run at the simulated table, declared once for every command that
plays there, and the typed values they become: the table, the run, the outputs.

`add_table_options` and `add_run_options` declare them; `table_setup_of` and
`request_of` turn the parsed namespace into the `TableSetup` and the host's
`RunRequest` and make the checks that need more than one option, ending like
argparse's own errors. `PlayArgs` holds all of what `quintara play` is asked.
"""

from __future__ import annotations

import argparse
import dataclasses
import tempfile
from dataclasses import dataclass
from pathlib import Path

from quintara_cli import option_types, options, run_checks
from quintara_table import RecordsError, RunRequest, RunStore, TableLayout
from quintara_table.chips import ChipSet, to_cents
from quintara_table.reporter import LARGEST_STAKE_UNITS

MAX_LIGHT_SECONDS = 86_400.0
MAX_SPEED = 1_000_000.0
# Every amount stays a whole number of cents that a double holds exactly, with room for
# the sums the book makes of them.
MAX_AMOUNT = 1e12

amount = option_types.at_most(option_types.positive, MAX_AMOUNT)


def _name(text: str) -> str:
    """A name for the table's identification: printable text, not empty."""
    if not text.strip():
        raise argparse.ArgumentTypeError("an empty name")
    if not text.isprintable():
        raise argparse.ArgumentTypeError(f"{text!r} holds a control character")
    return text


def _address(text: str) -> str:
    """An e-mail address, local part @ domain, without spaces or control characters."""
    local, at, domain = text.rpartition("@")
    if (
        not at
        or not local
        or "." not in domain.strip(".")
        or not text.isprintable()
        or any(character.isspace() or character in '<>,;"' for character in text)
    ):
        raise argparse.ArgumentTypeError(f"{text!r} is not an e-mail address")
    return text


def _chips(text: str) -> tuple[float, ...]:
    values = [amount(part.strip()) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError("at least one chip value is needed")
    for value in values:
        if to_cents(value) / 100 != value:
            raise argparse.ArgumentTypeError(f"a chip of {value:g} is not a whole number of cents")
    return tuple(values)


@dataclass(frozen=True)
class TableSetup:
    """The simulated table: who it is, its rules, its chips, its pace and its wheel."""

    casino: str
    name: str
    currency: str
    rules: options.TableRules
    chips: ChipSet
    light_seconds: float
    speed: float
    seed: int | None

    @property
    def table_max(self) -> float:
        assert self.rules.table_max is not None, "the simulated table always has a maximum"
        return self.rules.table_max


@dataclass(frozen=True)
class PlayArgs:
    """What `quintara play` is asked."""

    table: TableSetup
    run: RunRequest
    live_graph: bool
    window: bool | None  # None: a window where a display exists
    runs: int | None  # None: one live run
    out: Path
    json: bool


PLAY_SEED_HELP = "seed of the wheel (default: a new one, printed)"
PLAY_SPEED_HELP = (
    "table seconds per real second: 1 plays in real time, 0 without waiting "
    "(default: %(default)g; --runs always plays without waiting)"
)


def add_table_options(
    parser: argparse.ArgumentParser,
    *,
    seed_help: str = PLAY_SEED_HELP,
    speed_help: str = PLAY_SPEED_HELP,
) -> None:
    """The table's options; a command that reads the seed or the speed in its own way
    says so in their help."""
    table = parser.add_argument_group("the table")
    layout = TableLayout()
    table.add_argument(
        "--casino",
        type=_name,
        default=layout.casino,
        help="the casino's name (default: %(default)s)",
    )
    table.add_argument(
        "--table", type=_name, default=layout.name, help="the table's name (default: %(default)s)"
    )
    table.add_argument(
        "--currency",
        type=_name,
        default=layout.currency,
        help="the table's currency (default: %(default)s)",
    )
    options.add_seed(table, seed_help)
    options.add_table_rules(table, table_max=layout.maximum, largest=MAX_AMOUNT)
    table.add_argument(
        "--chips",
        type=_chips,
        default=tuple(reversed(layout.chips)),
        help="the table's chip values, comma separated (default: "
        + ",".join(f"{chip:g}" for chip in reversed(layout.chips))
        + ")",
    )
    table.add_argument(
        "--light",
        type=option_types.at_most(option_types.not_negative, MAX_LIGHT_SECONDS),
        default=layout.light_seconds,
        metavar="SECONDS",
        help="length of the quiet (light) phase at the start, in table seconds, 0 to "
        f"{MAX_LIGHT_SECONDS:.0f} (default: %(default)g)",
    )
    table.add_argument(
        "--speed",
        type=option_types.at_most(option_types.not_negative, MAX_SPEED),
        default=100.0,
        help=f"{speed_help}; 0 to {MAX_SPEED:.0f}",
    )


def add_run_options(parser: argparse._ActionsContainer) -> None:
    options.add_amounts(parser, options.RUN_PARAMETERS, options.amount_types(MAX_AMOUNT))
    parser.add_argument(
        "--to-addr",
        type=_address,
        default="player@example.com",
        help="recipient of the e-mail report (default: %(default)s)",
    )


def add_out_option(parser: argparse._ActionsContainer, default: Path) -> None:
    parser.add_argument(
        "--out",
        type=Path,
        default=default,
        metavar="DIR",
        help="folder of the database, the charts and the outbox (default: %(default)s)",
    )


def check_out(out: Path, parser: argparse.ArgumentParser, *, records: bool) -> None:
    """`--out` must be a folder the command can create and write into, and with
    `records` keep its records in."""
    try:
        out.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=out):
            pass
        if records:
            RunStore(out / "quintara.sqlite")
    except (OSError, ValueError) as error:
        reason = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
        parser.error(f"argument --out: cannot use {str(out)!r} as the output folder: {reason}")
    except RecordsError as error:
        parser.error(f"argument --out: {error}")


def table_setup_of(args: argparse.Namespace) -> TableSetup:
    return TableSetup(
        casino=args.casino,
        name=args.table,
        currency=args.currency,
        # The simulated table refuses a stake the balance does not cover.
        rules=dataclasses.replace(options.table_rules_of(args), covered_only=True),
        chips=ChipSet(args.chips),
        light_seconds=args.light,
        speed=args.speed,
        seed=args.seed,
    )


def request_of(
    args: argparse.Namespace,
    parser: argparse.ArgumentParser,
    table: TableSetup,
    command: str,
    *,
    live_stats: bool,
) -> RunRequest:
    """The run as the host asks for it, refused where the table cannot play it: a stake
    the chips cannot make, an amount lost in rounding."""
    run = options.RunAmounts(**options.amounts_of(args, parser, options.RUN_PARAMETERS))
    for units in range(LARGEST_STAKE_UNITS + 1):
        stake = round(units * run.base_unit, 2)
        if not table.chips.splits(stake):
            parser.error(
                f"argument {options.option_of(options.BASE_UNIT)}: a stake of {stake:g} "
                f"({units} x {run.base_unit:g}) cannot be made of the chips "
                f"{', '.join(f'{chip:g}' for chip in reversed(table.chips.values))}"
            )
    run_checks.refuse_amounts_lost_in_rounding(
        parser, run.initial_balance, goals=[run.goal], max_loss=run.max_loss, units=[run.base_unit]
    )
    run_checks.warn_about_loss_limit(
        command,
        run.initial_balance,
        run.max_loss,
        covered_only=table.rules.covered_only,
    )
    return RunRequest(*run.as_tuple(), to_addr=args.to_addr, live_stats=live_stats)
