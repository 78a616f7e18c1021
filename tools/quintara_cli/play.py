"""`quintara play`: live runs of the plan at the simulated table.

The command builds a table from its options, installs the stand-in host, imports the
engine (which binds the stand-in) and has the host play `Quintara_Strategy` on the
table's clock, so a run of several table minutes lasts a few seconds at the default
speed. The host's journal explains the run as it goes (the start, each booked spin, the
stop reason); at the end the command prints the summary and where the database, the
chart and the report of the run are. With `--runs N` it plays N runs back to back
instead, in virtual time (see `play_batch`).
"""

from __future__ import annotations

import argparse
import importlib
import json
import sys
import tempfile
from pathlib import Path
from types import ModuleType
from typing import Any, Dict, List, Optional

from quintara_cli import plot_extra, run_checks
from quintara_cli.amounts import not_negative, positive
from quintara_table import (
    RecordsError,
    RunJournal,
    RunReporter,
    RunRequest,
    RunStore,
    Table,
    TableClock,
    TableLayout,
    Wheel,
    install,
)
from quintara_table.chips import ChipSet, to_cents
from quintara_table.reporter import LARGEST_STAKE_UNITS, stop_sentence, summary_lines

# Bounds of the options whose size decides how long a run takes or how much it keeps.
MAX_RUNS = 1_000_000
MAX_LIGHT_SECONDS = 86_400.0
MAX_SPEED = 1_000_000.0
# The database keeps the seed as a signed 64-bit integer.
MAX_SEED = 2**63 - 1
# Every amount stays a whole number of cents that a double holds exactly, with room for
# the sums the book makes of them.
MAX_AMOUNT = 1e12


def _bounded_count(text: str, low: int, high: int) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if not low <= value <= high:
        raise argparse.ArgumentTypeError(f"{text!r} is not between {low} and {high}")
    return value


def _runs(text: str) -> int:
    return _bounded_count(text, 1, MAX_RUNS)


def _seed(text: str) -> int:
    return _bounded_count(text, 0, MAX_SEED)


def _at_most(parse, high: float):
    def bounded(text: str) -> float:
        value = parse(text)
        if value > high:
            raise argparse.ArgumentTypeError(f"{text!r} is above {high:g}")
        return value

    bounded.__name__ = parse.__name__
    return bounded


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


amount = _at_most(positive, MAX_AMOUNT)
amount_or_zero = _at_most(not_negative, MAX_AMOUNT)


def _chips(text: str) -> List[float]:
    values = [amount(part.strip()) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError("at least one chip value is needed")
    for value in values:
        if to_cents(value) / 100 != value:
            raise argparse.ArgumentTypeError(f"a chip of {value:g} is not a whole number of cents")
    return values


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "play",
        help="play live runs at the simulated table",
        description="Play one live run of the Quintara plan at a simulated single-zero "
        "table: the start, each booked spin, the stop reason and a summary are printed; "
        "the run's record goes into OUT/quintara.sqlite, its chart into OUT/charts/ and "
        "its e-mail report into OUT/outbox/, both named after the run's number. With "
        "--runs N, play N runs back to back in table time and print their summary beside "
        "the exact odds of the same table.",
    )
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
    table.add_argument(
        "--seed", type=_seed, default=None, help="seed of the wheel (default: a new one, printed)"
    )
    table.add_argument(
        "--la-partage",
        action=argparse.BooleanOptionalAction,
        default=False,
        help="give back half of an even-money stake on a zero",
    )
    table.add_argument(
        "--table-max",
        type=amount,
        default=layout.maximum,
        help="the even-money maximum stake (default: %(default)g)",
    )
    table.add_argument(
        "--chips",
        type=_chips,
        default=",".join(f"{chip:g}" for chip in reversed(layout.chips)),
        help="the table's chip values, comma separated (default: %(default)s)",
    )
    table.add_argument(
        "--light",
        type=_at_most(not_negative, MAX_LIGHT_SECONDS),
        default=layout.light_seconds,
        metavar="SECONDS",
        help="length of the quiet (light) phase at the start, in table seconds "
        "(default: %(default)g)",
    )
    table.add_argument(
        "--speed",
        type=_at_most(not_negative, MAX_SPEED),
        default=100.0,
        help="table seconds per real second: 1 plays in real time, 0 without waiting "
        "(default: %(default)g; --runs always plays without waiting)",
    )
    run = parser.add_argument_group("the run")
    run.add_argument(
        "--base-unit",
        type=amount,
        default=1.0,
        help="money value of one unit (default: %(default)g)",
    )
    run.add_argument(
        "--balance", type=amount, default=100.0, help="the opening balance (default: %(default)g)"
    )
    run.add_argument(
        "--goal", type=amount_or_zero, default=10.0, help="the profit goal (default: %(default)g)"
    )
    run.add_argument(
        "--max-loss",
        type=amount_or_zero,
        default=50.0,
        help="the loss limit (default: %(default)g; above the balance it is allowed, with "
        "a warning)",
    )
    run.add_argument(
        "--to-addr",
        type=_address,
        default="player@example.com",
        help="recipient of the e-mail report (default: %(default)s)",
    )
    run.add_argument("--no-live-graph", action="store_true", help="play without the live graph")
    run.add_argument(
        "--no-window",
        action="store_true",
        help="draw the live graph only into its PNG, even when a display exists",
    )
    run.add_argument(
        "--runs",
        type=_runs,
        default=None,
        metavar="N",
        help="play N runs back to back, without pauses, the live graph or records, and "
        "draw the histogram of their final balances into OUT/batches/",
    )
    run.add_argument(
        "--out",
        type=Path,
        default=Path("artifacts/play"),
        metavar="DIR",
        help="folder of the database, the charts and the outbox (default: %(default)s)",
    )
    run.add_argument(
        "--json",
        action="store_true",
        help="print the outcome as one JSON object (the table's lines then go to stderr)",
    )
    parser.set_defaults(handler=play, command_parser=parser)


def check_run_options(args: argparse.Namespace, parser: argparse.ArgumentParser) -> ChipSet:
    """The checks that need more than one option; they end like argparse's own."""
    chips = ChipSet(args.chips)
    for units in range(LARGEST_STAKE_UNITS + 1):
        stake = round(units * args.base_unit, 2)
        if not chips.splits(stake):
            parser.error(
                f"argument --base-unit: a stake of {stake:g} ({units} x {args.base_unit:g}) "
                f"cannot be made of the chips "
                f"{', '.join(f'{chip:g}' for chip in reversed(chips.values))}"
            )
    run_checks.warn_about_loss_limit(
        "play",
        args.balance,
        args.max_loss,
        "; this table refuses a stake the balance does not cover, which ends the run",
    )
    if not plot_extra.available():
        if args.runs is not None:
            parser.error(f"argument --runs: {plot_extra.hint('the histogram')}")
        if not args.no_live_graph:
            parser.error(f"{plot_extra.hint('the live graph')}, or play with --no-live-graph")
    return chips


def check_out(args: argparse.Namespace, parser: argparse.ArgumentParser) -> None:
    """`--out` must be a folder this command can create, write into and keep records in."""
    out: Path = args.out
    try:
        out.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=out):
            pass
        if args.runs is None:
            RunStore(out / "quintara.sqlite")
    except (OSError, ValueError) as error:
        reason = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
        parser.error(f"argument --out: cannot use {str(out)!r} as the output folder: {reason}")
    except RecordsError as error:
        parser.error(f"argument --out: {error}")


def build_table(args: argparse.Namespace, chips: ChipSet, *, speed: float, poll: float) -> Table:
    layout = TableLayout(
        casino=args.casino,
        name=args.table,
        currency=args.currency,
        maximum=args.table_max,
        la_partage=args.la_partage,
        chips=chips.values,
        light_seconds=args.light,
        poll=poll,
    )
    return Table(TableClock(speed=speed), layout, wheel=Wheel(args.seed))


def request_of(args: argparse.Namespace, *, live_stats: bool) -> RunRequest:
    return RunRequest(
        base_unit=args.base_unit,
        initial_balance=args.balance,
        goal=args.goal,
        max_loss=args.max_loss,
        to_addr=args.to_addr,
        live_stats=live_stats,
    )


def load_engine() -> Optional[ModuleType]:
    try:
        return importlib.import_module("Quintara")
    except ImportError as error:
        fail(f"the engine module Quintara cannot be loaded: {error}")
        return None


def fail(message: str) -> int:
    print(f"quintara play: {message}", file=sys.stderr)
    return 1


def header_lines(args: argparse.Namespace, table: Table) -> List[str]:
    layout = table.layout
    return [
        f"Quintara at {layout.casino}, {layout.name}: {layout.currency}, maximum "
        f"{table.max_bets()[6]:g}, La Partage {'on' if layout.la_partage else 'off'}, "
        f"wheel seed {table.wheel.seed}",
        f"Run: base unit {args.base_unit:g}, balance {args.balance:g}, goal {args.goal:g} "
        f"(goal line {args.balance + args.goal:g}), loss limit {args.max_loss:g} "
        f"(floor {args.balance - args.max_loss:g})",
    ]


def play(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    chips = check_run_options(args, parser)
    check_out(args, parser)
    if args.runs is not None:
        from quintara_cli import play_batch

        return play_batch.play_runs(args, parser, chips)
    table = build_table(args, chips, speed=args.speed, poll=TableLayout().poll)
    # With --json, stdout carries only the JSON; the table's lines go to stderr.
    reporter = RunReporter(sys.stderr if args.json else None)
    installation = install(
        table, args.out, window=False if args.no_window else None, reporter=reporter
    )
    for line in header_lines(args, table):
        reporter.line(line)
    journal: Optional[RunJournal] = None
    try:
        engine = load_engine()
        if engine is None:
            return 1
        journal = installation.play(engine, request_of(args, live_stats=not args.no_live_graph))
    except KeyboardInterrupt:
        fail(
            "interrupted; the chips already placed stay where they are, and the run is "
            f"kept in {installation.database} as interrupted"
        )
        return 130
    except Exception as error:  # a failing run ends the command, without a traceback
        return fail(f"the run stopped: {type(error).__name__}: {error}")
    finally:
        installation.uninstall()
        for loss in installation.session.losses():
            fail(loss)
    status = report(args, installation, journal)
    # A reader that went away ends the command as a closed pipe does, once the run is kept.
    return 1 if reporter.output_closed or installation.session.losses() else status


def run_summary(journal: RunJournal) -> Dict[str, Any]:
    """The run as the JSON output and the tests read it."""
    table = journal.table
    return {
        "run": journal.run_id,
        "casino": table.layout.casino,
        "table": table.layout.name,
        "currency": table.layout.currency,
        "base_unit": journal.request.base_unit,
        "initial_balance": journal.request.initial_balance,
        "goal": journal.request.goal,
        "max_loss": journal.request.max_loss,
        "table_max": table.max_bets()[6],
        "la_partage": table.layout.la_partage,
        "seed": table.wheel.seed,
        "start": journal.start_dict(),
        "spins": len(journal.spins),
        "history": [spin.as_dict() for spin in journal.spins],
        "unbooked": [result.as_dict() for result in journal.unbooked],
        "bets_placed": journal.bets_placed,
        "total_staked": journal.total_staked,
        "largest_stake": journal.largest_stake,
        "lowest_balance": journal.lowest_balance,
        "stop_reason": journal.stop_reason,
        "stop": stop_sentence(journal),
        "outcome": journal.outcome,
        "final_balance": journal.final_balance,
        "table_balance": table.balance,
        "started_at": journal.started_at.isoformat(timespec="seconds"),
        "ended_at": journal.ended_at.isoformat(timespec="seconds") if journal.ended_at else None,
        "duration_seconds": journal.duration_seconds,
        "table_seconds": journal.table_seconds,
        "total_time": journal.total_time,
    }


def report(args: argparse.Namespace, installation, journal: RunJournal) -> int:
    deliveries = installation.session.outbox.deliveries
    mail: Optional[str] = None
    if deliveries:
        last = deliveries[-1]
        mail = str(last.path) if last.path else f"sent to {last.to_addr} via {last.server}"
    chart = None
    if not args.no_live_graph:
        chart = str(installation.session.chart_path(journal))
    outcome = run_summary(journal)
    outcome.update(chart=chart, database=str(installation.database), report=mail)
    for line in summary_lines(journal, args.currency):
        installation.session.reporter.line(line)
    if args.json:
        print(json.dumps(outcome, indent=2))
    else:
        print(f"Database: {installation.database} (run {journal.run_id})")
        print(f"Chart:    {chart or 'none (--no-live-graph)'}")
        print(f"Report:   {mail or 'none'}")
        print(f"Replay with --seed {journal.table.wheel.seed}")
    for discrepancy in journal.discrepancies:
        fail(f"the table disagrees with the engine: {discrepancy}")
    return 1 if journal.discrepancies else 0
