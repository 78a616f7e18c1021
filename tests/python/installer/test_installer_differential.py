"""Differential test: each operation of the module against the literal algorithm on
Python's own text files, over random byte files.

Both run on the same path, one after the other, from the same original bytes; they
must leave identical bytes on disk, write identical lines to sys.stdout and fail with
the same exception type and message. The one intended difference: where the literal
rewrite fails after truncating the file, the module leaves the old file whole.
"""

import contextlib
import io
import os
import tempfile

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import literal_installer as literal
from installer_platform import UNDER_WINE

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]

TOKENS = ["T", "ab", "<div", "</div>", "{", "}", "é", "😀", " ", "x", "toggle();"]
LINE_ENDS = [b"\n", b"\r\n", b"\r", b""]

line_text = st.lists(st.sampled_from(TOKENS) | st.text(max_size=3), max_size=5).map("".join)
text_lines = st.lists(
    st.tuples(line_text, st.sampled_from(LINE_ENDS)).map(lambda p: p[0].encode() + p[1]),
    max_size=12,
).map(b"".join)
# Bytes around the reader's 8192-byte chunk boundary, where its failures are reported
# relative to the chunk.
near_boundary = st.tuples(
    st.integers(min_value=8180, max_value=8195).map(lambda n: b"a" * n),
    st.binary(max_size=8),
    text_lines,
).map(b"".join)
file_bytes = st.one_of(
    text_lines,
    st.binary(max_size=40),
    st.tuples(text_lines, st.binary(max_size=4), text_lines).map(b"".join),
    near_boundary,
)
texts = st.one_of(st.sampled_from([*TOKENS, ""]), line_text)
non_texts = st.sampled_from([0, 5, None, b"T", 1.5, ("T",)])
anchors = st.one_of(texts, non_texts)
codes = st.one_of(
    st.sampled_from(["\nC\n", "C", "", "\r\nC\r", "\n"]), st.text(max_size=6), non_texts
)
markers = st.one_of(
    st.lists(st.one_of(texts, non_texts), max_size=3),
    st.lists(texts, max_size=3).map(tuple),
    texts,
    non_texts,
)


def call(function, path, *arguments):
    """Calls the function on the path; returns (stdout, failure)."""
    output = io.StringIO()
    failure = None
    with contextlib.redirect_stdout(output):
        try:
            function(path, *arguments)
        except Exception as error:  # the failure itself is compared
            failure = error
    return output.getvalue(), failure


def run(function, path, original, *arguments):
    """Writes the original bytes, calls the function; returns (bytes, stdout, failure)."""
    with open(path, "wb") as file:
        file.write(original)
    output, failure = call(function, path, *arguments)
    with open(path, "rb") as file:
        after = file.read()
    return after, output, failure


def describe(failure):
    if failure is None:
        return None
    details = [type(failure), str(failure)]
    if isinstance(failure, UnicodeDecodeError):
        details += [failure.object, failure.start, failure.end, failure.reason]
    if isinstance(failure, OSError):
        details += [failure.errno, failure.filename]
    return details


def compare(installer, name, original, *arguments, file_name="page.txt"):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, file_name)
        expected = run(getattr(literal, name), path, original, *arguments)
        literal_truncated = literal.opened_for_write
        actual = run(getattr(installer, name), path, original, *arguments)
        assert os.listdir(folder) == [file_name], "a temporary file was left behind"
    failed = expected[2] is not None or "An error occurred: " in expected[1]
    expected_bytes = original if (failed and literal_truncated) else expected[0]
    assert actual[0] == expected_bytes
    assert actual[1] == expected[1]
    assert describe(actual[2]) == describe(expected[2])


common = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@pytest.mark.parametrize("name", INSERTIONS)
@common
@given(original=file_bytes, code=codes, anchor=anchors)
def test_insertions_match_the_literal_algorithm(installer, name, original, code, anchor):
    compare(installer, name, original, code, anchor)


@pytest.mark.parametrize("name", REMOVALS)
@common
@given(original=file_bytes, start_markers=markers)
def test_removals_match_the_literal_algorithm(installer, name, original, start_markers):
    compare(installer, name, original, start_markers)


@pytest.mark.parametrize("name", INSERTIONS)
@pytest.mark.parametrize(
    ("original", "code", "anchor"),
    [
        (b"T\nx\n", "ab\udcffc", "T"),  # a code that cannot be encoded
        (b"T\nx\ny\nz\n", 7, "T"),  # a code that is not a text
        (b"T\n", "C", "\udcff"),  # an anchor that no valid text holds
        (b"", "C", 5),  # a non-text anchor in an empty file is only formatted
        (b"a" * 9000 + b"\xe4\xb8\nT\n", "C", "T"),
    ],
)
def test_insertion_corner_cases(installer, name, original, code, anchor):
    compare(installer, name, original, code, anchor)


@pytest.mark.parametrize("name", REMOVALS)
@pytest.mark.parametrize(
    ("original", "start_markers"),
    [
        (b"a\nb\n", ["a", 5]),  # the first line matches before 5 is reached: 5 fails on b
        (b"a\n", ["a", 5]),  # never reached
        (b"a\n", [5, "a"]),
        (b"", [5]),
        (b"a\n", 5),  # not iterable, on the first line only
        (b"", 5),
        (b"a\nb\n", iter(["b"])),  # consumed by the first line
        (b"\xff", ["a"]),
    ],
)
def test_removal_corner_cases(installer, name, original, start_markers):
    if not isinstance(start_markers, (list, tuple, int)):
        # An iterator is consumed by a call: give each side its own.
        items = list(start_markers)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "f")
            expected = run(getattr(literal, name), path, original, iter(items))
            actual = run(getattr(installer, name), path, original, iter(items))
        assert actual[:2] == expected[:2] and describe(actual[2]) == describe(expected[2])
        return
    compare(installer, name, original, start_markers)


@pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
def test_a_page_named_beyond_any_code_page(installer, name):
    """A name that no ANSI code page holds reaches the system whole (UTF-16 on Windows)."""
    arguments = ("\nC\n", "T") if name in INSERTIONS else (["x"],)
    compare(installer, name, b"T\nx\ny\n", *arguments, file_name="p\u00e4ge \u20ac \u3072.html")


@pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
def test_missing_file_and_folder(installer, name):
    arguments = ("C", "T") if name in INSERTIONS else (["T"],)
    with tempfile.TemporaryDirectory() as folder:
        for path in [os.path.join(folder, "missing"), folder, os.path.join(folder, "a", "b")]:
            outcomes = []
            for implementation in (literal, installer):
                output, failure = call(getattr(implementation, name), path, *arguments)
                outcomes.append((output, describe(failure)))
            assert outcomes[0] == outcomes[1]


@pytest.mark.skipif(
    UNDER_WINE, reason="Wine keeps read-only as the Unix mode, which its user here (root) writes"
)
@pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
@pytest.mark.parametrize("mode", [0o000, 0o444])
def test_refused_access(installer, unprivileged_folder, name, mode):
    arguments = ("C", "T") if name in INSERTIONS else (["T"],)
    path = os.path.join(unprivileged_folder, "page")
    outcomes = []
    for implementation in (literal, installer):
        with open(path, "wb") as file:
            file.write(b"T\nx\ny\nz\n")
        os.chmod(path, mode)
        output, failure = call(getattr(implementation, name), path, *arguments)
        os.chmod(path, 0o644)
        with open(path, "rb") as file:
            outcomes.append((file.read(), output, describe(failure)))
        os.remove(path)
    assert outcomes[0] == outcomes[1]
    assert "Permission denied" in repr(outcomes[1])
