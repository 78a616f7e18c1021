"""The compiled odds module, loaded once, with a clear message when it is missing."""

from __future__ import annotations

import sys
from types import ModuleType


def load() -> ModuleType:
    """`quintara_cli._odds`, or exit status 1 with a hint when it was not built."""
    try:
        from quintara_cli import _odds
    except ImportError as error:
        print(
            f"quintara: the odds module is not installed ({error}); "
            "install the package with `pip install .`",
            file=sys.stderr,
        )
        raise SystemExit(1) from None
    return _odds
