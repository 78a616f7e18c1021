"""`quintara play`: one live run of the plan at the simulated table.

The command builds a table from its options, installs the stand-in host, imports the
engine (which binds the stand-in) and calls `Quintara_Strategy` with the table's clock
patched into `time`, so the whole run lasts a few seconds at the default speed. The
table prints each spin as it is settled; at the end the command reads the run back from
the database and tells the outcome and where the chart, the database and the report are.
"""

from __future__ import annotations

import argparse
import importlib
import importlib.util
import json
import sys
from pathlib import Path
from typing import Dict, List, Optional

from quintara_cli.amounts import not_negative, positive, seed
from quintara_table import Table, TableClock, TableLayout, Wheel, install
from quintara_table.chips import ChipSet
from quintara_table.reporter import SpinReporter

# The largest number of base units any stake of the plan takes.
LARGEST_STAKE_UNITS = 61


def _chips(text: str) -> List[float]:
    values = [positive(part.strip()) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError("at least one chip value is needed")
    return values


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "play",
        help="play one live run at the simulated table",
        description="Play one live run of the Quintara plan at a simulated single-zero "
        "table. The table prints each spin; the run's chart, database and e-mail report "
        "go into the output folder.",
    )
    table = parser.add_argument_group("the table")
    layout = TableLayout()
    table.add_argument(
        "--casino", default=layout.casino, help="the casino's name (default: %(default)s)"
    )
    table.add_argument(
        "--table", default=layout.name, help="the table's name (default: %(default)s)"
    )
    table.add_argument(
        "--currency", default=layout.currency, help="the table's currency (default: %(default)s)"
    )
    table.add_argument(
        "--seed", type=seed, default=None, help="seed of the wheel (default: a new one, printed)"
    )
    table.add_argument(
        "--la-partage",
        action=argparse.BooleanOptionalAction,
        default=False,
        help="give back half of an even-money stake on a zero",
    )
    table.add_argument(
        "--table-max",
        type=positive,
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
        type=not_negative,
        default=layout.light_seconds,
        metavar="SECONDS",
        help="length of the light phase at the start, in table seconds (default: %(default)g)",
    )
    table.add_argument(
        "--speed",
        type=not_negative,
        default=100.0,
        help="table seconds per real second: 1 plays in real time, 0 without waiting "
        "(default: %(default)g)",
    )
    run = parser.add_argument_group("the run")
    run.add_argument(
        "--base-unit",
        type=positive,
        default=1.0,
        help="money value of one unit (default: %(default)g)",
    )
    run.add_argument(
        "--balance", type=positive, default=100.0, help="the opening balance (default: %(default)g)"
    )
    run.add_argument(
        "--goal", type=not_negative, default=10.0, help="the profit goal (default: %(default)g)"
    )
    run.add_argument(
        "--max-loss", type=positive, default=50.0, help="the loss limit (default: %(default)g)"
    )
    run.add_argument(
        "--to-addr",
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
        "--out",
        type=Path,
        default=Path("artifacts/play"),
        metavar="DIR",
        help="folder of the chart, the database and the outbox (default: %(default)s)",
    )
    run.add_argument(
        "--json",
        action="store_true",
        help="print the outcome as one JSON object (the spins then go to stderr)",
    )
    parser.set_defaults(handler=play, command_parser=parser)


def _check(args: argparse.Namespace, parser: argparse.ArgumentParser) -> ChipSet:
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
    if args.max_loss > args.balance:
        parser.error(
            f"argument --max-loss: {args.max_loss:g} is more than the balance {args.balance:g}"
        )
    if args.out.exists() and not args.out.is_dir():
        parser.error(f"argument --out: {str(args.out)!r} is not a folder")
    if not args.no_live_graph and importlib.util.find_spec("matplotlib") is None:
        parser.error(
            "the live graph needs matplotlib: pip install 'quintara[plot]', "
            "or play with --no-live-graph"
        )
    return chips


def _fail(message: str) -> int:
    print(f"quintara play: {message}", file=sys.stderr)
    return 1


def play(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    chips = _check(args, parser)
    clock = TableClock(speed=args.speed)
    layout = TableLayout(
        casino=args.casino,
        name=args.table,
        currency=args.currency,
        maximum=args.table_max,
        la_partage=args.la_partage,
        chips=chips.values,
        light_seconds=args.light,
    )
    # With --json, stdout carries only the JSON; the table's lines go to stderr.
    reporter = SpinReporter(sys.stderr if args.json else None)
    wheel = Wheel(args.seed)
    table = Table(clock, layout, wheel=wheel, balance=args.balance, reporter=reporter)
    window = False if args.no_window else None
    installation = install(table, args.out, window=window)
    reporter.line(
        f"Quintara at {layout.casino}, {layout.name}: {args.currency}, maximum "
        f"{layout.maximum:g}, La Partage {'on' if layout.la_partage else 'off'}, "
        f"wheel seed {wheel.seed}"
    )
    reporter.line(
        f"Run: base unit {args.base_unit:g}, balance {args.balance:g}, goal {args.goal:g}, "
        f"max loss {args.max_loss:g}"
    )
    try:
        try:
            engine = importlib.import_module("Quintara")
        except ImportError as error:
            return _fail(f"the engine module Quintara cannot be loaded: {error}")
        with clock.patched_time():
            engine.Quintara_Strategy(
                args.casino,
                args.table,
                args.currency,
                args.base_unit,
                args.balance,
                args.goal,
                args.max_loss,
                None,
                args.to_addr,
                installation.session.version,
                not args.no_live_graph,
            )
    except KeyboardInterrupt:
        _fail("interrupted; the chips already placed stay where they are")
        return 130
    except Exception as error:  # a failing run ends the command, without a traceback
        return _fail(f"the run stopped: {type(error).__name__}: {error}")
    finally:
        installation.uninstall()
    return _report(args, installation, table, wheel)


def _report(args: argparse.Namespace, installation, table: Table, wheel: Wheel) -> int:
    stored = installation.session.store.latest_run()
    if stored is None:
        return _fail(f"the run saved no record in {installation.database}")
    deliveries = installation.session.outbox.deliveries
    report: Optional[str] = None
    if deliveries:
        last = deliveries[-1]
        report = str(last.path) if last.path else f"sent to {last.to_addr} via {last.server}"
    chart = None if args.no_live_graph else str(installation.chart)
    spins = int(stored.spins[-1]) if stored.spins else 0
    outcome: Dict[str, object] = {
        "outcome": stored.outcome,
        "date": stored.date,
        "duration": stored.total_time,
        "spins": spins,
        "currency": args.currency,
        "base_unit": stored.base_unit,
        "initial_balance": stored.initial_balance,
        "goal": stored.goal,
        "final_balance": stored.final_balance,
        "table_balance": table.balance,
        "seed": wheel.seed,
        "chart": chart,
        "database": str(installation.database),
        "report": report,
    }
    if args.json:
        print(json.dumps(outcome, indent=2))
    else:
        print(
            f"Outcome: {stored.outcome}, balance {stored.initial_balance:.2f} -> "
            f"{stored.final_balance:.2f} {args.currency} after {spins} spins in "
            f"{stored.total_time}"
        )
        print(f"Chart:    {chart or 'none (--no-live-graph)'}")
        print(f"Database: {installation.database}")
        print(f"Report:   {report or 'none'}")
        print(f"Replay with --seed {wheel.seed}")
    if table.balance is not None and round(table.balance, 2) != round(stored.final_balance, 2):
        return _fail(
            f"the table's book ({table.balance:.2f}) differs from the run's final balance "
            f"({stored.final_balance:.2f})"
        )
    return 0
