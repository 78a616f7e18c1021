"""`quintara serve`: the host's page for one simulated table, live in a browser.

The command takes the table options of `play`, then starts the stand-in host's local web
server (`quintara_table.web`) and prints the URL to open, with its token. The plan's
side of the page comes from here: the bounds of the run parameters are `play`'s, and the
odds are the very figures of `quintara odds --json` and `quintara best-unit --json` for
the table served. The server needs the `[web]` extra; without it the command says so
and ends with status 2.
"""

from __future__ import annotations

import argparse
import asyncio
import importlib.util
import sys
from collections.abc import Mapping, Sequence
from pathlib import Path
from typing import Any

from quintara_cli import best_unit, odds, play, plot_extra
from quintara_cli.progress import ProgressBar
from quintara_table import TableLayout
from quintara_table.chips import ChipSet
from quintara_table.web.plan_rules import FieldError, PlanRules, RunValues

WEB_PACKAGES = ("aiohttp", "plotly")
# The fields of a run, by the names the page sends, and `play`'s bound of each.
RUN_FIELDS = (
    ("base_unit", play.amount),
    ("balance", play.amount),
    ("goal", play.amount_or_zero),
    ("max_loss", play.amount_or_zero),
)


def _port(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a port number") from None
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"{text!r} is not between 0 and 65535")
    return value


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "serve",
        help="the host's page for a simulated table, live in a browser",
        description="Serve the stand-in host's page for one simulated table on this machine: "
        "the page lists Quintara because the installer put it there, checks the fields, "
        "shows the odds while typing, plays runs and draws them as they go, and lists the "
        "table's runs. Prints the URL to open; Ctrl-C stops the server (a run in progress "
        "is recorded as interrupted). Needs the [web] extra.",
    )
    layout = TableLayout()
    # The table's options as `play` declares them, with their parsers; the seed and the
    # speed mean a little more here.
    table = parser.add_argument_group("the table")
    table.add_argument(
        "--casino",
        type=play._name,
        default=layout.casino,
        help="the casino's name (default: %(default)s)",
    )
    table.add_argument(
        "--table",
        type=play._name,
        default=layout.name,
        help="the table's name (default: %(default)s)",
    )
    table.add_argument(
        "--currency",
        type=play._name,
        default=layout.currency,
        help="the table's currency (default: %(default)s)",
    )
    table.add_argument(
        "--seed",
        type=play._seed,
        default=None,
        help="seed of the first run's wheel, the next runs counting up (default: a new one "
        "for each run)",
    )
    table.add_argument(
        "--la-partage",
        action=argparse.BooleanOptionalAction,
        default=False,
        help="give back half of an even-money stake on a zero",
    )
    table.add_argument(
        "--table-max",
        type=play.amount,
        default=layout.maximum,
        help="the even-money maximum stake (default: %(default)g)",
    )
    table.add_argument(
        "--chips",
        type=play._chips,
        default=",".join(f"{chip:g}" for chip in reversed(layout.chips)),
        help="the table's chip values, comma separated (default: %(default)s)",
    )
    table.add_argument(
        "--light",
        type=play._at_most(play.not_negative, play.MAX_LIGHT_SECONDS),
        default=layout.light_seconds,
        metavar="SECONDS",
        help="length of the quiet (light) phase at the start of each run, in table seconds "
        "(default: %(default)g)",
    )
    table.add_argument(
        "--speed",
        type=play._at_most(play.not_negative, play.MAX_SPEED),
        default=100.0,
        help="the page's default speed, in table seconds per real second; the page also "
        "offers real table time (1) and fast (0) (default: %(default)g)",
    )
    server = parser.add_argument_group("the server")
    server.add_argument(
        "--host",
        default="127.0.0.1",
        help="address to listen on (default: %(default)s; any other is "
        "reachable from other machines, with a warning)",
    )
    server.add_argument(
        "--port",
        type=_port,
        default=8765,
        help="port to listen on, 0 for any free one (default: %(default)s)",
    )
    server.add_argument(
        "--to-addr",
        type=play._address,
        default="player@example.com",
        help="recipient of the runs' e-mail reports (default: %(default)s)",
    )
    server.add_argument(
        "--out",
        type=Path,
        default=Path("artifacts/serve"),
        metavar="DIR",
        help="folder of the database, the charts and the outbox (default: %(default)s)",
    )
    parser.set_defaults(handler=serve, command_parser=parser, runs=None)


def missing_web_packages() -> list[str]:
    return [name for name in WEB_PACKAGES if importlib.util.find_spec(name) is None]


class QuintaraRules(PlanRules):
    """The plan's side of the page: `play`'s bounds, and the odds commands' figures."""

    plans = ("Quintara",)
    end_reasons = odds.END_REASONS

    def check(self, values: Mapping[str, object]) -> RunValues:
        checked: dict[str, float] = {}
        for name, parse in RUN_FIELDS:
            value = values.get(name)
            if value is None or value == "":
                raise FieldError(name, f"{name}: a value is needed")
            if isinstance(value, bool) or not isinstance(value, (str, int, float)):
                raise FieldError(name, f"{name}: {value!r} is not a number")
            try:
                checked[name] = parse(str(value))
            except argparse.ArgumentTypeError as error:
                raise FieldError(name, f"{name}: {error}") from None
        return RunValues(
            base_unit=checked["base_unit"],
            initial_balance=checked["balance"],
            goal=checked["goal"],
            max_loss=checked["max_loss"],
        )

    def odds(self, run: RunValues, units: Sequence[float], layout: TableLayout) -> dict[str, Any]:
        shared = dict(
            balance=run.initial_balance,
            goal=run.goal,
            max_loss=run.max_loss,
            table_max=layout.maximum,
            la_partage=layout.la_partage,
            seed=None,
        )
        exact = odds.report(argparse.Namespace(base_unit=run.base_unit, runs=0, **shared))
        best = best_unit.report(
            argparse.Namespace(units=list(units), repeats=0, **shared), ProgressBar(0, "")
        )
        return {"odds": exact, "best_unit": best}


def serve(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    missing = missing_web_packages()
    if missing:
        print(
            f"quintara serve: needs the [web] extra ({', '.join(WEB_PACKAGES)}); "
            f"{', '.join(missing)} is not installed: run pip install '.[web]' in the "
            "Quintara source folder",
            file=sys.stderr,
        )
        return 2
    from quintara_table.web import page_folder, security, server

    play.check_out(args, parser)
    layout = play.build_table(
        args, ChipSet(args.chips), speed=args.speed, poll=TableLayout().poll
    ).layout
    if not security.is_loopback(args.host):
        print(
            f"quintara serve: warning: listening on {args.host}, the page is reachable from "
            "other machines; anyone with the URL's token can start and stop runs",
            file=sys.stderr,
        )
    settings = server.ServerSettings(
        layout=layout,
        out=args.out,
        host=args.host,
        port=args.port,
        seed=args.seed,
        speed=args.speed,
        to_addr=args.to_addr,
        live_stats=plot_extra.available(),
    )

    def announce(url: str) -> None:
        print(f"Open {url} in a browser; Ctrl-C stops the server.", flush=True)

    try:
        asyncio.run(server.serve(settings, QuintaraRules(), announce))
    except page_folder.PageError as error:
        print(f"quintara serve: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"quintara serve: cannot listen on {args.host}:{args.port}: {error}", file=sys.stderr)
        return 1
    return 0
