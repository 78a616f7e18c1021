"""The installer's load at the edges of the interpreter: deep in the stack and in a
subinterpreter. Every load runs in a fresh interpreter with a time limit, so a crash or a
hang fails its test and nothing else."""

import concurrent.futures
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest


def run_python(code, module_folder, *arguments, timeout=60):
    env = dict(os.environ, PYTHONPATH=str(module_folder), PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), *arguments],
        env=env,
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    assert result.returncode == 0, (
        f"exit status {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"
    )
    return result.stdout.splitlines()


# Loads the module as importlib's own loader does, `depth` levels down, with
# an empty host folder: the insertions report their missing files and the load goes on.
LOAD_AT_DEPTH = """
    import _imp, importlib.util, sys
    sys._MEIPASS = sys.argv[2]
    found = importlib.util.find_spec("Add_strategy_Quintara")

    def load(depth):
        if depth > 0:
            return load(depth - 1)
        _imp.exec_dynamic(_imp.create_dynamic(found))

    try:
        load(int(sys.argv[1]))
        print("loaded")
    except RecursionError as error:
        print("RecursionError", error)
"""


def test_a_load_deep_in_the_stack_loads_or_fails_with_recursion_error_at_every_depth(
    tmp_path, library_path
):
    folder = Path(library_path).parent
    depths = range(920, 1000)  # up to the default limit of 1000
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        outputs = pool.map(
            lambda depth: run_python(LOAD_AT_DEPTH, folder, str(depth), str(tmp_path)), depths
        )
    outcomes = set()
    for depth, lines in zip(depths, outputs):
        assert lines[-1] == "loaded" or lines[-1].startswith(
            "RecursionError maximum recursion depth exceeded"
        ), (depth, lines)
        outcomes.add(lines[-1].split()[0])
    assert outcomes == {"loaded", "RecursionError"}


def test_a_subinterpreter_is_refused_at_once_and_the_main_interpreter_still_loads(
    tmp_path, library_path
):
    pytest.importorskip("_xxsubinterpreters")
    lines = run_python(
        """
        import contextlib, io, sys
        import _xxsubinterpreters as interpreters
        sys._MEIPASS = sys.argv[1]
        interpreter = interpreters.create()
        try:
            interpreters.run_string(interpreter, "import Add_strategy_Quintara")
        except interpreters.RunFailedError as error:
            print(error)
        interpreters.destroy(interpreter)
        with contextlib.redirect_stdout(io.StringIO()):
            import Add_strategy_Quintara
        print(sorted(name for name in vars(Add_strategy_Quintara) if name.startswith("add_")))
    """,
        Path(library_path).parent,
        str(tmp_path),
        timeout=20,
    )
    assert lines == [
        "<class 'ImportError'>: module Add_strategy_Quintara does not support loading in "
        "subinterpreters",
        "['add_code_after_line', 'add_code_after_three_lines', 'add_code_after_two_lines']",
    ]
