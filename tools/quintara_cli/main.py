"""Entry point of the `quintara` command.

Each subcommand lives in its own module of this package and adds itself to the parser
through `register(subparsers)`, setting a `handler(args, parser)` that returns the exit
status. Adding a subcommand is adding its module name to `SUBCOMMANDS`.
"""

from __future__ import annotations

import argparse
import importlib
import importlib.metadata
from typing import Optional, Sequence

SUBCOMMANDS = ("play", "odds", "best_unit", "table_cmd")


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


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    return int(args.handler(args, args.command_parser))


if __name__ == "__main__":
    raise SystemExit(main())
