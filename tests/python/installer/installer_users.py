"""Acting as an ordinary user under root, for the tests of refused access and of pages
that belong to someone else."""

import contextlib
import os

import pytest

NOBODY = 65534
NOGROUP = 65534

# Windows has no POSIX users, and no root who may act as another.
RUNNING_AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0

needs_root = pytest.mark.skipif(not RUNNING_AS_ROOT, reason="sets up files of other POSIX users")


@contextlib.contextmanager
def acting_as(uid, gid):
    """Runs the block with effective user `uid`, effective group `gid` and no
    supplementary groups (root's group 0 among them), as a login of that user would
    have. Needs root, whose credentials come back afterwards."""
    groups = os.getgroups()
    os.setgroups([])
    os.setegid(gid)
    os.seteuid(uid)
    try:
        yield
    finally:
        os.seteuid(0)
        os.setegid(0)
        os.setgroups(groups)
