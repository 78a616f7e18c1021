"""The load sequence on a copy of the stand-in host page, with and without the host's
sys._MEIPASS. Every load runs in a fresh interpreter, so that each test sees one load."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import installer_payloads as payloads
from installer_host_page import HOST_PAGE, host_copy, load


def after_first(lines, anchor, added, skip=0):
    """The lines with `added` right after the first line holding `anchor` and `skip`
    more lines."""
    at = next(i for i, line in enumerate(lines) if anchor in line)
    return lines[: at + 1 + skip] + added + lines[at + 1 + skip :]


def expected_html(original):
    lines = original.splitlines(keepends=True)
    return "".join(after_first(lines, payloads.OPTION_ANCHOR, [payloads.CODE1[1:]]))


def expected_js(original, loads=1):
    lines = original.splitlines(keepends=True)
    for _ in range(loads):
        lines = after_first(lines, payloads.TOGGLE_ANCHOR, ["toggleQuintaraOptions();\n"])
        at = next(i for i, line in enumerate(lines) if payloads.CHASE_ANCHOR in line)
        closing = lines[at + 1 : at + 4]
        function = payloads.CODE3.splitlines(keepends=True)
        lines = lines[: at + 4] + function + closing + lines[at + 4 :]
    return "".join(lines)


@pytest.fixture
def module_folder(library_path):
    return Path(library_path).parent


def test_payloads_are_the_exact_texts(installer):
    assert installer.code1 == payloads.CODE1
    assert installer.code2 == payloads.CODE2
    assert installer.code3 == payloads.CODE3
    assert payloads.CODE3.count("\n") == 55 and "\t" not in payloads.CODE3


def test_with_meipass_edits_the_host_folder(tmp_path, module_folder):
    host = host_copy(tmp_path / "unpacked")
    result = load(module_folder, meipass=host, cwd=tmp_path)
    assert result["output"] == ""
    assert result["names"] == [
        "add_code_after_line",
        "add_code_after_two_lines",
        "add_code_after_three_lines",
        "delete_blocks_from_html_file",
        "delete_blocks_from_js_file",
        "code1",
        "code2",
        "code3",
        "base_path",
        "file_path_html",
        "file_path_js",
    ]
    values = result["values"]
    assert values["base_path"] == str(host)
    assert values["file_path_html"] == os.path.join(str(host), "index.html")
    assert values["file_path_js"] == os.path.join(str(host), "scripts.js")
    assert (values["code1"], values["code2"], values["code3"]) == (
        payloads.CODE1,
        payloads.CODE2,
        payloads.CODE3,
    )
    original_html = (HOST_PAGE / "index.html").read_text()
    original_js = (HOST_PAGE / "scripts.js").read_text()
    assert (host / "index.html").read_text() == expected_html(original_html)
    assert (host / "scripts.js").read_text() == expected_js(original_js)
    assert sorted(os.listdir(host)) == ["index.html", "scripts.js"]


def test_without_meipass_edits_the_folder_of_the_library(tmp_path, library_path):
    host = host_copy(tmp_path / "host")
    shutil.copy(library_path, host)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    result = load(host, cwd=elsewhere)
    assert Path(result["file"]).parent == host
    assert result["output"] == ""
    assert result["values"]["base_path"] == str(host)
    assert result["values"]["file_path_html"] == os.path.join(str(host), "index.html")
    html = (host / "index.html").read_text()
    assert html == expected_html((HOST_PAGE / "index.html").read_text())
    assert (host / "scripts.js").read_text() == expected_js((HOST_PAGE / "scripts.js").read_text())
    lines = html.splitlines()
    zenithar = next(i for i, line in enumerate(lines) if payloads.OPTION_ANCHOR in line)
    assert lines[zenithar + 1] == " " * 48 + '<option value="Quintara">Quintara</option>'


def test_a_second_load_inserts_everything_again(tmp_path, module_folder):
    host = host_copy(tmp_path / "host")
    load(module_folder, meipass=host)
    load(module_folder, meipass=host)
    html_lines = (host / "index.html").read_text().splitlines()
    assert sum('value="Quintara"' in line for line in html_lines) == 2
    assert (host / "scripts.js").read_text() == expected_js(
        (HOST_PAGE / "scripts.js").read_text(), loads=2
    )


def test_every_load_in_one_process_runs_the_sequence(tmp_path, module_folder):
    host = host_copy(tmp_path / "host")
    code = """
import sys
sys._MEIPASS = sys.argv[1]
import Add_strategy_Quintara as first
del sys.modules["Add_strategy_Quintara"]
import Add_strategy_Quintara as second
print(first is not second)
"""
    env = dict(os.environ, PYTHONPATH=str(module_folder), PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run(
        [sys.executable, "-c", code, str(host)], env=env, capture_output=True, text=True, check=True
    )
    assert result.stdout == "True\n"
    html_lines = (host / "index.html").read_text().splitlines()
    assert sum('value="Quintara"' in line for line in html_lines) == 2
    assert (host / "scripts.js").read_text() == expected_js(
        (HOST_PAGE / "scripts.js").read_text(), loads=2
    )


def left(page):
    return f"Left '{page}' as it was: the load adds the plan to every page or to none\n"


def test_missing_page_gives_one_line_and_the_script_is_left_as_it_was(tmp_path, module_folder):
    host = host_copy(tmp_path / "host", html=False)
    result = load(module_folder, meipass=host)
    html = os.path.join(str(host), "index.html")
    assert result["output"] == (
        f"An error occurred: [Errno 2] No such file or directory: {html!r}\n"
        + left(host / "scripts.js")
    )
    assert (host / "scripts.js").read_text() == (HOST_PAGE / "scripts.js").read_text()


def test_missing_script_gives_two_lines(tmp_path, module_folder):
    host = host_copy(tmp_path / "host", js=False)
    result = load(module_folder, meipass=host)
    js = os.path.join(str(host), "scripts.js")
    line = f"An error occurred: [Errno 2] No such file or directory: {js!r}\n"
    assert result["output"] == line * 2 + left(host / "index.html")
    assert (host / "index.html").read_text() == (HOST_PAGE / "index.html").read_text()


@pytest.mark.parametrize(
    ("script", "message"),
    [
        (
            'toggleSquaresOptions();\nchaseLuckyNumberInput.value = "";\n}\n});',
            "An error occurred: list index out of range\n",
        ),
        (
            "toggleSquaresOptions();\n}\n});\n",
            f"Target line '{payloads.CHASE_ANCHOR}' not found in file. Code not added.\n",
        ),
    ],
    ids=["two_lines_after_the_chase_anchor", "no_chase_anchor"],
)
def test_a_script_that_cannot_take_the_function_takes_no_call_either(
    tmp_path, module_folder, script, message
):
    """Without its function the call throws in the host's page for every plan: the load
    leaves both pages as they were."""
    host = host_copy(tmp_path / "host", js=False)
    (host / "scripts.js").write_text(script)
    result = load(module_folder, meipass=host)
    assert result["output"] == message + left(host / "index.html")
    assert (host / "scripts.js").read_text() == script
    assert (host / "index.html").read_text() == (HOST_PAGE / "index.html").read_text()
    assert sorted(os.listdir(host)) == ["index.html", "scripts.js"]


def test_missing_anchors_are_reported(tmp_path, module_folder):
    host = host_copy(tmp_path / "host", html=False, js=False)
    (host / "index.html").write_bytes(b"<select>\r\n</select>\r\n")
    (host / "scripts.js").write_bytes(b"")
    result = load(module_folder, meipass=host)
    assert result["output"] == (
        f"Target line '{payloads.OPTION_ANCHOR}' not found in file. Code not added.\n"
        f"Target line '{payloads.TOGGLE_ANCHOR}' not found in file. Code not added.\n"
        f"Target line '{payloads.CHASE_ANCHOR}' not found in file. Code not added.\n"
    )
    assert (host / "index.html").read_bytes() == b"<select>\r\n</select>\r\n"


def test_undecodable_page_is_reported_and_left_alone(tmp_path, module_folder):
    host = host_copy(tmp_path / "host", html=False)
    # A byte that neither UTF-8 nor a Windows code page decodes.
    (host / "index.html").write_bytes(b"<p>caf\x81</p>\n")
    with pytest.raises(UnicodeDecodeError) as python:
        (host / "index.html").read_text()
    result = load(module_folder, meipass=host)
    assert result["output"] == f"An error occurred: {python.value}\n" + left(host / "scripts.js")
    assert (host / "index.html").read_bytes() == b"<p>caf\x81</p>\n"
    assert (host / "scripts.js").read_text() == (HOST_PAGE / "scripts.js").read_text()


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (
            lambda m: m.add_code_after_line("f", "c"),
            "add_code_after_line() missing 1 required positional argument: 'target_line'",
        ),
        (
            lambda m: m.add_code_after_two_lines("f", "c", "t", "x"),
            "add_code_after_two_lines() takes 3 positional arguments but 4 were given",
        ),
        (
            lambda m: m.add_code_after_three_lines("f", "c", "t", file_path="g"),
            "add_code_after_three_lines() got multiple values for argument 'file_path'",
        ),
        (
            lambda m: m.delete_blocks_from_html_file("f", markers=[]),
            "delete_blocks_from_html_file() got an unexpected keyword argument 'markers'",
        ),
        (
            lambda m: m.delete_blocks_from_js_file(),
            "delete_blocks_from_js_file() missing 2 required positional arguments: "
            "'file_path' and 'start_markers'",
        ),
    ],
)
def test_parameter_binding_errors(installer, call, message):
    with pytest.raises(TypeError) as failure:
        call(installer)
    assert str(failure.value) == message


def test_parameters_by_name(installer, tmp_path, capsys):
    page = tmp_path / "p.html"
    page.write_text("T\nX\n")
    installer.add_code_after_line(target_line="T", code_to_add="\nC\n", file_path=str(page))
    installer.delete_blocks_from_html_file(start_markers=["X"], file_path=page)
    assert page.read_text() == "T\nC\n"
    assert capsys.readouterr().out == ""


def test_removal_failures_reach_the_caller(installer, tmp_path):
    page = tmp_path / "p.js"
    with pytest.raises(FileNotFoundError) as missing:
        installer.delete_blocks_from_js_file(str(page), ["x"])
    assert missing.value.filename == str(page)
    # As Python's open() refuses a folder: Windows refuses to open one at all.
    with pytest.raises(PermissionError if sys.platform == "win32" else IsADirectoryError):
        installer.delete_blocks_from_js_file(str(tmp_path), ["x"])
    page.write_bytes(b"a\r\nb\x81\n")
    with pytest.raises(UnicodeDecodeError) as undecodable:
        installer.delete_blocks_from_js_file(str(page), ["x"])
    assert (undecodable.value.object, undecodable.value.start) == (b"a\r\nb\x81\n", 4)
    page.write_bytes(b"a\nb\n")
    with pytest.raises(TypeError, match="'in <string>' requires string as left operand, not int"):
        installer.delete_blocks_from_js_file(str(page), ["zz", 5])
    assert page.read_bytes() == b"a\nb\n"
