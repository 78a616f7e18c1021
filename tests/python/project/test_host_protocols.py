"""A host checked against the engine's host protocols with mypy: the example host and
the stand-in table pass, a host with the usual mistakes is refused for each of them,
and the example host really plays a run."""

import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]

CHECK = textwrap.dedent(
    """\
    import Live_Graph
    import Rotaflux

    from quintara_host_protocols import LiveGraphModule, RotafluxModule

    rotaflux: RotafluxModule = Rotaflux
    live_graph: LiveGraphModule = Live_Graph
    """
)

STAND_IN_CHECK = textwrap.dedent(
    """\
    from quintara_table import live_graph, rotaflux

    from quintara_host_protocols import LiveGraphModule, RotafluxModule

    stand_in_rotaflux: RotafluxModule = rotaflux
    stand_in_live_graph: LiveGraphModule = live_graph
    """
)


def mypy(tmp_path: Path, host: Path, *checked: Path) -> subprocess.CompletedProcess[str]:
    """mypy with the project's settings over `checked`, the host's modules importable by
    the names the engine imports; errors in other modules it imports are not reported."""
    paths = [host, ROOT / "engine" / "python", ROOT / "table_sim"]
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--config-file",
            str(ROOT / "pyproject.toml"),
            "--follow-imports=silent",
            "--cache-dir",
            str(tmp_path / "mypy_cache"),
            *map(str, checked),
        ],
        cwd=tmp_path,
        env={**os.environ, "MYPYPATH": os.pathsep.join(map(str, paths))},
        capture_output=True,
        text=True,
        check=False,
    )


def test_the_example_host_and_the_stand_in_table_pass(tmp_path: Path) -> None:
    host = HERE / "example_host"
    (tmp_path / "check_example.py").write_text(CHECK)
    (tmp_path / "check_stand_in.py").write_text(STAND_IN_CHECK)
    result = mypy(
        tmp_path,
        host,
        tmp_path / "check_example.py",
        tmp_path / "check_stand_in.py",
        host / "Rotaflux.py",
        host / "Live_Graph.py",
    )
    assert result.returncode == 0, result.stdout + result.stderr


def conflicts(output: str, line: int) -> int:
    """How many members mypy found in conflict for the assignment on `line`."""
    notes = [
        text
        for number, text in re.findall(r"check\.py:(\d+): note: (.*)", output)
        if int(number) == line
    ]
    shown = sum(1 for note in notes if note.strip() == "Got:")
    more = re.search(r"<(\d+) more conflict", " ".join(notes))
    return shown + (int(more.group(1)) if more else 0)


def test_a_host_with_the_usual_mistakes_is_refused_for_each(tmp_path: Path) -> None:
    (tmp_path / "check.py").write_text(CHECK)
    result = mypy(tmp_path, HERE / "wrong_host", tmp_path / "check.py")
    assert result.returncode == 1, result.stdout + result.stderr
    refused = re.findall(r'check\.py:(\d+): error: .*variable has type "(\w+)"', result.stdout)
    assert refused == [("6", "RotafluxModule"), ("7", "LiveGraphModule")], result.stdout
    # Each operation marked wrong in the host's files is one conflict, and no other is.
    marked = [
        (HERE / "wrong_host" / name).read_text().count("# wrong")
        for name in ("Rotaflux.py", "Live_Graph.py")
    ]
    assert [conflicts(result.stdout, 6), conflicts(result.stdout, 7)] == marked


def test_the_example_host_plays_a_run() -> None:
    script = textwrap.dedent(
        """\
        import time
        time.sleep = lambda seconds: None
        import Quintara, Rotaflux
        Quintara.Quintara_Strategy("Example Casino", "Table 1", "EUR", 1, 100, 10, 50,
                                   None, "player@example.com", "1.0", True)
        (record,) = Rotaflux.records
        (report,) = Rotaflux.reports
        print(record[2], record[7], report["outcome"], len(Rotaflux.balances))
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script],
        env={**os.environ, "PYTHONPATH": str(HERE / "example_host")},
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    strategy, outcome, emailed, saved = result.stdout.split()
    assert (strategy, saved) == ("Quintara", "2")
    assert outcome == emailed and outcome in {"Won", "Lost", "Tied", "Table Limit"}
