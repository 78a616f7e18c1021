"""The host's page as the server serves it: copied into a folder of the server's own and
edited there by the real installer, loaded with that folder as its base directory."""

from __future__ import annotations

import contextlib
import gzip
import importlib.resources
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PAGE = Path(__file__).resolve().parent / "page"
# The host's files, by the name the page asks for them; nothing else is ever served
# from the folder.
PAGE_FILES: dict[str, str] = {
    "index.html": "text/html",
    "scripts.js": "text/javascript",
    "table.js": "text/javascript",
    "compare.js": "text/javascript",
    "styles.css": "text/css",
}
QUINTARA_OPTION = '<option value="Quintara">Quintara</option>'
# The chart library, copied beside the page with a gzip copy that the server sends to
# every browser that takes gzip: a fifth of its size, so a fresh load is usable sooner.
CHART_LIBRARY = "plotly.min.js"

# A host loads the installer once, with its unpacking folder published as
# `sys._MEIPASS`; a module loads once per interpreter, so each page gets a fresh one.
_LOADER = """
import sys
sys._MEIPASS = sys.argv[1]
import Add_strategy_Quintara
"""


class PageError(RuntimeError):
    """The host's page could not be made ready: the installer failed or is missing, or
    the page could not be copied."""


# A server's page folder names the process that made it, so a server that starts can
# remove the folders of servers that ended without removing theirs (a `kill -9`).
FOLDER_PREFIX = "quintara-page-"
_FOLDER_NAME = re.compile(re.escape(FOLDER_PREFIX) + r"(\d+)-[^/]*")


def _process_lives(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:  # another user's process, or a system without the check
        return True
    return True


def folder_prefix() -> str:
    return f"{FOLDER_PREFIX}{os.getpid()}-"


def remove_abandoned(parent: Path | None = None) -> list[Path]:
    """Removes the page folders under `parent` (the temporary folder) whose server no
    longer runs; answers them."""
    removed = []
    for folder in Path(parent or tempfile.gettempdir()).glob(f"{FOLDER_PREFIX}*"):
        found = _FOLDER_NAME.fullmatch(folder.name)
        if found is None or not folder.is_dir() or _process_lives(int(found[1])):
            continue
        with contextlib.suppress(OSError):
            shutil.rmtree(folder)
            removed.append(folder)
    return removed


def prepare(folder: Path) -> Path:
    """Copies the host's page into `folder`, has the installer edit it, and answers the
    folder; the installer's messages, if it wrote any, are the error."""
    try:
        folder.mkdir(parents=True, exist_ok=True)
        for name in PAGE_FILES:
            shutil.copyfile(PAGE / name, folder / name)
    except OSError as error:
        raise PageError(
            f"the page could not be copied into {folder}: {error.strerror or error}"
        ) from None
    try:
        loaded = subprocess.run(
            [sys.executable, "-c", _LOADER, str(folder)],
            capture_output=True,
            text=True,
            timeout=60,
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
        )
    except (OSError, subprocess.TimeoutExpired) as error:
        raise PageError(f"the installer could not be run: {error}") from None
    said = (loaded.stdout + loaded.stderr).strip()
    if loaded.returncode != 0 or said:
        raise PageError(f"the installer Add_strategy_Quintara did not edit the page: {said}")
    if QUINTARA_OPTION not in (folder / "index.html").read_text(encoding="utf-8"):
        raise PageError("the installer ran but the page has no Quintara option")
    add_chart_library(folder)
    return folder


def chart_library() -> Path:
    """plotly.js as the installed plotly package ships it."""
    found = importlib.resources.files("plotly") / "package_data" / CHART_LIBRARY
    return Path(str(found))


def add_chart_library(folder: Path) -> Path:
    """Copies the chart library into `folder`, with its gzip copy beside it."""
    target = folder / CHART_LIBRARY
    shutil.copyfile(chart_library(), target)
    packed = target.with_name(target.name + ".gz")
    with target.open("rb") as source, gzip.open(packed, "wb", compresslevel=6) as sink:
        shutil.copyfileobj(source, sink, 1 << 20)
    # Both copies carry one time: a browser's cached copy stays valid for either.
    stamp = target.stat()
    os.utime(packed, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
    return target
