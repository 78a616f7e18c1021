"""The built modules, imported as a host imports them: the engine binding the scripted
fake host, the installer loaded with an empty sys._MEIPASS so that its load edits
nothing of ours."""

import contextlib
import importlib
import io
import pathlib
import sys
from types import ModuleType

import pytest

FAKE_HOST = pathlib.Path(__file__).resolve().parents[1] / "engine" / "fake_host"


@pytest.fixture(scope="session")
def engine() -> ModuleType:
    if "Quintara" not in sys.modules:
        sys.path.insert(0, str(FAKE_HOST))
    return importlib.import_module("Quintara")


@pytest.fixture(scope="session")
def installer(tmp_path_factory: pytest.TempPathFactory) -> ModuleType:
    if "Add_strategy_Quintara" in sys.modules:
        return sys.modules["Add_strategy_Quintara"]
    # The host runtime's (PyInstaller's) own attribute, unknown to the stubs of sys.
    sys._MEIPASS = str(tmp_path_factory.mktemp("empty_meipass"))  # type: ignore[attr-defined]
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            return importlib.import_module("Add_strategy_Quintara")
    finally:
        del sys._MEIPASS  # type: ignore[attr-defined]
