"""Folders that refuse part of what an edit does: one that takes no new file (the page is
written in place without a kept copy, and the load says so), one that is append-only
(nothing in it can be removed or renamed over), and leftovers of root's edit of another
user's page. Each message names the file and the system's cause."""

import array
import contextlib
import os
import re

import pytest

from installer_host_page import host_copy, load
from installer_users import NOBODY, NOGROUP, needs_root

# On Windows, which has neither, the whole module is skipped.
fcntl = pytest.importorskip("fcntl", reason="sets inode flags and folder modes, which are POSIX's")

FS_IOC_GETFLAGS = 0x80086601
FS_IOC_SETFLAGS = 0x40086602
FS_APPEND_FL = 0x20
FS_IMMUTABLE_FL = 0x10


@contextlib.contextmanager
def folder_flag(folder, flag):
    """`folder` with an inode flag set (root, on a file system that has them)."""

    def change(add):
        descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            flags = array.array("i", [0])
            fcntl.ioctl(descriptor, FS_IOC_GETFLAGS, flags, True)
            flags[0] = flags[0] | flag if add else flags[0] & ~flag
            fcntl.ioctl(descriptor, FS_IOC_SETFLAGS, flags, True)
        finally:
            os.close(descriptor)

    try:
        change(True)
    except OSError as error:
        pytest.skip(f"the file system takes no inode flags: {error}")
    try:
        yield
    finally:
        change(False)


@pytest.fixture
def module_folder(library_path):
    return os.path.dirname(library_path)


@needs_root
def test_a_folder_that_takes_no_new_file_gets_the_pages_in_place_and_says_so(
    tmp_path, module_folder
):
    host = host_copy(tmp_path / "host")
    with folder_flag(host, FS_IMMUTABLE_FL):
        result = load(module_folder, meipass=host)
    lines = result["output"].splitlines()
    assert len(lines) == 3, lines
    # No journal of the load either, which the first line says.
    assert lines[0].startswith(
        f"Writing '{host / 'index.html'}' and '{host / 'scripts.js'}' without a journal of the load"
    ), lines[0]
    assert "its folder takes no new file" in lines[0] and "Operation not permitted" in lines[0]
    for line, page in zip(lines[1:], ("index.html", "scripts.js")):
        assert line.startswith(f"Writing '{host / page}' in place without a copy of its old text")
        assert "its folder takes no new file (Operation not permitted)" in line
    assert "toggleQuintaraOptions();" in (host / "scripts.js").read_text()
    assert sorted(os.listdir(host)) == ["index.html", "scripts.js"]


@needs_root
def test_an_append_only_folder_is_named_as_the_cause(tmp_path, module_folder):
    host = host_copy(tmp_path / "host")
    with folder_flag(host, FS_APPEND_FL):
        first = load(module_folder, meipass=host)["output"]
        second = load(module_folder, meipass=host)["output"]
        left = sorted(os.listdir(host))
    # The first load writes both pages in place, and says what it could not remove: each
    # page's temporary file and kept copy, and the load's journal.
    assert "toggleQuintaraOptions();" in (host / "scripts.js").read_text()
    cannot = re.findall(r"Could not remove '(.*?)'.*: Operation not permitted", first)
    assert len(cannot) == 5, first
    assert cannot[-1] == str(host / ".quintara-load"), first
    assert "An error occurred" not in first
    # The next finds the copies and the journal it cannot remove, and names the real cause.
    assert re.search(
        r"An error occurred: \[Errno 1\] Operation not permitted: '.*\.quintara-(old-\d+|load)'",
        second,
    ), second
    assert "File exists" not in second
    assert {name for name in left if name.startswith(".quintara-")}, left


@needs_root
def test_root_removes_the_leftover_of_its_edit_of_another_users_page(tmp_path, installer, capsys):
    folder = tmp_path / "pages"
    folder.mkdir()
    page = folder / "index.html"
    page.write_text("T\nX\n")
    os.chown(page, NOBODY, NOGROUP)
    # What a killed edit by root leaves: its temporary file, given the page's owner.
    dead = folder / ".quintara-dead0001"
    dead.write_text("a killed edit's text")
    os.chown(dead, NOBODY, NOGROUP)
    installer.add_code_after_line(str(page), "\nC\n", "T")
    assert capsys.readouterr().out == (
        f"Removed '{dead}', left behind by an edit that did not finish\n"
    )
    assert sorted(os.listdir(folder)) == ["index.html"]
    assert page.read_text() == "T\nC\nX\n"
