"""The Windows wheels that the public CI's runner builds with cibuildwheel: one for each
CPython minor version from 3.9 on, all 64-bit, and none for a free-threaded interpreter,
which would enable the GIL again on loading the modules."""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


def test_one_windows_wheel_for_each_cpython_minor_version_from_3_9() -> None:
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "cibuildwheel",
            "--print-build-identifiers",
            "--platform",
            "windows",
        ],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=True,
    )
    identifiers = result.stdout.split()
    minors = []
    for identifier in identifiers:
        matched = re.fullmatch(r"cp3(\d+)-win_amd64", identifier)
        assert matched, identifier
        minors.append(int(matched.group(1)))
    assert minors[:5] == [9, 10, 11, 12, 13]
    assert minors == list(range(9, 9 + len(minors)))
