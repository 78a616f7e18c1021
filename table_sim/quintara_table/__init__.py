"""A simulated roulette table that stands in for the host application.

`install(table, out_dir)` registers the stand-in as the host's modules `Rotaflux` and
`Live_Graph`, so that a following `import Quintara` binds it and a live run plays at the
simulated table:

    clock = TableClock(speed=100)
    table = Table(clock, TableLayout(la_partage=True), wheel=Wheel(seed=7), balance=100)
    with install(table, "out"), clock.patched_time():
        import Quintara
        Quintara.Quintara_Strategy(...)
"""

from .chips import ChipSet
from .clock import TableClock
from .installation import Installation, install
from .records import RunStore, StoredRun
from .table import Table, TableError, TableLayout
from .wheel import BLACK, RED, Wheel, colour_of

__version__ = "1.0.0"

__all__ = [
    "BLACK",
    "RED",
    "ChipSet",
    "Installation",
    "RunStore",
    "StoredRun",
    "Table",
    "TableClock",
    "TableError",
    "TableLayout",
    "Wheel",
    "colour_of",
    "install",
]
