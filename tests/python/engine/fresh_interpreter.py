"""Runs code in a fresh interpreter that sees the built modules and a host of the test's
own, with a time limit: a crash or a hang there fails the test instead of pytest."""

import importlib.util
import os
import pathlib
import subprocess
import sys
import textwrap


def module_folder(name="Quintara"):
    found = importlib.util.find_spec(name)
    assert found is not None and found.origin is not None, f"{name} is not importable"
    return pathlib.Path(found.origin).parent


def run_python(code, path, *arguments, timeout=60):
    """Runs `code` with the modules in `path` ahead of the built modules on sys.path."""
    env = dict(
        os.environ,
        PYTHONPATH=os.pathsep.join([str(path), str(module_folder())]),
        PYTHONDONTWRITEBYTECODE="1",
    )
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), *arguments],
        env=env,
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def write_host(folder, rotaflux="", live_graph="class LiveGraph:\n    pass\n"):
    """A host folder whose Rotaflux.py announces its load and then holds `rotaflux`."""
    folder.mkdir(exist_ok=True)
    (folder / "Rotaflux.py").write_text("print('loading Rotaflux')\n" + rotaflux)
    if live_graph is not None:
        (folder / "Live_Graph.py").write_text("print('loading Live_Graph')\n" + live_graph)
    return folder


def finished(result):
    """Asserts that the interpreter ended by itself, and gives its output lines."""
    assert result.returncode == 0, (
        f"exit status {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"
    )
    return result.stdout.splitlines()
