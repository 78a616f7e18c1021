"""Smaller faults of the installer's file handling: a symbolic link whose target lies
deeper than a path can be long, memory on pages of many lines, running out of memory,
and a host that closed its sys.stdout."""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from installer_host_page import HOST_PAGE, host_copy

linux_only = pytest.mark.skipif(
    sys.platform != "linux", reason="measures and limits memory through Linux's /proc and rlimits"
)


@pytest.mark.skipif(
    not hasattr(os, "pathconf"),
    reason="PATH_MAX and symbolic links are POSIX's; the C++ suite reaches a Windows page "
    "beyond MAX_PATH",
)
def test_a_link_into_a_folder_deeper_than_path_max_stays_a_link(installer):
    """The page is a link in a folder whose absolute path is longer than PATH_MAX, so
    the resolved path of its target cannot be written down; the link must be written
    through all the same, never replaced by a plain file."""
    top = tempfile.mkdtemp(prefix="quintara-deep-")
    start = os.getcwd()
    try:
        os.chdir(top)
        while len(os.getcwd()) <= os.pathconf("/", "PC_PATH_MAX"):
            os.mkdir("d" * 250)
            os.chdir("d" * 250)
        Path("real.html").write_text("T\nX\n")
        os.symlink("real.html", "index.html")
        os.mkdir("sub")
        os.symlink("../index.html", "sub/chained.html")
        installer.add_code_after_line("sub/chained.html", "\nC\n", "T")
        assert os.path.islink("index.html") and os.path.islink("sub/chained.html")
        assert Path("real.html").read_text() == "T\nC\nX\n"
        assert sorted(os.listdir(".")) == ["index.html", "real.html", "sub"]
    finally:
        os.chdir(start)
        shutil.rmtree(top)


MEASURE = r"""
import contextlib, io, os, sys
sys._MEIPASS = sys.argv[2]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as installer
with open("/proc/self/statm") as statm:
    before = int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def peak_resident_bytes():
    # VmHWM starts afresh at exec; ru_maxrss would carry the parent's peak over.
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmHWM:"))
    return int(line.split()[1]) * 1024
getattr(installer, sys.argv[3])(sys.argv[1], *sys.argv[4:])
print(peak_resident_bytes() - before)
"""


@pytest.mark.parametrize(
    "operation",
    [("add_code_after_line", "\nC\n", "ANCHOR"), ("delete_blocks_from_js_file", "ANCHOR")],
    ids=lambda operation: operation[0],
)
@linux_only
def test_memory_per_line_stays_small(library_path, tmp_path, operation):
    """A page of a million 7-byte lines: one buffer of text, one offset per line and the
    new content come to about 22 bytes per line; a list of line objects took 56 and
    more."""
    lines = 1_000_000
    page = tmp_path / "scripts.js"
    page.write_text("x = 1;\n" * (lines // 2) + "ANCHOR\n" + "x = 1;\n" * (lines // 2 - 1))
    empty = tmp_path / "empty"
    empty.mkdir()
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    result = subprocess.run(
        [sys.executable, "-c", MEASURE, str(page), str(empty), *operation],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
        check=True,
    )
    assert int(result.stdout) / lines < 32


OUT_OF_MEMORY = r"""
import contextlib, io, resource, sys
sys._MEIPASS = sys.argv[2]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as installer
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + 256 * 2**20, resource.RLIM_INFINITY))
installer.add_code_after_line(sys.argv[1], "C", "T")
"""


@linux_only
def test_running_out_of_memory_says_memory_error(library_path, tmp_path):
    page = tmp_path / "index.html"
    with open(page, "wb") as file:
        file.truncate(2**31)  # a sparse page far larger than the memory left
    empty = tmp_path / "empty"
    empty.mkdir()
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    result = subprocess.run(
        [sys.executable, "-c", OUT_OF_MEMORY, str(page), str(empty)],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert (result.returncode, result.stdout) == (0, "An error occurred: MemoryError\n")
    assert page.stat().st_size == 2**31


CLOSED_STDOUT = r"""
import sys
sys._MEIPASS = sys.argv[1]
sys.stdout.close()
import Add_strategy_Quintara
sys.stderr.write("loaded\n")
"""


def test_a_closed_stdout_does_not_fail_the_load(library_path, tmp_path):
    """The notice of a leftover removed cannot be printed; the load goes on."""
    host = host_copy(tmp_path / "host")
    (host / ".quintara-dead0001").write_text("a killed edit's temporary file")
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    result = subprocess.run(
        [sys.executable, "-c", CLOSED_STDOUT, str(host)],
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr.endswith("loaded\n")
    # The message that could not be printed is reported as an unraisable error.
    assert "I/O operation on closed file" in result.stderr
    assert (host / "scripts.js").read_text() != (HOST_PAGE / "scripts.js").read_text()
    assert (host / "index.html").read_text() != (HOST_PAGE / "index.html").read_text()
    assert sorted(os.listdir(host)) == ["index.html", "scripts.js"]
