"""A simulated roulette table that stands in for the host application.

`install(table, out_dir)` registers the stand-in as the host's modules `Rotaflux` and
`Live_Graph`, so that a following `import Quintara` binds it; `Installation.play` then
plays one live run of the engine at the simulated table and hands back the host's
journal of it:

    clock = TableClock(speed=100)
    table = Table(clock, TableLayout(la_partage=True), wheel=Wheel(seed=7))
    with install(table, "out") as installation:
        import Quintara
        journal = installation.play(Quintara, RunRequest(1, 100, 10, 50))
"""

import importlib.metadata

from .chips import ChipSet
from .clock import TableClock
from .installation import Installation, install
from .journal import STOP_REASONS, STOP_TEXTS, BookedSpin, RunJournal, RunRequest
from .records import RecordsError, RunStore, StoredRun
from .reporter import RunReporter
from .table import StakeRefused, Table, TableError, TableLayout
from .wheel import BLACK, RED, Wheel, colour_of

try:
    __version__ = importlib.metadata.version("quintara")
except importlib.metadata.PackageNotFoundError:  # imported from a source tree
    __version__ = "unknown"

__all__ = [
    "BLACK",
    "RED",
    "STOP_REASONS",
    "STOP_TEXTS",
    "BookedSpin",
    "ChipSet",
    "Installation",
    "RecordsError",
    "RunJournal",
    "RunReporter",
    "RunRequest",
    "RunStore",
    "StakeRefused",
    "StoredRun",
    "Table",
    "TableClock",
    "TableError",
    "TableLayout",
    "Wheel",
    "colour_of",
    "install",
]
