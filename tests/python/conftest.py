"""Fixtures shared by every test folder: the fault-injection library of the build."""

import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_LIBRARY = ROOT / "build" / "faults" / "tests" / "faults" / "libquintara_faults.so"


@pytest.fixture(scope="session")
def fault_library():
    """The LD_PRELOAD library that `make faults-lib` builds (QUINTARA_FAULT_LIBRARY names
    another build of it)."""
    library = Path(os.environ.get("QUINTARA_FAULT_LIBRARY", DEFAULT_LIBRARY))
    if not library.is_file():
        pytest.fail(f"no fault-injection library at {library}: build it with `make faults-lib`")
    return library.resolve()
