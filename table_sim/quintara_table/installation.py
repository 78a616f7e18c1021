"""Making the stand-in the host that the engine binds."""

from __future__ import annotations

import sys
from dataclasses import dataclass, field
from pathlib import Path
from types import ModuleType
from typing import Dict, Optional

from . import live_graph, rotaflux
from .outbox import Outbox
from .records import RunStore
from .session import HostSession
from .table import Table

HOST_MODULES = {"Rotaflux": rotaflux, "Live_Graph": live_graph}


@dataclass
class Installation:
    """The installed stand-in: its session, where it writes, and what it replaced.

    The engine binds `Rotaflux` and `Live_Graph` once, when it is first imported, and
    keeps those module objects; the modules act on whichever session is attached, so a
    later installation in the same process serves the same engine.
    """

    session: HostSession
    database: Path
    outbox: Path
    chart: Path
    _replaced: Dict[str, Optional[ModuleType]] = field(default_factory=dict)

    def uninstall(self) -> None:
        for name, module in self._replaced.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module
        self._replaced = {}
        rotaflux.detach()

    def __enter__(self) -> "Installation":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.uninstall()


def install(table: Table, out_dir, *, window: Optional[bool] = None) -> Installation:
    """Registers the stand-in as sys.modules['Rotaflux'] and sys.modules['Live_Graph'],
    playing at `table` and writing the database, the outbox and the chart into
    `out_dir`; `window` forces the graph's window on or off (None: when a display
    exists)."""
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    installation = Installation(
        session=HostSession(table, RunStore(out / "quintara.sqlite"), Outbox(out / "outbox")),
        database=out / "quintara.sqlite",
        outbox=out / "outbox",
        chart=out / "live_graph.png",
    )
    live_graph.configure(installation.chart, window)
    rotaflux.attach(installation.session)
    for name, module in HOST_MODULES.items():
        installation._replaced[name] = sys.modules.get(name)
        sys.modules[name] = module
    return installation
