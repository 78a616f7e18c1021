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
from dataclasses import dataclass
from pathlib import Path
from types import MappingProxyType
from typing import Any

from quintara_cli import (
    best_unit_cmd,
    compare_cmd,
    odds_cmd,
    options,
    play_options,
    plot_extra,
    run_checks,
)
from quintara_cli.play_table import layout_of
from quintara_table import TableLayout
from quintara_table.web.compare_route import PlanComparison
from quintara_table.web.plan_rules import FieldError, PlanRules, RunValues

SUMMARY = """
the host's page for a simulated table, live in a browser

Serve the stand-in host's page for one simulated table on this machine: the page lists
Quintara because the installer put it there, checks the fields, shows the odds while
typing, plays runs and draws them as they go, and lists the table's runs. Prints the URL
to open; Ctrl-C stops the server (a run in progress is recorded as interrupted). Needs
the [web] extra.
"""

WEB_PACKAGES = ("aiohttp", "plotly")
# The seed of the page's comparisons, where a plan's figures are estimated.
COMPARE_SEED = 1
# A value longer than this is not echoed in the server's answer, only its length.
LONGEST_ECHO = 40
# The run's fields by the names the page sends, and the run parameter each one is.
RUN_FIELDS = {
    "base_unit": options.BASE_UNIT,
    "balance": options.BALANCE,
    "goal": options.GOAL,
    "max_loss": options.MAX_LOSS,
}
# Each field as the page's label names it, the name every message uses.
FIELD_LABELS = {
    "base_unit": "Base unit",
    "balance": "Balance",
    "goal": "Profit goal",
    "max_loss": "Loss limit",
}
# The host's check of the plan's fields, which the installer adds to the page: the base
# unit must be 1% of the loss limit, to within this much in the fields' units.
UNIT_SHARE_OF_LOSS_LIMIT = 0.01
CHECK_TOLERANCE = 0.0001


@dataclass(frozen=True)
class ServeArgs:
    """What `quintara serve` is asked."""

    table: play_options.TableSetup
    host: str
    port: int
    to_addr: str
    out: Path


def _port(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a port number") from None
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"{text!r} is not between 0 and 65535")
    return value


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "serve", run_command, SUMMARY)
    play_options.add_table_options(
        parser,
        seed_help="seed of the first run's wheel, the next runs counting up (default: a new "
        "one for each run)",
        speed_help="the page's default speed, in table seconds per real second; the page "
        "also offers real table time (1) and fast (0) (default: %(default)g)",
    )
    server = parser.add_argument_group("the server")
    server.add_argument(
        "--host",
        default="127.0.0.1",
        help="address to listen on (default: %(default)s; any other is reachable from "
        "other machines, with a warning)",
    )
    server.add_argument(
        "--port",
        type=_port,
        default=8765,
        help="port to listen on, 0 for any free one (default: %(default)s)",
    )
    server.add_argument(
        "--to-addr",
        type=play_options._address,
        default="player@example.com",
        help="recipient of the runs' e-mail reports (default: %(default)s)",
    )
    play_options.add_out_option(server, Path("artifacts/serve"))


def parse(args: argparse.Namespace, parser: argparse.ArgumentParser) -> ServeArgs:
    asked = ServeArgs(
        table=play_options.table_setup_of(args),
        host=args.host,
        port=args.port,
        to_addr=args.to_addr,
        out=args.out,
    )
    play_options.check_out(asked.out, parser, records=True)
    return asked


def check_accepts_unit(unit: float, max_loss: float) -> bool:
    """Whether the host's check takes `unit` beside the loss limit `max_loss`, computed
    as the page computes it."""
    return abs(unit - max_loss * UNIT_SHARE_OF_LOSS_LIMIT) <= CHECK_TOLERANCE


def missing_web_packages() -> list[str]:
    return [name for name in WEB_PACKAGES if importlib.util.find_spec(name) is None]


class QuintaraRules(PlanRules, PlanComparison):
    """The plan's side of the page: `play`'s bounds, the odds commands' figures, and
    `quintara compare`'s."""

    plans = ("Quintara",)
    end_reasons = odds_cmd.END_REASONS
    defaults = MappingProxyType(
        {field: options.DEFAULTS[parameter] for field, parameter in RUN_FIELDS.items()}
    )

    def check(self, values: Mapping[str, object]) -> RunValues:
        types = options.amount_types(play_options.MAX_AMOUNT)
        checked: dict[str, float] = {}
        for field, parameter in RUN_FIELDS.items():
            value = values.get(field)
            label = FIELD_LABELS[field]
            if value is None or value == "":
                raise FieldError(field, f"{label}: a value is needed")
            if isinstance(value, bool) or not isinstance(value, (str, int, float)):
                raise FieldError(field, f"{label}: a {type(value).__name__} is not a number")
            try:
                text = str(value)
            except ValueError:  # an integer with more digits than Python prints
                text = ""
            if not text or len(text) > LONGEST_ECHO:
                raise FieldError(field, f"{label}: a value this long is not an amount")
            try:
                checked[parameter] = types[parameter](text)
            except argparse.ArgumentTypeError as error:
                raise FieldError(field, f"{label}: {error}") from None
        return RunValues(**checked)

    def odds(self, run: RunValues, units: Sequence[float], layout: TableLayout) -> dict[str, Any]:
        # The simulated table refuses a stake the balance does not cover.
        table = options.TableRules(
            table_max=layout.maximum, la_partage=layout.la_partage, covered_only=True
        )
        outputs = options.Outputs(json=True, plot=None)
        amounts = options.RunAmounts(run.base_unit, run.initial_balance, run.goal, run.max_loss)
        exact = odds_cmd.report(
            odds_cmd.OddsArgs(run=amounts, table=table, runs=0, seed=None, outputs=outputs)
        )
        # Only a unit the host's check takes can be played from the page.
        accepted = tuple(unit for unit in units if check_accepts_unit(unit, run.max_loss))
        if not accepted:
            return {
                "odds": exact,
                "best_unit": {
                    "exact_best": None,
                    "no_exact_best": "no unit of this table is 1% of the loss limit "
                    f"{run.max_loss:g}, which the page's check asks for",
                },
            }
        best = best_unit_cmd.report(
            best_unit_cmd.BestUnitArgs(
                units=accepted,
                merged_units=(),
                initial_balance=run.initial_balance,
                goal=run.goal,
                max_loss=run.max_loss,
                table=table,
                repeats=0,
                seed=None,
                outputs=outputs,
            )
        )
        # What `quintara play` would warn of, for the page to say before Start.
        warning = run_checks.loss_limit_warning(
            run.initial_balance, run.max_loss, table.covered_only
        )
        return {"odds": exact, "best_unit": best, "warnings": [warning] if warning else []}

    def compare(self, run: RunValues, layout: TableLayout) -> dict[str, Any]:
        for field, parameter in RUN_FIELDS.items():
            if getattr(run, parameter) > compare_cmd.MAX_AMOUNT:
                raise FieldError(
                    field,
                    f"{FIELD_LABELS[field]}: plans are compared for amounts up to "
                    f"{compare_cmd.MAX_AMOUNT:g}",
                )
        if round(run.base_unit * 100) == 0:
            raise FieldError(
                "base_unit", f"{FIELD_LABELS['base_unit']}: rounds to a stake of no cents"
            )
        # The plans are compared where every stake the loop lets go on is played; this
        # table refuses a stake the balance does not cover, which only a loss limit above
        # the balance can reach, so such a comparison would tell of another table.
        if run.max_loss > run.initial_balance:
            raise FieldError(
                "max_loss",
                f"{FIELD_LABELS['max_loss']}: plans are compared at this table for a loss limit "
                f"up to the balance, {run.initial_balance:g}; this table refuses a stake the "
                "balance does not cover",
            )
        table = options.TableRules(table_max=layout.maximum, la_partage=layout.la_partage)
        amounts = options.RunAmounts(run.base_unit, run.initial_balance, run.goal, run.max_loss)
        # A fixed seed: the same values typed again show the same estimates.
        return compare_cmd.report(
            compare_cmd.CompareArgs(
                run=amounts,
                table=table,
                plans=compare_cmd.PLAN_KEYS,
                seed=COMPARE_SEED,
                outputs=options.Outputs(json=True, plot=None),
            )
        )


def run_command(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    missing = missing_web_packages()
    if missing:
        print(
            f"quintara serve: needs the [web] extra ({', '.join(WEB_PACKAGES)}); "
            f"{', '.join(missing)} is not installed: run pip install '.[web]' in the "
            "Quintara source folder",
            file=sys.stderr,
        )
        return 2
    asked = parse(args, parser)
    return serve(asked)


def serve(asked: ServeArgs) -> int:
    from quintara_table.web import page_folder, security, server

    setup = asked.table
    layout = layout_of(setup, poll=TableLayout().poll)
    if not security.is_loopback(asked.host):
        print(
            f"quintara serve: warning: listening on {asked.host}, the page is reachable "
            "from other machines; anyone with the URL's token can start and stop runs",
            file=sys.stderr,
        )
    settings = server.ServerSettings(
        layout=layout,
        out=asked.out,
        host=asked.host,
        port=asked.port,
        seed=setup.seed,
        speed=setup.speed,
        to_addr=asked.to_addr,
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
        print(
            f"quintara serve: cannot listen on {asked.host}:{asked.port}: {error}", file=sys.stderr
        )
        return 1
    return 0
