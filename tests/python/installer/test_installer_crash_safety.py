"""An edit killed with SIGKILL at any moment. A page written in place (it has a second
hard link) is found old or new by the next operation on it (the next load, for the
host's page), never mixed, and keeps its links, owner and mode; a temporary file that a
killed edit leaves beside the page is removed, and named, by the next edit there, while
the temporary file of an edit that is still running is left alone.

Each case runs the edit in a child process, watches the page's folder through inotify
and kills the child at a point of the write that the watch gives, in a loop over delays
that spread the kills across the whole write."""

import contextlib
import os
import re
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

import installer_payloads as payloads
from inotify_watch import IN_CREATE, IN_MODIFY, INOTIFY, Watch
from installer_host_page import host_copy, load

PAGE_LINES = 200_000
KILLS = 16

# The kills land at inotify events; on Windows the C++ suite kills an edit at each of its
# file calls instead.
needs_inotify = pytest.mark.skipif(
    not INOTIFY, reason="acts at inotify events, which only Linux has"
)

# Loads the module without touching any page, says "ready", and edits the page once
# told to go.
EDITOR = r"""
import contextlib, io, sys
sys._MEIPASS = sys.argv[2]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as installer
print("ready", flush=True)
sys.stdin.readline()
installer.add_code_after_line(sys.argv[1], "\n" + "C" * int(sys.argv[3]) + "\n", "T")
"""


def numbered_page():
    return "".join(f"line {i}\n" for i in range(PAGE_LINES)).replace("line 7\n", "T\n", 1)


def host_page(tmp_path):
    """The host's folder, apart from the editor's own, and the page's path in it."""
    folder = tmp_path / "host"
    folder.mkdir()
    return folder, folder / "index.html"


def with_code(text, code_size):
    return text.replace("T\n", "T\n" + "C" * code_size + "\n", 1)


@contextlib.contextmanager
def editor(library_path, tmp_path, page, code_size):
    """A child process ready to edit `page`; the edit starts with go()."""
    empty = tmp_path / "empty"
    empty.mkdir(exist_ok=True)
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    with subprocess.Popen(
        [sys.executable, "-c", EDITOR, str(page), str(empty), str(code_size)],
        env=env,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    ) as process:
        assert process.stdout is not None and process.stdin is not None
        assert process.stdout.readline() == "ready\n"

        def go():
            assert process.stdin is not None
            process.stdin.write("go\n")
            process.stdin.flush()

        try:
            yield process, go
        finally:
            if process.poll() is None:
                process.kill()


def kill_after(process, delay):
    time.sleep(delay)
    process.send_signal(signal.SIGKILL)
    process.wait(timeout=30)


def delays(count, step):
    return [i * step for i in range(count)]


@needs_inotify
def test_a_page_written_in_place_is_old_or_new_after_a_kill(
    installer, library_path, tmp_path, capsys
):
    folder, page = host_page(tmp_path)
    alias = folder / "alias.html"
    old = numbered_page()
    code_size = 10_000_000
    new = with_code(old, code_size)
    outcomes = []
    for delay in delays(KILLS, 0.0003):
        with contextlib.suppress(FileNotFoundError):
            alias.unlink()
        page.write_text(old)
        os.chmod(page, 0o640)
        os.link(page, alias)
        before = os.stat(page)
        with (
            editor(library_path, tmp_path, page, code_size) as (process, go),
            Watch(page, IN_MODIFY) as watch,
        ):
            go()
            watch.next_event()
            kill_after(process, delay)
        # The next operation on the page finds it old or new before it does anything else.
        installer.add_code_after_line(str(page), "X", "no such anchor")
        out = capsys.readouterr().out
        assert out.endswith("Target line 'no such anchor' not found in file. Code not added.\n")
        text = page.read_text()
        outcomes.append("old" if text == old else "new" if text == new else "mixed")
        after = os.stat(page)
        assert (
            after.st_ino,
            after.st_nlink,
            stat.S_IMODE(after.st_mode),
            after.st_uid,
            after.st_gid,
        ) == (before.st_ino, 2, 0o640, before.st_uid, before.st_gid)
        assert os.stat(alias).st_ino == before.st_ino
        assert sorted(os.listdir(folder)) == ["alias.html", "index.html"]
        restored = re.findall(r"Restored '(.*)' from the copy of its old text in '(.*)'", out)
        assert [shown for shown, _ in restored] in ([], [str(page)])
        if restored:
            outcomes[-1] = "restored"
    assert "mixed" not in outcomes, f"{outcomes.count('mixed')} of {KILLS} mixed: {outcomes}"
    # Some kills must have cut a write short, or the loop tested nothing.
    assert "restored" in outcomes, outcomes


def after_anchor(text, anchor, code):
    """`text` as add_code_after_line leaves it: `code` in place of the first anchor line's
    line feed."""
    lines = text.splitlines(keepends=True)
    at = next(i for i, line in enumerate(lines) if anchor in line)
    return "".join([*lines[:at], lines[at].rstrip("\n"), code, *lines[at + 1 :]])


@needs_inotify
def test_the_next_load_restores_a_host_page_cut_off_mid_write(library_path, tmp_path):
    host = host_copy(tmp_path / "host")
    page = host / "index.html"
    alias = host / "alias.html"
    old = page.read_text() + "<!-- the host's own notes -->\n" * PAGE_LINES
    code_size = 10_000_000
    new = after_anchor(old, "T", "\n" + "C" * code_size + "\n")
    # Kills edits at their first write until one leaves the page cut off.
    for _attempt in range(KILLS):
        with contextlib.suppress(FileNotFoundError):
            alias.unlink()
        page.write_text(old)
        os.link(page, alias)
        with (
            editor(library_path, tmp_path, page, code_size) as (process, go),
            Watch(page, IN_MODIFY) as watch,
        ):
            go()
            watch.next_event()
            kill_after(process, 0)
        if page.read_text() not in (old, new):
            break
    else:
        pytest.fail("no kill cut the write short")
    inode = page.stat().st_ino
    result = load(Path(library_path).parent, meipass=host)
    assert re.fullmatch(
        rf"Restored '{re.escape(str(page))}' from the copy of its old text in '.*'\n",
        result["output"],
    ), result["output"]
    assert page.read_text() == after_anchor(old, payloads.OPTION_ANCHOR, payloads.CODE1)
    assert page.stat().st_ino == alias.stat().st_ino == inode
    assert sorted(os.listdir(host)) == ["alias.html", "index.html", "scripts.js"]


TEMPORARY = re.compile(r"\.quintara-[A-Za-z0-9]{8}")


def temporary_created(watch):
    """Waits until a temporary file appears in the watched folder; answers its name."""
    while not TEMPORARY.fullmatch(name := watch.next_event()[1]):
        pass
    return name


@needs_inotify
def test_temporary_files_of_killed_edits_are_removed_by_the_next_edit(
    installer, library_path, tmp_path, capsys
):
    folder, page = host_page(tmp_path)
    old = numbered_page()
    code_size = 20_000_000
    for delay in delays(4, 0.002):
        page.write_text(old)
        with (
            editor(library_path, tmp_path, page, code_size) as (process, go),
            Watch(folder, IN_CREATE) as watch,
        ):
            go()
            temporary_created(watch)
            kill_after(process, delay)
    left = {name for name in os.listdir(folder) if TEMPORARY.fullmatch(name)}
    assert left, "no kill landed while a temporary file was written"
    page.write_text(old)
    installer.add_code_after_line(str(page), "\nC\n", "T")
    removed = re.findall(
        r"Removed '(.*)', left behind by an edit that did not finish\n", capsys.readouterr().out
    )
    assert sorted(removed) == sorted(str(folder / name) for name in left)
    assert os.listdir(folder) == ["index.html"]
    assert page.read_text() == with_code(old, 1)


# Edits the page at once; under the fault library, which stops it at a chosen call.
EDIT_NOW = r"""
import contextlib, io, sys
sys._MEIPASS = sys.argv[2]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as installer
installer.add_code_after_line(sys.argv[1], "\n" + "C" * int(sys.argv[3]) + "\n", "T")
"""


def edit_under_faults(library_path, fault_library, tmp_path, page, **faults):
    """Starts an edit of `page` with the fault library on the page's folder."""
    empty = tmp_path / "empty"
    empty.mkdir(exist_ok=True)
    env = dict(
        os.environ,
        PYTHONPATH=str(Path(library_path).parent),
        LD_PRELOAD=str(fault_library),
        QUINTARA_FAULTS_DIR=str(page.parent),
        **{f"QUINTARA_FAULTS_{key.upper()}": str(value) for key, value in faults.items()},
    )
    return subprocess.Popen(
        [sys.executable, "-c", EDIT_NOW, str(page), str(empty), "1000"],
        env=env,
        stdout=subprocess.PIPE,
        text=True,
    )


@needs_inotify
def test_the_temporary_file_of_a_running_edit_is_left_alone(
    installer, library_path, fault_library, tmp_path, capsys
):
    folder, page = host_page(tmp_path)
    old = numbered_page()
    page.write_text(old)
    log = tmp_path / "calls.log"
    counting = edit_under_faults(library_path, fault_library, tmp_path, page, log=log)
    assert counting.communicate(timeout=60)[0] == ""
    # The edit is stopped at its first write into its temporary file.
    at = next(
        int(number)
        for number, call, _, path in (line.split(" ", 3) for line in log.read_text().splitlines())
        if call == "write" and TEMPORARY.fullmatch(Path(path).name)
    )
    page.write_text(old)
    process = edit_under_faults(library_path, fault_library, tmp_path, page, at=at, mode="stop")
    try:
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status)
        running = next(entry for entry in os.listdir(folder) if TEMPORARY.fullmatch(entry))
        # The stopped edit is alive: its file stays while another edit runs.
        installer.add_code_after_line(str(page), "\nC\n", "T")
        assert capsys.readouterr().out == ""
        assert (folder / running).exists()
    finally:
        process.send_signal(signal.SIGCONT)
    out, _ = process.communicate(timeout=60)
    # Its own edit then finds the page changed, and leaves the other edit in place.
    assert out == (
        f"An error occurred: '{page}' changed while it was being edited: it is "
        "left as the other process made it, without this edit\n"
    )
    assert os.listdir(folder) == ["index.html"]
    assert page.read_text() == with_code(old, 1)


@pytest.mark.parametrize("links", [1, 2], ids=["by_rename", "in_place"])
def test_an_edit_that_is_not_killed_leaves_nothing_beside_the_page(
    installer, tmp_path, capsys, links
):
    page = tmp_path / "index.html"
    page.write_text("T\nX\n")
    if links == 2:
        os.link(page, tmp_path / "alias.html")
    installer.add_code_after_line(str(page), "\nC\n", "T")
    assert capsys.readouterr().out == ""
    assert page.read_text() == "T\nC\nX\n"
    assert len(os.listdir(tmp_path)) == links
