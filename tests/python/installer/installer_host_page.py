"""Installs the module's payloads into a copy of the stand-in host page by loading the
module in a fresh interpreter (a module loads only once per interpreter)."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

HOST_PAGE = Path(__file__).parent / "fixtures" / "host_page"

LOADER = r"""
import io, json, sys
if sys.argv[1]:
    sys._MEIPASS = sys.argv[1]
captured = io.StringIO()
real_stdout, sys.stdout = sys.stdout, captured
import Add_strategy_Quintara as m
sys.stdout = real_stdout
names = [k for k in vars(m) if not k.startswith("__")]
values = {k: getattr(m, k) for k in ("code1", "code2", "code3", "base_path",
                                     "file_path_html", "file_path_js")}
print(json.dumps({"names": names, "values": values, "output": captured.getvalue(),
                  "file": m.__file__}))
"""


def load(module_folder, meipass=None, cwd=None):
    """Imports the module from `module_folder` in a fresh interpreter."""
    env = dict(os.environ, PYTHONPATH=str(module_folder), PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run(
        [sys.executable, "-c", LOADER, str(meipass or "")],
        env=env,
        cwd=cwd or module_folder,
        capture_output=True,
        text=True,
        check=True,
    )
    lines = result.stdout.splitlines()
    assert len(lines) == 1, f"the load wrote to the real stdout: {result.stdout!r}"
    return json.loads(lines[0])


def host_copy(folder, html=True, js=True):
    folder.mkdir(parents=True, exist_ok=True)
    if html:
        shutil.copy(HOST_PAGE / "index.html", folder / "index.html")
    if js:
        shutil.copy(HOST_PAGE / "scripts.js", folder / "scripts.js")
    return folder
