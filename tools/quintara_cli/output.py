"""How the analysis subcommands end: one JSON object, or the text and where its chart went.

Every file a command writes is named under the JSON's `files` key, by what it holds
(`plot` here; `database`, `chart` and `report` for a live run, `histogram` for a batch),
with None for a file not written.
"""

from __future__ import annotations

import argparse
import json
import sys
from pathlib import Path
from typing import Any, Callable, Protocol, TypeVar

from quintara_cli import options, plots


def files(**written: object | None) -> dict[str, str | None]:
    """The `files` entry of the JSON output: each file as its path, or None."""
    return {what: None if path is None else str(path) for what, path in written.items()}


class Asked(Protocol):
    """What an analysis is asked, as far as its outputs go."""

    @property
    def outputs(self) -> options.Outputs: ...


AskedT = TypeVar("AskedT", bound=Asked)
Handler = Callable[[argparse.Namespace, argparse.ArgumentParser], int]


def analysis(
    parse: Callable[[argparse.Namespace, argparse.ArgumentParser], AskedT],
    report: Callable[[AskedT], dict[str, Any]],
    draw: Callable[[AskedT, Path, dict[str, Any]], None],
    print_text: Callable[[dict[str, Any]], None],
    chart: str,
) -> Handler:
    """The handler of an analysis subcommand: `parse` the arguments into what is asked,
    refuse a chart that cannot be written before any work, compute the `report`, `draw`
    its chart into the file asked for, and end with the JSON or the text."""

    def run(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
        asked = parse(args, parser)
        plot = asked.outputs.plot
        try:
            plots.check_target(plot)
            data = report(asked)
            if plot is not None:
                draw(asked, plot, data)
        except plots.ChartError as error:
            parser.error(f"argument --plot: {error}")
        return emit(asked.outputs, data, print_text, chart)

    return run


def emit(
    outputs: options.Outputs,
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
