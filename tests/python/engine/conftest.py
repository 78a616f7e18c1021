"""Puts the scripted fake host on sys.path, so `import Quintara` binds it."""

import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent / "fake_host"))

import Rotaflux  # noqa: E402  (the fake, from the path above)


@pytest.fixture
def host():
    """A fresh call log; the test sets `host.script` to answer the engine's calls."""
    Rotaflux.calls.clear()
    Rotaflux.script = None
    yield Rotaflux
    Rotaflux.script = None


@pytest.fixture
def quintara():
    import Quintara

    return Quintara
