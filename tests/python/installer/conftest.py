"""Shared fixtures of the installer tests: the module, imported once with an empty
sys._MEIPASS so that its load edits nothing of ours, the built library's path, and
a folder to work in as an ordinary user."""

import contextlib
import importlib
import importlib.util
import io
import os
import pathlib
import shutil
import sys
import tempfile

import pytest

from installer_users import NOBODY, NOGROUP, RUNNING_AS_ROOT, acting_as

MODULE = "Add_strategy_Quintara"


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    if MODULE in sys.modules:
        return sys.modules[MODULE]
    empty = tmp_path_factory.mktemp("empty_meipass")
    # The host runtime's (PyInstaller's) own attribute, unknown to the stubs of sys.
    sys._MEIPASS = str(empty)  # type: ignore[attr-defined]
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            return importlib.import_module(MODULE)
    finally:
        del sys._MEIPASS  # type: ignore[attr-defined]


@pytest.fixture(scope="session")
def library_path():
    """The built library file, found through the normal import path."""
    found = importlib.util.find_spec(MODULE)
    assert found is not None and found.origin, f"{MODULE} is not importable"
    return found.origin


@pytest.fixture
def unprivileged_folder(tmp_path):
    """A folder the test works in as an ordinary user: root may read and write any file,
    so under root the test's effective user becomes `nobody` until it ends, in a folder
    of nobody's own outside pytest's private temporary tree."""
    if not RUNNING_AS_ROOT:
        yield tmp_path
        return
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quintara-user-"))
    os.chown(folder, NOBODY, NOGROUP)
    try:
        with acting_as(NOBODY, NOGROUP):
            yield folder
    finally:
        shutil.rmtree(folder)
