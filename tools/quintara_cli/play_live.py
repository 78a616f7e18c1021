"""`quintara play`: one live run of the plan at the simulated table.

The command builds a table from its setup, installs the stand-in host, imports the
engine (which binds the stand-in) and has the host play `Quintara_Strategy` on the
table's clock, so a run of several table minutes lasts a few seconds at the default
speed. The host's journal explains the run as it goes (the start, each booked spin, the
stop reason); at the end the command prints the summary and where the database, the
chart and the report of the run are.
"""

from __future__ import annotations

import json
import sys
from typing import Any

from quintara_cli import output
from quintara_cli.play_options import PlayArgs
from quintara_cli.play_table import build_table, fail, header_lines, load_engine
from quintara_table import (
    Installation,
    RecordsError,
    RunJournal,
    RunReporter,
    TableLayout,
    install,
)
from quintara_table.reporter import stop_sentence, summary_lines


def play_one(asked: PlayArgs) -> int:
    table = build_table(asked.table, speed=asked.table.speed, poll=TableLayout().poll)
    # With --json, stdout carries only the JSON; the table's lines go to stderr.
    reporter = RunReporter(sys.stderr if asked.json else None)
    try:
        installation = install(table, asked.out, window=asked.window, reporter=reporter)
    except RecordsError as error:
        return fail(f"the run was not played: {error}")
    for line in header_lines(asked.run, table):
        reporter.line(line)
    journal: RunJournal | None = None
    try:
        engine = load_engine()
        if engine is None:
            return 1
        journal = installation.play(engine, asked.run)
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
    status = report(asked, installation, journal)
    # A reader that went away ends the command as a closed pipe does, once the run is kept.
    return 1 if reporter.output_closed or installation.session.losses() else status


def run_summary(journal: RunJournal) -> dict[str, Any]:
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


def report(asked: PlayArgs, installation: Installation, journal: RunJournal) -> int:
    outbox = installation.session.outbox
    deliveries = outbox.deliveries if outbox is not None else []
    written = None
    sent: str | None = None
    if deliveries:
        last = deliveries[-1]
        written = last.path
        sent = None if last.path else f"sent to {last.to_addr} via {last.server}"
    chart = installation.session.chart_path(journal) if asked.live_graph else None
    outcome = run_summary(journal)
    outcome["files"] = output.files(database=installation.database, chart=chart, report=written)
    outcome["report_sent"] = sent
    for line in summary_lines(journal, asked.table.currency):
        installation.session.reporter.line(line)
    if asked.json:
        print(json.dumps(outcome, indent=2))
    else:
        print(f"Database: {installation.database} (run {journal.run_id})")
        print(f"Chart:    {chart or 'none (--no-live-graph)'}")
        print(f"Report:   {written or sent or 'none'}")
        print(f"Replay with --seed {journal.table.wheel.seed}")
    for discrepancy in journal.discrepancies:
        fail(f"the table disagrees with the engine: {discrepancy}")
    return 1 if journal.discrepancies else 0
