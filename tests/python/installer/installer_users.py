"""Acting as an ordinary user under root, for the tests of refused access and of pages
that belong to someone else."""

import contextlib
import os

import pytest

NOBODY = 65534
NOGROUP = 65534

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="sets up files of other users")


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
