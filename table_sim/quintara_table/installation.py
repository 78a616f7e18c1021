"""Making the stand-in the host that the engine binds, and playing runs through it."""

from __future__ import annotations

import os
import sys
from dataclasses import dataclass, field
from pathlib import Path
from types import ModuleType

from . import live_graph, rotaflux
from .clock import real_now
from .journal import RunJournal, RunRequest
from .outbox import Outbox
from .records import RunStore
from .reporter import RunReporter
from .session import HostSession
from .table import StakeRefused, Table

HOST_MODULES = {"Rotaflux": rotaflux, "Live_Graph": live_graph}


@dataclass
class Installation:
    """The installed stand-in: its session, where it writes, and what it replaced.

    The engine binds `Rotaflux` and `Live_Graph` once, when it is first imported, and
    keeps those module objects; the modules act on whichever session is attached, so a
    later installation in the same process serves the same engine.
    """

    session: HostSession
    database: Path | None
    outbox: Path | None
    charts: Path | None
    _replaced: dict[str, ModuleType | None] = field(default_factory=dict)

    def play(self, engine: ModuleType, request: RunRequest) -> RunJournal:
        """One live run of `engine.Quintara_Strategy` at the table, on the table's clock.

        The host's journal of the run comes back; a run that fails or is interrupted is
        marked so in it (and in the database) before the exception goes on. A stake the
        table refuses because the balance does not cover it ends the run as closed, with
        that stop reason: its record is kept and its journal comes back.
        """
        session = self.session
        layout = session.table.layout
        journal = session.begin_run(request)
        try:
            with session.table.clock.patched_time():
                engine.Quintara_Strategy(
                    layout.casino,
                    layout.name,
                    layout.currency,
                    request.base_unit,
                    request.initial_balance,
                    request.goal,
                    request.max_loss,
                    None,
                    request.to_addr,
                    session.version,
                    request.live_stats,
                )
        except StakeRefused as refusal:
            refused: StakeRefused | None = refusal
        except BaseException as error:
            interrupted = isinstance(error, KeyboardInterrupt)
            session.end_run("interrupted" if interrupted else f"{type(error).__name__}: {error}")
            raise
        else:
            refused = None
        if refused is not None:
            seconds = int((real_now() - journal.started_at).total_seconds())
            try:
                session.close_refused(refused.stake, rotaflux.format_time(max(0, seconds)))
            except BaseException as error:
                interrupted = isinstance(error, KeyboardInterrupt)
                session.end_run(
                    "interrupted" if interrupted else f"{type(error).__name__}: {error}"
                )
                raise
        session.end_run()
        return journal

    def uninstall(self) -> None:
        for name, module in self._replaced.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module
        self._replaced = {}
        self.session.end_run("the host was uninstalled during the run")
        rotaflux.detach()

    def __enter__(self) -> Installation:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.uninstall()


def out_paths(out: Path) -> tuple[Path, Path, Path]:
    """Where a host writing into `out` keeps its runs: the database, the folder of the
    e-mail reports and the folder of the charts."""
    return out / "quintara.sqlite", out / "outbox", out / "charts"


def install(
    table: Table,
    out_dir: str | os.PathLike | None = None,
    *,
    window: bool | None = None,
    reporter: RunReporter | None = None,
) -> Installation:
    """Registers the stand-in as sys.modules['Rotaflux'] and sys.modules['Live_Graph'],
    playing at `table`.

    With `out_dir`, each run is kept there: the database `quintara.sqlite`, its chart in
    `charts/` and its e-mail report in `outbox/`, both named after the run's number in the
    database. Without it (many runs at once) nothing is written. `window` forces the
    graph's window on or off (None: when a display exists).
    """
    database = outbox = charts = None
    store = mail = None
    reporter = reporter or RunReporter()
    if out_dir is not None:
        out = Path(out_dir)
        out.mkdir(parents=True, exist_ok=True)
        database, outbox, charts = out_paths(out)
        store, mail = RunStore(database, notice=reporter.line), Outbox(outbox)
    session = HostSession(table, store=store, outbox=mail, charts=charts, reporter=reporter)
    installation = Installation(session, database=database, outbox=outbox, charts=charts)
    live_graph.configure(
        charts / "chart.png" if charts else Path("quintara_live_graph.png"), window
    )
    rotaflux.attach(session)
    for name, module in HOST_MODULES.items():
        installation._replaced[name] = sys.modules.get(name)
        sys.modules[name] = module
    return installation
