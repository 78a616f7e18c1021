"""Runs `quintara ARGS...` in this process with the web server's records waiting SECONDS
for another program's lock, so that a test sees the wait run out without waiting half a
minute.

    python serve_probe.py SECONDS -- ARGS...
"""

from __future__ import annotations

import functools
import sys

from quintara_cli.main import main
from quintara_table.web import server


def main_waiting(seconds: float, args: list[str]) -> int:
    # The command builds its server's settings by this name; the probe sets the wait
    # there for the rest of its own process.
    server.ServerSettings = functools.partial(  # type: ignore[misc, assignment]
        server.ServerSettings, lock_timeout=seconds
    )
    return main(args)


if __name__ == "__main__":
    separator = sys.argv.index("--")
    raise SystemExit(main_waiting(float(sys.argv[1]), sys.argv[separator + 1 :]))
