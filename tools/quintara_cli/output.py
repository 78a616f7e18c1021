"""How the analysis subcommands end: one JSON object, or the text and where its chart went."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any, Callable, Dict


def emit(args: argparse.Namespace, data: Dict[str, Any],
         print_text: Callable[[Dict[str, Any]], None], chart: str) -> int:
    if args.json:
        json.dump(data, sys.stdout, indent=2)
        print()
    else:
        print_text(data)
        if args.plot is not None:
            print(f"\n  {chart} drawn in {args.plot}")
    return 0
