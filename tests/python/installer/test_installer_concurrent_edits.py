"""Another process changes the page while the installer edits it. A second process
watches the page through inotify and acts the moment the installer first reads it, so
the window between the read and the rewrite is hit every time. The rewrite must land in
the very file that was read, or not at all: a page swapped for a symbolic link never
passes the page's text to the link's target, and a line appended meanwhile is never
dropped; the message says that the page changed and names it."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from inotify_watch import INOTIFY

# On Windows, where no inotify tells the moment of the read, the C++ suite changes the
# page between the read and the replacement through its file layer instead.
pytestmark = pytest.mark.skipif(not INOTIFY, reason="acts at inotify events, which only Linux has")

PAGE_LINES = 200_000  # some 2.4 MB: a read, a decode and a split that take a while

# Watches the page, says "ready", and at the installer's first read runs the action.
INTERFERER = r"""
import os, sys
from inotify_watch import IN_ACCESS, IN_CLOSE_NOWRITE, Watch
page, action = sys.argv[1], sys.argv[2]
with Watch(page, IN_ACCESS | IN_CLOSE_NOWRITE) as watch:
    print("ready", flush=True)
    watch.next_event()
    if action == "swap":
        os.rename(page, page + ".moved")
        os.symlink(sys.argv[3], page)
    else:
        with open(page, "a") as file:
            file.write("appended by another process\n")
print("done", flush=True)
"""


def numbered_page(path):
    text = "".join(f"line {i}\n" for i in range(PAGE_LINES)).replace("line 7\n", "T\n")
    path.write_text(text)
    return text


def interfere(page, action, *extra):
    """Starts the second process and waits until its watch is in place."""
    env = dict(os.environ, PYTHONPATH=str(Path(__file__).parent))
    process = subprocess.Popen(
        [sys.executable, "-c", INTERFERER, str(page), action, *extra],
        env=env,
        stdout=subprocess.PIPE,
        text=True,
    )
    assert process.stdout is not None
    assert process.stdout.readline() == "ready\n"
    return process


def finished(process):
    out, _ = process.communicate(timeout=30)
    assert (process.returncode, out) == (0, "done\n")


def changed_message(page):
    return (
        f"An error occurred: '{page}' changed while it was being edited: it is left as "
        "the other process made it, without this edit\n"
    )


@pytest.mark.parametrize("links", [1, 2], ids=["by_rename", "in_place"])
def test_a_page_swapped_for_a_link_leaves_the_links_target_alone(
    installer, tmp_path, capsys, links
):
    page = tmp_path / "index.html"
    original = numbered_page(page)
    if links == 2:
        os.link(page, tmp_path / "alias.html")
    other = tmp_path / "private.txt"
    other.write_text("another file of the same user\n")
    with interfere(page, "swap", str(other)) as process:
        installer.add_code_after_line(str(page), "\nC\n", "T")
        finished(process)
    assert other.read_text() == "another file of the same user\n"
    assert Path(f"{page}.moved").read_text() == original
    assert page.is_symlink()
    assert capsys.readouterr().out == changed_message(page)


@pytest.mark.parametrize("links", [1, 2], ids=["by_rename", "in_place"])
def test_a_line_appended_meanwhile_is_kept(installer, tmp_path, capsys, links):
    page = tmp_path / "scripts.js"
    original = numbered_page(page)
    if links == 2:
        os.link(page, tmp_path / "alias.js")
    with interfere(page, "append") as process:
        installer.add_code_after_line(str(page), "\nC\n", "T")
        finished(process)
    assert page.read_text() == original + "appended by another process\n"
    assert capsys.readouterr().out == changed_message(page)
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["scripts.js"] + (["alias.js"] if links == 2 else [])
    )


def test_a_removal_on_a_changed_page_raises_and_names_it(installer, tmp_path):
    page = tmp_path / "scripts.js"
    original = numbered_page(page)
    with interfere(page, "append") as process:
        with pytest.raises(OSError, match="changed while it was being edited") as raised:
            installer.delete_blocks_from_js_file(str(page), ["line 9"])
        finished(process)
    assert str(page) in str(raised.value)
    assert page.read_text() == original + "appended by another process\n"
