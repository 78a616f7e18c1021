"""Where the module is safer than the literal algorithm: the rewrite never
leaves a half-written file, and what the rewrite must keep (the permission bits, a
symbolic link) survives it. The rest of what a page keeps is in
test_installer_page_metadata.py."""

import os
import stat

import pytest

import literal_installer as literal
from installer_platform import UNDER_WINE, WINDOWS


def test_a_failing_write_leaves_the_old_file_whole(installer, tmp_path, capsys):
    page = tmp_path / "index.html"
    page.write_bytes(b"T\r\nkeep\r\n")
    literal.add_code_after_line(str(page), 7, "T")
    assert page.read_bytes() == b"T", "the literal rewrite truncates, then fails"
    page.write_bytes(b"T\r\nkeep\r\n")
    installer.add_code_after_line(str(page), 7, "T")
    assert page.read_bytes() == b"T\r\nkeep\r\n"
    assert capsys.readouterr().out == (
        "An error occurred: write() argument must be str, not int\n" * 2
    )
    assert os.listdir(tmp_path) == ["index.html"]


@pytest.mark.skipif(WINDOWS, reason="Windows keeps no POSIX permission bits")
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755, 0o664])
def test_the_permission_bits_are_kept(installer, tmp_path, mode):
    page = tmp_path / "scripts.js"
    page.write_text("a {\n}\nb\n")
    os.chmod(page, mode)
    installer.delete_blocks_from_js_file(str(page), ["a"])
    assert page.read_text() == "b\n"
    assert stat.S_IMODE(page.stat().st_mode) == mode


@pytest.mark.skipif(UNDER_WINE, reason="Wine's symbolic links are only emulated")
def test_a_symbolic_link_is_written_through(installer, tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    (real / "index.html").write_text("T\nX\n")
    link = tmp_path / "index.html"
    try:
        link.symlink_to(real / "index.html")
    except OSError as refused:  # Windows lets only some users make symbolic links
        pytest.skip(f"this user may not make symbolic links: {refused}")
    installer.add_code_after_line(str(link), "\nC\n", "T")
    assert link.is_symlink()
    assert (real / "index.html").read_text() == "T\nC\nX\n"
