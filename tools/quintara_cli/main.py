"""Entry point of the `quintara` command.

Each subcommand lives in a module of its own, `NAME_cmd.py`, and adds itself to the
parser through `register(subparsers)`, setting a `handler(args, parser)` that turns the
namespace into the command's typed value at once and returns the exit status. Adding a
subcommand is adding its module name to `SUBCOMMANDS`.
"""

from __future__ import annotations

import argparse
import importlib
import importlib.metadata
import os
import sys
from collections.abc import Sequence

SUBCOMMANDS = (
    "play_cmd",
    "odds_cmd",
    "best_unit_cmd",
    "map_cmd",
    "compare_cmd",
    "table_cmd",
    "serve_cmd",
)


def version() -> str:
    """The installed package's version."""
    try:
        return importlib.metadata.version("quintara")
    except importlib.metadata.PackageNotFoundError:
        return "unknown (not installed)"


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="quintara", description="The Quintara staking plan for single-zero roulette."
    )
    parser.add_argument("--version", action="version", version=f"quintara {version()}")
    subparsers = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for name in SUBCOMMANDS:
        importlib.import_module(f"quintara_cli.{name}").register(subparsers)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    parser = build_parser()
    args, extra = parser.parse_known_args(argv)
    if extra:
        # Said by the subcommand, whose usage is the one that helps.
        args.command_parser.error(f"unrecognized arguments: {' '.join(extra)}")
    try:
        return int(args.handler(args, args.command_parser))
    except KeyboardInterrupt:
        print(f"\nquintara {args.command}: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader of the output has gone (`quintara odds | head`); what is still
        # buffered goes nowhere, so that the interpreter's own flush at exit stays quiet.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    raise SystemExit(main())
