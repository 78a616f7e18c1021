"""Starting `db_lock_holder.py` and waiting until its lock is taken."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

HOLDER = Path(__file__).with_name("db_lock_holder.py")


def hold_lock(database: str | Path, kind: str, seconds: float) -> subprocess.Popen:
    """A second process holding `kind` of lock on `database` for `seconds` (or until its
    stdin is closed); returns once the lock is held."""
    holder = subprocess.Popen(
        [sys.executable, str(HOLDER), str(database), kind, str(seconds)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )
    assert holder.stdout is not None
    line = holder.stdout.readline()
    if line.strip() != "locked":
        holder.kill()
        raise RuntimeError(f"the lock holder did not take its lock: {line!r}")
    return holder


def release(holder: subprocess.Popen) -> None:
    """Lets go of the lock, if it is still held, and waits for the holder to end."""
    assert holder.stdin is not None and holder.stdout is not None
    holder.stdin.close()
    holder.wait(timeout=30)
    holder.stdout.close()
