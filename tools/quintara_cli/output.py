"""How the analysis subcommands end: one JSON object, or the text and where its chart went.

Every file a command writes is named under the JSON's `files` key, by what it holds
(`plot` here; `database`, `chart` and `report` for a live run, `histogram` for a batch),
with None for a file not written.
"""

from __future__ import annotations

import json
import sys
from typing import Any, Callable

from quintara_cli.options import Outputs


def files(**written: object | None) -> dict[str, str | None]:
    """The `files` entry of the JSON output: each file as its path, or None."""
    return {what: None if path is None else str(path) for what, path in written.items()}


def emit(
    outputs: Outputs,
    data: dict[str, Any],
    print_text: Callable[[dict[str, Any]], None],
    chart: str,
) -> int:
    data["files"] = files(plot=outputs.plot)
    if outputs.json:
        json.dump(data, sys.stdout, indent=2)
        print()
    else:
        print_text(data)
        if outputs.plot is not None:
            print(f"\n  {chart} drawn in {outputs.plot}")
    return 0
