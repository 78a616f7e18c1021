"""Pages are read and written in the encoding that Python's own open() uses: the
locale's, or UTF-8 in UTF-8 mode. Every case runs in a fresh interpreter under the
locale of its environment, once through the module and once through the literal
algorithm on Python's text files; both must leave the same bytes and write the same
lines, and fail alike, except that where the literal rewrite fails after truncating
the page the module leaves the old page whole."""

import functools
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from installer_host_page import host_copy
from installer_platform import WINDOWS

HERE = Path(__file__).parent

CHILD = r"""
import contextlib, io, json, locale, os, sys
cases = json.loads(sys.stdin.read())
sys._MEIPASS = sys.argv[1]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as module
import literal_installer as literal

def run(implementation, case, path):
    with open(path, "wb") as file:
        file.write(bytes.fromhex(case["original"]))
    output = io.StringIO()
    failure = None
    with contextlib.redirect_stdout(output):
        try:
            getattr(implementation, case["operation"])(path, *case["arguments"])
        except Exception as error:
            failure = [type(error).__name__, str(error)]
    with open(path, "rb") as file:
        after = file.read()
    return {"bytes": after.hex(), "output": output.getvalue(), "failure": failure,
            "truncated": literal.opened_for_write}

results = []
for number, case in enumerate(cases):
    path = os.path.join(sys.argv[1], f"page{number}")
    results.append({"literal": run(literal, case, path), "module": run(module, case, path)})
    os.remove(path)
print(json.dumps({"encoding": locale.getpreferredencoding(False), "results": results}))
"""


@pytest.fixture(scope="session")
def latin1_locale(tmp_path_factory):
    """A folder holding the locale en_US.ISO-8859-1, compiled from the system's locale
    sources (Debian's `locales` package) for LOCPATH."""
    if shutil.which("localedef") is None or not Path("/usr/share/i18n/locales/en_US").exists():
        pytest.skip("needs localedef and the locale sources of Debian's locales package")
    folder = tmp_path_factory.mktemp("locales")
    subprocess.run(
        ["localedef", "-i", "en_US", "-f", "ISO-8859-1", str(folder / "en_US.ISO-8859-1")],
        check=True,
        capture_output=True,
    )
    return folder


def environment(name, latin1_folder=None):
    base = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
    settings = {
        "ascii": {"LC_ALL": "C", "PYTHONUTF8": "0", "PYTHONCOERCECLOCALE": "0"},
        "latin1": {"LC_ALL": "en_US.ISO-8859-1", "PYTHONUTF8": "0"},
        "latin1_utf8_mode": {"LC_ALL": "en_US.ISO-8859-1", "PYTHONUTF8": "1"},
    }[name]
    if latin1_folder is not None:
        settings = dict(settings, LOCPATH=str(latin1_folder))
    return dict(base, **settings)


ENCODINGS = {"ascii": "ANSI_X3.4-1968", "latin1": "ISO-8859-1", "latin1_utf8_mode": "utf-8"}


def page_case(operation, original, *arguments):
    return {"operation": operation, "original": original.hex(), "arguments": list(arguments)}


CASES = {
    "latin1_page": page_case("add_code_after_line", b"<p>caf\xe9</p>\nT\n", "\nC\n", "T"),
    "latin1_code": page_case("add_code_after_line", b"T\r\nX\r\n", "\n\xe7a va\n", "T"),
    "anchor_in_decoded_text": page_case(
        "add_code_after_three_lines", b"\xc3\xa9 T\n1\n2\n3\n", "\nC\n", "\xc3\xa9"
    ),
    "removal": page_case(
        "delete_blocks_from_html_file",
        b"<div id='\xe9t\xe9'>\n<p>x</p>\n</div>\nkeep\n",
        ["\xe9t\xe9"],
    ),
    "removal_keeps_every_byte": page_case(
        "delete_blocks_from_js_file", bytes(range(1, 256)) + b"\nz {\n}\n", ["z"]
    ),
    "undecodable_in_the_second_chunk": page_case(
        "add_code_after_line", b"a" * 9000 + b"\xff\nT\n", "C", "T"
    ),
    "unencodable_surrogate": page_case("add_code_after_line", b"T\nX\n", "\udcff", "T"),
    "unencodable_euro": page_case("add_code_after_two_lines", b"T\nX\n", "\u20ac", "T"),
}


@functools.cache
def _results(name, library_folder, latin1_folder, scratch):
    os.makedirs(scratch, exist_ok=True)
    env = environment(name, latin1_folder)
    env["PYTHONPATH"] = os.pathsep.join([library_folder, str(HERE)])
    result = subprocess.run(
        [sys.executable, "-c", CHILD, scratch],
        env=env,
        input=json.dumps(list(CASES.values())),
        capture_output=True,
        text=True,
        timeout=120,
        check=True,
    )
    report = json.loads(result.stdout)
    assert report["encoding"] == ENCODINGS[name], "the environment is not the one intended"
    return dict(zip(CASES, report["results"]))


@pytest.fixture
def results(library_path, latin1_locale, tmp_path_factory):
    scratch = str(tmp_path_factory.getbasetemp() / "encoding_pages")

    def of(name):
        folder = None if name == "ascii" else str(latin1_locale)
        return _results(name, str(Path(library_path).parent), folder, scratch)

    return of


@pytest.mark.parametrize("name", ENCODINGS)
@pytest.mark.parametrize("case", CASES)
def test_the_module_matches_pythons_text_files(results, name, case):
    outcome = results(name)[case]
    literal, module = outcome["literal"], outcome["module"]
    failed = literal["failure"] is not None or "An error occurred: " in literal["output"]
    expected_bytes = (
        CASES[case]["original"] if (failed and literal["truncated"]) else literal["bytes"]
    )
    assert module["bytes"] == expected_bytes
    assert (module["output"], module["failure"]) == (literal["output"], literal["failure"])


EXPECTED = [
    (
        "ascii",
        "latin1_page",
        "An error occurred: 'ascii' codec can't decode byte 0xe9 in position 6: "
        "ordinal not in range(128)\n",
        b"<p>caf\xe9</p>\nT\n",
    ),
    (
        "ascii",
        "latin1_code",
        "An error occurred: 'ascii' codec can't encode character '\\xe7' in position 1: "
        "ordinal not in range(128)\n",
        b"T\r\nX\r\n",
    ),
    ("latin1", "latin1_page", "", b"<p>caf\xe9</p>\nT\nC\n"),
    ("latin1", "latin1_code", "", b"T\n\xe7a va\nX\n"),
    ("latin1", "removal", "", b"keep\n"),
    (
        "latin1",
        "unencodable_surrogate",
        "An error occurred: 'latin-1' codec can't encode character '\\udcff' in position 0: "
        "ordinal not in range(256)\n",
        b"T\nX\n",
    ),
    (
        "latin1_utf8_mode",
        "latin1_page",
        "An error occurred: 'utf-8' codec can't decode byte 0xe9 in position 6: "
        "invalid continuation byte\n",
        b"<p>caf\xe9</p>\nT\n",
    ),
    ("latin1_utf8_mode", "latin1_code", "", "T\n\xe7a va\nX\n".encode()),
]


@pytest.mark.parametrize(
    ("name", "case", "output", "after"),
    EXPECTED,
    ids=[f"{name}-{case}" for name, case, _, _ in EXPECTED],
)
def test_the_page_encoding_is_the_locales(results, name, case, output, after):
    module = results(name)[case]["module"]
    assert module["output"] == output
    assert bytes.fromhex(module["bytes"]) == after


LOAD = r"""
import io, sys, contextlib
sys._MEIPASS = sys.argv[1]
try:
    open(sys.argv[1] + "/index.html").read()
except Exception as error:
    print(f"An error occurred: {error}")
import Add_strategy_Quintara
"""


@pytest.mark.skipif(
    WINDOWS, reason="sets the locale through the environment, which Windows' code page ignores"
)
def test_a_load_under_an_ascii_locale_leaves_a_non_ascii_page_alone(tmp_path, library_path):
    host = host_copy(tmp_path / "host")
    page = host / "index.html"
    original = page.read_bytes().replace(b"<select", "<!-- é -->\n<select".encode(), 1)
    page.write_bytes(original)
    env = dict(environment("ascii"), PYTHONPATH=str(Path(library_path).parent))
    result = subprocess.run(
        [sys.executable, "-c", LOAD, str(host)],
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
        check=True,
    )
    python_line, module_line, left_line = result.stdout.splitlines()
    assert python_line.startswith("An error occurred: 'ascii' codec can't decode byte 0xc3")
    assert module_line == python_line
    # A load is whole or absent: the script does not get the call without the option.
    assert left_line == (
        f"Left '{host / 'scripts.js'}' as it was: the load adds the plan to every page or to none"
    )
    assert page.read_bytes() == original
    assert "toggleQuintaraOptions();" not in (host / "scripts.js").read_text()
