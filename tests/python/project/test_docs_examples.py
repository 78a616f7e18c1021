"""Every command shown with its output in the README or docs/ runs here, and its output
must be the one shown, so that an example cannot go stale.

An example is a fenced block whose first line is "$ COMMAND"; the rest of the block is
what the command prints. Its seeds make it exact, except for figures that depend on the
machine: a comment right before the block, `<!-- machine-dependent: played in * s -->`,
says that the figure at `*` in such a line is not compared (the line itself still is).
`make demo DEMO_ARGS=...` runs as the Makefile's demo recipe runs it.
"""

from __future__ import annotations

import difflib
import os
import re
import shlex
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
BLOCK = re.compile(
    r"(?P<marks>(?:<!-- machine-dependent: .*? -->\n)*)```[^\n]*\n(?P<body>.*?)^```",
    re.DOTALL | re.MULTILINE,
)
MARK = re.compile(r"<!-- machine-dependent: (.*?) -->")
FIGURE = r"[0-9][0-9.,]*"


@dataclass(frozen=True)
class Example:
    document: str
    line: int
    command: str
    shown: str
    machine_dependent: tuple[str, ...]

    def __str__(self) -> str:
        return f"{self.document}:{self.line}"


def examples() -> list[Example]:
    found = []
    for document in DOCUMENTS:
        text = document.read_text(encoding="utf-8")
        for block in BLOCK.finditer(text):
            body = block["body"]
            if not body.startswith("$ "):
                continue
            command, _, shown = body.partition("\n")
            found.append(
                Example(
                    document=str(document.relative_to(ROOT)),
                    line=text.count("\n", 0, block.start("body")) + 1,
                    command=command[2:],
                    shown=shown,
                    machine_dependent=tuple(MARK.findall(block["marks"])),
                )
            )
    return found


EXAMPLES = examples()


def demo_recipe() -> list[str]:
    """The command line of `make demo`, as the Makefile's recipe has it."""
    recipe = re.search(r"^demo:.*\n\t(.*)$", (ROOT / "Makefile").read_text(), re.MULTILINE)
    assert recipe, "the Makefile has a demo recipe"
    return shlex.split(recipe[1])


def command_line(command: str) -> list[str]:
    words = shlex.split(command)
    if words[:2] == ["make", "demo"]:
        settings = dict(word.split("=", 1) for word in words[2:])
        demo = []
        for word in demo_recipe():
            if word == "$(DEMO_ARGS)":
                demo += shlex.split(settings.get("DEMO_ARGS", ""))
            else:
                demo.append(word)
        words = demo
    program = Path(words[0]).name
    assert program == "quintara", f"an example runs the quintara command, not {words[0]}"
    return [str(Path(sys.executable).with_name("quintara")), *words[1:]]


def masked(text: str, patterns: tuple[str, ...]) -> str:
    """`text` with the figure at each pattern's `*` replaced by `*` itself."""
    for pattern in patterns:
        before, _, after = (re.escape(part) for part in pattern.partition("*"))
        text, count = re.subn(f"({before}){FIGURE}({after})", r"\1*\2", text)
        assert count, f"{pattern!r} is in no line of:\n{text}"
    return text


def test_the_docs_show_examples() -> None:
    assert {example.document for example in EXAMPLES} >= {"docs/command.md"}


@pytest.mark.parametrize("example", EXAMPLES, ids=str)
def test_an_example_prints_what_it_shows(example: Example, tmp_path: Path) -> None:
    # Paths in the examples are relative to the source folder, with its docs/ folder.
    (tmp_path / "docs").mkdir()
    environment = {
        name: value
        for name, value in os.environ.items()
        if not name.startswith("QUINTARA_") and name not in {"DISPLAY", "WAYLAND_DISPLAY"}
    }
    result = subprocess.run(
        command_line(example.command),
        cwd=tmp_path,
        env=environment,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        timeout=300,
        check=False,
    )
    assert result.returncode == 0, result.stdout
    shown = masked(example.shown, example.machine_dependent)
    produced = masked(result.stdout, example.machine_dependent)
    if produced != shown:
        difference = difflib.unified_diff(
            shown.splitlines(), produced.splitlines(), "shown", "printed", lineterm=""
        )
        pytest.fail(f"{example} prints another output than it shows:\n" + "\n".join(difference))
