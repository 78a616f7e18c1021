"""A rewritten page keeps everything that a write in place keeps: its owner and group,
its permission bits, its ACL and other extended attributes, and its one inode when it
has several names; and a rewrite that cannot finish names what failed and leaves the
page as it was.

Each case sets a page up as root, edits it as the case's actor (root, or the ordinary
user `nobody` with no supplementary groups) and compares the page's metadata before and
after. Without root, the cases that need files of another user are skipped and the rest
run as the current user."""

import contextlib
import dataclasses
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from installer_platform import WINDOWS
from installer_users import NOBODY, NOGROUP, acting_as, needs_root

# What a Windows page keeps (its ACL, attributes, creation time and alternate streams) is
# checked by the C++ suite's Windows cases.
pytestmark = pytest.mark.skipif(
    WINDOWS, reason="POSIX owners, modes, extended attributes and file size limits"
)

ROOT = 0
UNDEFINED_ID = 0xFFFFFFFF
USER_OBJ, USER, GROUP_OBJ, GROUP, MASK, OTHER = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20


def posix_acl(*entries):
    """The value of system.posix_acl_access for (tag, permission bits[, id]) entries,
    given in the kernel's order."""
    packed = [
        struct.pack("<HHI", tag, bits, rest[0] if rest else UNDEFINED_ID)
        for tag, bits, *rest in entries
    ]
    return struct.pack("<I", 2) + b"".join(packed)


# user::rw- user:nobody:rw- group::r-- mask::rw- other::r--: the mode's group bits are the
# mask (rw-), while the owning group itself may only read.
ACL_NOBODY_MAY_WRITE = posix_acl(
    (USER_OBJ, 6), (USER, 6, NOBODY), (GROUP_OBJ, 4), (MASK, 6), (OTHER, 4)
)
ACL_ROOT_MAY_WRITE = posix_acl(
    (USER_OBJ, 6), (USER, 6, ROOT), (GROUP_OBJ, 4), (MASK, 6), (OTHER, 4)
)
# A folder's default ACL, which every new file in it inherits.
DEFAULT_ACL_FOR_NOBODY = posix_acl(
    (USER_OBJ, 7), (USER, 7, NOBODY), (GROUP_OBJ, 5), (MASK, 7), (OTHER, 5)
)


@dataclasses.dataclass
class Case:
    name: str
    actor: str = "user"  # "user" (nobody under root) or "root"
    folder_owner: str = "actor"  # "actor" or "root"
    folder_mode: int = 0o755
    page_owner: str = "actor"  # "actor", "root", or "actor:root" (the actor, group root)
    page_mode: int = 0o644
    attributes: dict = dataclasses.field(default_factory=dict)
    folder_attributes: dict = dataclasses.field(default_factory=dict)
    links: int = 1

    def needs_root(self):
        others = {self.folder_owner, self.page_owner} - {"actor"}
        return self.actor == "root" or bool(others)


CASES = [
    Case(
        "acl_rewritten_by_root",
        actor="root",
        page_mode=0o664,
        attributes={"system.posix_acl_access": ACL_NOBODY_MAY_WRITE},
    ),
    Case(
        "acl_rewritten_by_its_owner",
        page_mode=0o664,
        attributes={"system.posix_acl_access": ACL_ROOT_MAY_WRITE},
    ),
    Case("user_attribute", attributes={"user.origin": b"host page"}),
    # The temporary file inherits an ACL that the page does not have.
    Case(
        "page_without_the_folders_default_acl",
        folder_attributes={"system.posix_acl_default": DEFAULT_ACL_FOR_NOBODY},
    ),
    Case(
        "user_attribute_rewritten_by_root", actor="root", attributes={"user.origin": b"host page"}
    ),
    Case("hard_link", links=2),
    Case("hard_link_rewritten_by_root", actor="root", links=2),
    Case("another_users_page_in_own_folder", page_owner="root", page_mode=0o666),
    Case("own_page_of_a_group_the_user_is_not_in", page_owner="actor:root", page_mode=0o664),
    Case("folder_refusing_new_files", folder_mode=0o555),
    Case(
        "another_users_page_in_a_sticky_folder",
        folder_owner="root",
        folder_mode=0o1777,
        page_owner="root",
        page_mode=0o666,
    ),
]


def metadata(path):
    status = os.stat(path)
    attributes = {name: os.getxattr(path, name) for name in sorted(os.listxattr(path))}
    return {
        "uid": status.st_uid,
        "gid": status.st_gid,
        "mode": stat.S_IMODE(status.st_mode),
        "links": status.st_nlink,
        "attributes": attributes,
    }


@contextlib.contextmanager
def staged(case):
    """The case's folder and page, set up (as root where it runs as root), and the
    credentials to act with."""
    root = os.geteuid() == 0
    actor_ids = (
        (ROOT, ROOT)
        if case.actor == "root"
        else ((NOBODY, NOGROUP) if root else (os.getuid(), os.getgid()))
    )
    ids = {"actor": actor_ids, "root": (ROOT, ROOT), "actor:root": (actor_ids[0], ROOT)}
    stage = Path(tempfile.mkdtemp(prefix="quintara-page-"))
    os.chmod(stage, 0o755)
    folder = stage / "host"
    folder.mkdir()
    page = folder / "index.html"
    page.write_bytes(b"T\nX\n")
    for extra in range(1, case.links):
        os.link(page, folder / f"alias{extra}.html")
    if root:
        os.chown(page, *ids[case.page_owner])
        os.chown(folder, *ids[case.folder_owner])
    os.chmod(page, case.page_mode)
    for name, value in case.attributes.items():
        os.setxattr(page, name, value)
    for name, value in case.folder_attributes.items():
        os.setxattr(folder, name, value)
    os.chmod(folder, case.folder_mode)
    acting = acting_as(*actor_ids) if root and actor_ids[0] != ROOT else contextlib.nullcontext()
    try:
        yield page, acting
    finally:
        os.chmod(folder, 0o755)
        shutil.rmtree(stage)


@pytest.mark.parametrize(
    "case",
    [pytest.param(c, id=c.name, marks=[needs_root] if c.needs_root() else []) for c in CASES],
)
def test_a_rewrite_keeps_the_pages_metadata(installer, case, capsys):
    with staged(case) as (page, acting):
        before = metadata(page)
        inode = page.stat().st_ino
        entries = sorted(os.listdir(page.parent))
        with acting:
            installer.add_code_after_line(str(page), "\nC\n", "T")
        # Where no copy of the old text can be kept beside the page, the edit says so.
        said = (
            f"Writing '{page}' in place without a copy of its old text: its folder takes no "
            "new file (Permission denied); a process killed during the write may leave it "
            "mixed\n"
            if case.name == "folder_refusing_new_files"
            else ""
        )
        assert capsys.readouterr().out == said
        assert page.read_bytes() == b"T\nC\nX\n"
        assert metadata(page) == before
        assert sorted(os.listdir(page.parent)) == entries, "a temporary file was left behind"
        if case.links > 1:
            assert page.stat().st_ino == inode
            assert (page.parent / "alias1.html").read_bytes() == b"T\nC\nX\n"


@needs_root
def test_removal_keeps_the_acl_too(installer, tmp_path):
    page = tmp_path / "scripts.js"
    page.write_text("a {\n}\nb\n")
    os.setxattr(page, "system.posix_acl_access", ACL_NOBODY_MAY_WRITE)
    before = metadata(page)
    installer.delete_blocks_from_js_file(str(page), ["a"])
    assert page.read_text() == "b\n"
    assert metadata(page) == before


# A page edited in a process whose files may not grow beyond a limit: the rewrite cannot
# write the whole new text, and must say so and leave the page whole.
LIMITED = r"""
import io, contextlib, resource, signal, sys
sys._MEIPASS = sys.argv[2]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as installer
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[3]), resource.RLIM_INFINITY))
installer.add_code_after_line(sys.argv[1], "\n" + "C" * 200 + "\n", "T")
"""


@pytest.mark.parametrize(
    ("links", "message"),
    [
        # Through a temporary file: the message names it, not the page.
        (1, r"An error occurred: \[Errno 27\] File too large: '(?P<folder>.*)/\.quintara-\w+'"),
        # In place (the page has a second name): the copy of the old text, written
        # before the page is touched, is what does not fit.
        (2, r"An error occurred: \[Errno 27\] File too large: '(?P<folder>.*)/\.quintara-old-\d+'"),
    ],
    ids=["temporary_file", "in_place"],
)
def test_a_rewrite_that_does_not_fit_names_what_failed(library_path, tmp_path, links, message):
    empty = tmp_path / "empty"
    empty.mkdir()
    folder = tmp_path / "host"
    folder.mkdir()
    page = folder / "index.html"
    original = b"T\n" + b"x" * 100 + b"\n"
    page.write_bytes(original)
    if links == 2:
        os.link(page, folder / "alias.html")
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    result = subprocess.run(
        [sys.executable, "-c", LIMITED, str(page), str(empty), str(len(original) + 50)],
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    found = re.fullmatch(message + "\n", result.stdout)
    assert found, result.stdout
    assert found["folder"] == str(folder)
    assert page.read_bytes() == original
    assert sorted(os.listdir(folder)) == (
        ["alias.html", "index.html"] if links == 2 else ["index.html"]
    )
