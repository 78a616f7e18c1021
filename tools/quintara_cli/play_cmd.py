"""`quintara play`: live runs of the plan at the simulated table.

One run (`play_live`) is played on the table's clock, explained as it goes and kept in
the output folder; with `--runs N`, N runs are played back to back in table time and
summed up beside the exact odds of the same table (`play_batch`). This module declares
the options, turns them into one `PlayArgs` and hands it to one of the two.
"""

from __future__ import annotations

import argparse
from pathlib import Path

from quintara_cli import option_types, options, play_batch, play_live, plot_extra
from quintara_cli.play_options import (
    PlayArgs,
    add_out_option,
    add_run_options,
    add_table_options,
    check_out,
    request_of,
    table_setup_of,
)

# Bound of the batch, whose size decides how long it takes.
MAX_RUNS = 1_000_000


# What --help says: the line in the list of subcommands, then the description.
SUMMARY = """\
play live runs at the simulated table

Play one live run of the Quintara plan at a simulated single-zero table: the start, each
booked spin, the stop reason and a summary are printed; the run's record goes into
OUT/quintara.sqlite, its chart into OUT/charts/ and its e-mail report into OUT/outbox/,
both named after the run's number. With --runs N, play N runs back to back in table time
and print their summary beside the exact odds of the same table.
"""


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "play", run_command, SUMMARY)
    add_table_options(parser)
    run = parser.add_argument_group("the run")
    add_run_options(run)
    run.add_argument("--no-live-graph", action="store_true", help="play without the live graph")
    run.add_argument(
        "--no-window",
        action="store_true",
        help="draw the live graph only into its PNG, even when a display exists",
    )
    run.add_argument(
        "--runs",
        type=option_types.count_between(1, MAX_RUNS),
        default=None,
        metavar="N",
        help=f"play N runs back to back (1 to {MAX_RUNS}), without pauses, the live graph "
        "or records, and draw the histogram of their final balances into OUT/batches/; "
        "Ctrl-C sums up the runs played so far",
    )
    add_out_option(run, Path("artifacts/play"))
    options.add_outputs(run, None)


def parse(args: argparse.Namespace, parser: argparse.ArgumentParser) -> PlayArgs:
    table = table_setup_of(args)
    # A batch never draws the live graph.
    live_graph = not args.no_live_graph and args.runs is None
    asked = PlayArgs(
        table=table,
        run=request_of(args, parser, table, "play", live_stats=live_graph),
        live_graph=live_graph,
        window=False if args.no_window else None,
        runs=args.runs,
        out=args.out,
        json=args.json,
    )
    if asked.live_graph and not plot_extra.available():
        parser.error(f"{plot_extra.hint('the live graph')}, or play with --no-live-graph")
    check_out(asked.out, parser, records=asked.runs is None)
    return asked


def run_command(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    asked = parse(args, parser)
    if asked.runs is not None:
        return play_batch.play_runs(asked, asked.runs)
    return play_live.play_one(asked)
