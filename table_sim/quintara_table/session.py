"""What the stand-in host works with while it is installed."""

from __future__ import annotations

from dataclasses import dataclass

from .outbox import Outbox
from .records import RunStore
from .table import Table

DEFAULT_MESSAGE = "The table is quiet for now; the run starts when it fills up."


@dataclass
class HostSession:
    """The one table the stand-in host plays at, with its records and its outbox."""

    table: Table
    store: RunStore
    outbox: Outbox
    message: str = DEFAULT_MESSAGE
    version: str = "quintara-table 1.0"
