"""The fault-injection sweep: every file call of one installer load, and of one
`quintara play` close, made to fail in turn with an errno, return short, or kill the
process, with the checks that each run must pass.

The calls are faulted by the LD_PRELOAD library that the project's build makes
(tests/faults, `make faults-lib`), which counts the calls on the files under one folder.
A first run of each scenario counts its calls; then each fault is injected at each call
in turn, in a fresh copy of the scenario, and checked. Run as a script for the figures:

    python tests/python/faults/fault_sweep.py --library LIB [--full] [--jobs N]
"""

from __future__ import annotations

import argparse
import array
import concurrent.futures
import contextlib
import errno
import fcntl
import json
import os
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
from collections.abc import Iterator
from dataclasses import dataclass, field
from pathlib import Path

HOST_PAGE = Path(__file__).resolve().parent.parent / "installer" / "fixtures" / "host_page"
PAGES = ("index.html", "scripts.js")
NOBODY = 65534
ATTRIBUTE = "user.quintara.origin"

# The faults of the short run in `make test`, and the more of the full sweep.
SHORT_MODES = ("EIO", "ENOSPC", "EINTR", "short", "kill")
FULL_MODES = (*SHORT_MODES, "EDQUOT", "EACCES", "EPERM", "EROFS", "EMFILE")
# Calls that a signal may interrupt, and calls that may transfer less than asked.
INTERRUPTIBLE = {"open", "openat", "read", "pread", "write", "pwrite", "fsync", "fdatasync"}
INTERRUPTIBLE |= {"ftruncate", "fallocate", "close"}
TRANSFERS = {"read", "pread", "write", "pwrite"}

LOAD_SCENARIOS = ("by_rename", "in_place", "in_place_without_copy", "after_a_killed_edit")

LOADER = r"""
import sys
sys._MEIPASS = sys.argv[1]
import Add_strategy_Quintara
"""


@dataclass(frozen=True)
class Run:
    """What one child process did."""

    returncode: int
    output: str
    calls: list[tuple[int, str, bool]] = field(default_factory=list)
    paths: list[tuple[int, str, str]] = field(default_factory=list)

    @property
    def killed(self) -> bool:
        return self.returncode == -signal.SIGKILL


def run_child(
    command: list[str],
    *,
    library: Path | None,
    folder: Path,
    fault_at: int = 0,
    mode: str = "",
    user: int | None = None,
    cwd: Path | None = None,
    env: dict[str, str] | None = None,
) -> Run:
    """Runs `command` with the fault library preloaded on `folder` (or without it)."""
    environment = dict(os.environ if env is None else env)
    log = None
    if library is not None:
        handle, log = tempfile.mkstemp(prefix="quintara-faults-", suffix=".log")
        os.close(handle)
        os.chmod(log, 0o666)
        environment.update(
            LD_PRELOAD=str(library),
            QUINTARA_FAULTS_DIR=str(folder),
            QUINTARA_FAULTS_AT=str(fault_at),
            QUINTARA_FAULTS_MODE=mode,
            QUINTARA_FAULTS_LOG=log,
        )
    try:
        done = subprocess.run(
            command,
            env=environment,
            cwd=cwd or tempfile.gettempdir(),
            capture_output=True,
            text=True,
            timeout=120,
            user=user,
            group=user,
            extra_groups=[] if user is not None else None,
        )
        calls = []
        paths = []
        if log is not None:
            for line in Path(log).read_text().splitlines():
                number, name, faulted, path = [*line.split(" ", 3), ""][:4]
                calls.append((int(number), name, faulted == "faulted"))
                paths.append((int(number), name, path))
    finally:
        if log is not None:
            os.unlink(log)
    return Run(done.returncode, done.stdout + done.stderr, calls, paths)


def applicable(mode: str, call: str) -> bool:
    if mode == "EINTR":
        return call in INTERRUPTIBLE
    if mode == "short":
        return call in TRANSFERS
    return True


def error_text(mode: str) -> str | None:
    """The system's words for an errno mode."""
    number = getattr(errno, mode, None)
    return os.strerror(number) if isinstance(number, int) else None


# ---- the installer's load ------------------------------------------------------------


@dataclass(frozen=True)
class LoadTexts:
    """Each page before any load, after one and after two."""

    texts: dict[str, tuple[bytes, bytes, bytes]]

    def state(self, page: str, content: bytes) -> str:
        for name, text in zip(("L0", "L1", "L2"), self.texts[page]):
            if content == text:
                return name
        return "mixed"


@dataclass(frozen=True)
class LoadHost:
    """One copy of a load scenario: its folder, who loads, and what each page must keep."""

    folder: Path
    scenario: str
    user: int | None
    metadata: dict[str, tuple[int, int, int, int, bytes | None]]
    names: frozenset[str]


def page_metadata(path: Path, keep_inode: bool) -> tuple[int, int, int, int, bytes | None]:
    status = path.stat()
    try:
        attribute: bytes | None = os.getxattr(path, ATTRIBUTE)
    except OSError:
        attribute = None
    inode = status.st_ino if keep_inode else 0
    return (stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid, inode, attribute)


def kept_copy_of_a_killed_edit(page: Path, old: bytes, new: bytes) -> None:
    """Leaves `page` as an in-place edit killed half-way leaves it: the new text's start
    over the old text, and the copy of both beside it."""
    status = page.stat()
    header = f"quintara kept copy 1\n{status.st_dev} {status.st_ino} {len(old)} {len(new)}\n"
    copy = page.parent / f".quintara-old-{status.st_ino}"
    copy.write_bytes(header.encode() + old + new)
    os.chmod(copy, 0o600)
    cut = len(old) // 2
    with open(page, "r+b") as file:
        file.write(new[:cut])


def set_up_load(scenario: str, folder: Path, texts: LoadTexts) -> LoadHost:
    host = folder / "host"
    host.mkdir()
    os.chmod(folder, 0o755)
    user: int | None = None
    for name, mode in zip(PAGES, (0o640, 0o604)):
        shutil.copy(HOST_PAGE / name, host / name)
        os.chmod(host / name, mode)
        with contextlib.suppress(OSError):
            os.setxattr(host / name, ATTRIBUTE, b"the host's own " + name.encode())
    names = set(PAGES)
    in_place = scenario != "by_rename"
    if scenario in ("in_place", "after_a_killed_edit"):
        for name in PAGES:
            os.link(host / name, host / f"alias-{name}")
            names.add(f"alias-{name}")
    if scenario == "after_a_killed_edit":
        kept_copy_of_a_killed_edit(host / "index.html", *texts.texts["index.html"][:2])
        (host / ".quintara-dead0001").write_bytes(b"a killed edit's temporary file")
    metadata = {name: page_metadata(host / name, in_place) for name in PAGES}
    if scenario == "in_place_without_copy":
        refuse_new_files(host)
    return LoadHost(host, scenario, user, metadata, frozenset(names))


FS_IOC_GETFLAGS = 0x80086601
FS_IOC_SETFLAGS = 0x40086602
FS_IMMUTABLE_FL = 0x10


def folder_flags(folder: Path, add: int = 0, remove: int = 0) -> None:
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        flags = array.array("i", [0])
        fcntl.ioctl(descriptor, FS_IOC_GETFLAGS, flags, True)
        flags[0] = (flags[0] | add) & ~remove
        fcntl.ioctl(descriptor, FS_IOC_SETFLAGS, flags, True)
    finally:
        os.close(descriptor)


class Unavailable(Exception):
    """A scenario that this machine cannot set up."""


def refuse_new_files(folder: Path) -> None:
    """Makes `folder` take no new file: immutable under root, who passes any permission
    bits, read-only otherwise."""
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        return
    try:
        folder_flags(folder, add=FS_IMMUTABLE_FL)
    except OSError as error:
        raise Unavailable(f"the file system takes no immutable folder: {error}") from None


def take_new_files(folder: Path) -> None:
    if os.geteuid() == 0:
        with contextlib.suppress(OSError):
            folder_flags(folder, remove=FS_IMMUTABLE_FL)
    with contextlib.suppress(OSError):
        os.chmod(folder, 0o755)


def load_texts(library_folder: Path | None = None) -> LoadTexts:
    """The pages after zero, one and two clean loads."""
    folder = Path(tempfile.mkdtemp(prefix="quintara-texts-"))
    try:
        host = folder / "host"
        host.mkdir()
        for name in PAGES:
            shutil.copy(HOST_PAGE / name, host / name)
        states = {name: [(host / name).read_bytes()] for name in PAGES}
        for _ in range(2):
            run = run_child([sys.executable, "-c", LOADER, str(host)], library=None, folder=host)
            assert run.returncode == 0 and run.output == "", run.output
            for name in PAGES:
                states[name].append((host / name).read_bytes())
        return LoadTexts({name: (s[0], s[1], s[2]) for name, s in states.items()})
    finally:
        shutil.rmtree(folder)


def load(host: LoadHost, library: Path | None, fault_at: int = 0, mode: str = "") -> Run:
    return run_child(
        [sys.executable, "-c", LOADER, str(host.folder)],
        library=library,
        folder=host.folder,
        fault_at=fault_at,
        mode=mode,
        user=host.user,
    )


def injected(faulted: Run, at: int) -> bool:
    """Whether the fault landed on its call: a short transfer of one byte cannot be made
    shorter, and such a run is not counted as tried."""
    return any(number == at and hit for number, _, hit in faulted.calls)


def check_load(host: LoadHost, texts: LoadTexts, mode: str, faulted: Run) -> list[str]:
    """What went wrong in a faulted load and the clean load after it; nothing if it held."""
    problems: list[str] = []

    def states() -> tuple[str, ...]:
        return tuple(texts.state(name, (host.folder / name).read_bytes()) for name in PAGES)

    after_fault = states()
    if not faulted.killed:
        whole = after_fault in (("L0", "L0"), ("L1", "L1"))
        restoring = host.scenario == "after_a_killed_edit" and after_fault == ("mixed", "L0")
        if not (whole or restoring):
            problems.append(f"the load left the pages {after_fault}")
        errors = [
            line
            for line in faulted.output.splitlines()
            if line.startswith(("An error occurred", "Could not"))
        ]
        if "Traceback" in faulted.output or faulted.returncode != 0:
            problems.append(f"the load ended with {faulted.returncode}: {faulted.output!r}")
        if after_fault[1] == "L0" and mode in ("EINTR", "short"):
            problems.append(f"an interrupted or short call failed the load: {faulted.output!r}")
        if after_fault[1] == "L0" and not errors and mode not in ("EINTR", "short"):
            problems.append(f"the load failed without a word: {faulted.output!r}")
        cause = error_text(mode)
        for line in errors:
            if str(host.folder) not in line:
                problems.append(f"a message names no page: {line!r}")
            if cause is not None and mode != "EINTR" and cause not in line:
                problems.append(f"a message hides the cause {cause!r}: {line!r}")
    # The next load first brings both pages to one state, as they were before the
    # faulted load (and then adds the plan once) or after it (and adds it again).
    clean = load(host, None)
    after_clean = states()
    allowed = [("L1", "L1"), ("L2", "L2")]
    if host.scenario == "in_place_without_copy":
        # A folder that takes no new file holds no journal of the load, and says so: a
        # kill between the two pages' writes leaves the option without its check.
        allowed.append(("L2", "L1"))
        if "without a journal of the load" not in clean.output:
            problems.append(f"a load without its journal said nothing: {clean.output!r}")
    if after_clean not in allowed:
        problems.append(f"after a clean load the pages are {after_clean} (faulted: {after_fault})")
    if "An error occurred" in clean.output or clean.returncode != 0:
        problems.append(f"the clean load failed: {clean.output!r}")
    left = set(os.listdir(host.folder))
    if left != host.names:
        problems.append(f"left beside the pages: {sorted(left - host.names)}")
    for name in PAGES:
        kept = page_metadata(host.folder / name, host.scenario != "by_rename")
        if kept != host.metadata[name]:
            problems.append(f"{name} lost its metadata: {host.metadata[name]} -> {kept}")
        alias = host.folder / f"alias-{name}"
        if alias.exists() and not os.path.samefile(alias, host.folder / name):
            problems.append(f"{name} lost its second link")
    return problems


# ---- one `quintara play` close -------------------------------------------------------

PLAY_ARGS = ["--speed", "0", "--seed", "381", "--la-partage", "--table-max", "8"]


def quintara_command() -> list[str]:
    return [str(Path(sys.executable).parent / "quintara"), "play"]


def play(
    out: Path, library: Path | None, fault_at: int = 0, mode: str = "", chart: bool = False
) -> Run:
    """One `quintara play` run into `out`; with `chart`, the live graph draws its chart
    at every spin and at the close."""
    env = dict(os.environ, QUINTARA_HEADLESS="1", MPLBACKEND="Agg")
    graph = ["--no-window"] if chart else ["--no-live-graph"]
    return run_child(
        [*quintara_command(), "--out", str(out), *PLAY_ARGS, *graph],
        library=library,
        folder=out,
        fault_at=fault_at,
        mode=mode,
        env=env,
    )


def stored_runs(out: Path) -> list[tuple[object, int]]:
    """Each closed run the records hold, as (outcome, spins booked): from the database,
    and from the files kept beside it."""
    runs: list[tuple[object, int]] = []
    database = out / "quintara.sqlite"
    if database.exists():
        with (
            contextlib.suppress(sqlite3.Error),
            contextlib.closing(sqlite3.connect(f"file:{database}?mode=ro", uri=True)) as db,
        ):
            runs += db.execute(
                "SELECT outcome, (SELECT COUNT(*) FROM spins WHERE run_id = runs.id) FROM runs "
                "WHERE outcome IS NOT NULL"
            ).fetchall()
    for aside in out.glob("quintara.sqlite.run-*.json"):
        with contextlib.suppress(ValueError, OSError, KeyError, TypeError):
            record = json.loads(aside.read_text())
            runs.append((record["values"].get("outcome"), len(record["spins"])))
    return runs


def check_play(out: Path, faulted: Run, expected: tuple[object, int]) -> list[str]:
    """A played run is complete in the records, or a message names where it is or why
    it is not; nothing ends with a traceback."""
    problems: list[str] = []
    if "Traceback" in faulted.output:
        problems.append(f"the run ended with a traceback: {faulted.output[-800:]!r}")
    if faulted.killed:
        return problems
    # A report is written only where no file is (a chart replaces the one before it):
    # one that is there was written, whatever failed after it.
    for line in faulted.output.splitlines():
        if "the report " in line and " could not be written" in line:
            said = line.split(" could not be written")[0].split()[-1]
            if Path(said).exists():
                problems.append(f"a report said not written is there: {line!r}")
    named = any(str(out) in line for line in faulted.output.splitlines())
    if expected not in stored_runs(out) and not named:
        problems.append(
            f"the run is in no record and no message names where: {faulted.output[-800:]!r}"
        )
    return problems


# ---- the sweep -------------------------------------------------------------------------


@dataclass
class Figures:
    """Calls counted, faults tried and faults held, per scenario."""

    rows: dict[str, list[int]] = field(default_factory=dict)
    problems: list[str] = field(default_factory=list)
    unavailable: dict[str, str] = field(default_factory=dict)

    def add(self, scenario: str, calls: int, tried: int, held: int) -> None:
        row = self.rows.setdefault(scenario, [0, 0, 0])
        row[0] = max(row[0], calls)
        row[1] += tried
        row[2] += held

    def table(self, modes: tuple[str, ...]) -> str:
        lines = [
            f"Faults: {', '.join(modes)}",
            "| Scenario | Calls | Faults tried | Held |",
            "|---|---|---|---|",
        ]
        for scenario, (calls, tried, held) in self.rows.items():
            lines.append(f"| {scenario} | {calls} | {tried} | {held} |")
        total = [sum(row[i] for row in self.rows.values()) for i in range(3)]
        lines.append(f"| all | {total[0]} | {total[1]} | {total[2]} |")
        lines += [f"not run: {scenario}: {reason}" for scenario, reason in self.unavailable.items()]
        return "\n".join(lines)


@contextlib.contextmanager
def scratch() -> Iterator[Path]:
    folder = Path(tempfile.mkdtemp(prefix="quintara-fault-"))
    try:
        yield folder
    finally:
        if (folder / "host").exists():
            take_new_files(folder / "host")
        shutil.rmtree(folder, ignore_errors=True)


def one_load_fault(
    library: Path, texts: LoadTexts, scenario: str, at: int, mode: str
) -> list[str] | None:
    with scratch() as folder:
        host = set_up_load(scenario, folder, texts)
        faulted = load(host, library, at, mode)
        if not injected(faulted, at):
            return None if mode == "short" else [f"{scenario}, {mode} at call {at}: missed"]
        problems = check_load(host, texts, mode, faulted)
        return [f"{scenario}, {mode} at call {at}: {p}" for p in problems]


def one_play_fault(
    library: Path, at: int, mode: str, expected: tuple[object, int], chart: bool
) -> list[str] | None:
    with scratch() as folder:
        out = folder / "out"
        faulted = play(out, library, at, mode, chart)
        if not injected(faulted, at):
            return None if mode == "short" else [f"play close, {mode} at call {at}: missed"]
        problems = check_play(out, faulted, expected)
        return [f"play, {mode} at call {at}: {p}" for p in problems]


def counted_calls(run: Run) -> list[str]:
    return [name for _, name, _ in run.calls]


def run_jobs(
    jobs: int, scenario: str, tasks: list[tuple[object, ...]], work: object, figures: Figures
) -> None:
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for problems in pool.map(lambda task: work(*task), tasks):  # type: ignore[operator]
            if problems is not None:
                figures.add(scenario, 0, 1, 0 if problems else 1)
                figures.problems += problems


def sweep_load(
    library: Path,
    texts: LoadTexts,
    scenario: str,
    modes: tuple[str, ...],
    jobs: int,
    figures: Figures,
) -> None:
    """Counts the calls of one load in `scenario`, then faults each in turn."""
    with scratch() as folder:
        try:
            counting = load(set_up_load(scenario, folder, texts), library)
        except Unavailable as reason:
            figures.unavailable[scenario] = str(reason)
            return
    calls = counted_calls(counting)
    if counting.returncode != 0 or not calls:
        figures.problems.append(f"{scenario}: the counting load failed: {counting.output}")
        return
    figures.add(scenario, len(calls), 0, 0)
    tasks: list[tuple[object, ...]] = [
        (library, texts, scenario, at, mode)
        for at, call in enumerate(calls, start=1)
        for mode in modes
        if applicable(mode, call)
    ]
    run_jobs(jobs, scenario, tasks, one_load_fault, figures)


def play_calls(calls: list[tuple[int, str, str]]) -> list[tuple[int, str]]:
    """The calls of a play run to fault. The live chart is written again at every spin
    in the same calls, so only its first and last writes are faulted."""
    chart = [number for number, _, path in calls if "/charts/" in path]
    return [
        (number, name)
        for number, name, path in calls
        if not (len(chart) > 16 and "/charts/" in path and chart[7] < number < chart[-8])
    ]


def sweep_play(
    library: Path, modes: tuple[str, ...], jobs: int, figures: Figures, chart: bool
) -> None:
    """Counts the calls of one `quintara play` run on its output folder, then faults each
    chosen one."""
    scenario = "play, with its chart" if chart else "play"
    with scratch() as folder:
        out = folder / "out"
        counting = play(out, library, chart=chart)
        runs = stored_runs(out)
    if counting.returncode != 0 or not counting.calls or len(runs) != 1:
        figures.problems.append(f"play: the counting run failed: {counting.output[-800:]}")
        return
    chosen = play_calls(counting.paths)
    figures.add(scenario, len(chosen), 0, 0)
    tasks: list[tuple[object, ...]] = [
        (library, at, mode, runs[0], chart)
        for at, call in chosen
        for mode in modes
        if applicable(mode, call)
    ]
    run_jobs(jobs, scenario, tasks, one_play_fault, figures)


def sweep(library: Path, modes: tuple[str, ...], jobs: int, with_play: bool = True) -> Figures:
    figures = Figures()
    texts = load_texts()
    for scenario in LOAD_SCENARIOS:
        sweep_load(library, texts, scenario, modes, jobs, figures)
    if with_play:
        sweep_play(library, modes, jobs, figures, chart=False)
        if modes == FULL_MODES:
            sweep_play(library, modes, jobs, figures, chart=True)
    return figures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", type=Path, required=True, help="the fault library")
    parser.add_argument("--full", action="store_true", help="every fault, not the short run's")
    parser.add_argument("--jobs", type=int, default=3, help="faults injected at once")
    args = parser.parse_args()
    modes = FULL_MODES if args.full else SHORT_MODES
    figures = sweep(args.library.resolve(), modes, args.jobs)
    print(figures.table(modes))
    for problem in figures.problems:
        print(problem)
    return 1 if figures.problems else 0


if __name__ == "__main__":
    sys.exit(main())
