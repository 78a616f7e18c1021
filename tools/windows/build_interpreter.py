"""Builds the Windows test interpreter: CPython 3.11 for win_amd64, cross-compiled with mingw-w64.

Neither package registry ships a Windows CPython, so the Windows stage builds its own from
Debian's source package of python3.11 (upstream CPython): `apt-get source` with a source list
of this build's own, for the mirror that the system's list names. A native build of the same
tree makes the frozen modules and deepfreeze.c (bytecode and code objects, the same on every
platform); mingw-w64 then compiles the C files that PCbuild/pythoncore.vcxproj lists into
python311.dll, Programs/python.c into python.exe, and the extension modules the tests need
into .pyd files. The result is laid out as an installed Windows Python:

    <out>/python.exe, python311.dll, Lib/, DLLs/*.pyd, include/, libs/libpython311.dll.a

It is built once: <out>/.ready holds a digest of this script and of the source package, and a
second call with the same digest does nothing.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import xml.etree.ElementTree as ET
from pathlib import Path

CROSS = "x86_64-w64-mingw32"
CC = f"{CROSS}-gcc-posix"
VERSION = "3.11"
DLL = "python311"

# The Debian packages this build runs: the cross compiler, Wine to run its result, zlib for
# mingw-w64 (the core's zlib module), and what the native build of the same tree needs.
DEBIAN_PACKAGES = [
    "g++-mingw-w64-x86-64-posix",
    "wine",
    "wine64",
    "libz-mingw-w64-dev",
    "build-essential",
]
TOOLS = [CC, "wine", "make", "gcc"]
ZLIB = Path(f"/usr/{CROSS}/lib/libz.a")

# The extension modules built as .pyd, each from its PCbuild project: the ones that build
# with mingw-w64 and that the tests or pytest may import. _ctypes, _ssl, _sqlite3 and
# _decimal need libraries of their own (libffi, OpenSSL, SQLite, libmpdec) and are left out:
# the standard library falls back to _pydecimal, and nothing the tests run needs the others.
EXTENSIONS = [
    "_asyncio",
    "_elementtree",
    "_multiprocessing",
    "_overlapped",
    "_queue",
    "_socket",
    "pyexpat",
    "select",
    "unicodedata",
]

# Windows libraries for each link, by the names that PCbuild's projects give.
CORE_LIBRARIES = ["version", "ws2_32", "pathcch", "bcrypt", "shlwapi", "advapi32", ":libz.a"]

WARNINGS_OFF = ["-w"]  # third-party C compiled as it is: its warnings are not ours to fix
OPTIMISE = ["-O2", "-fno-strict-aliasing", "-fwrapv"]


STARTED = time.monotonic()


def log(message: str) -> None:
    """One step's line, with the seconds since the build started."""
    print(f"[windows-python {time.monotonic() - STARTED:5.1f} s] {message}", flush=True)


def run(command: list[str], cwd: Path | None = None, quiet: bool = False) -> None:
    output = subprocess.DEVNULL if quiet else None
    subprocess.run(command, cwd=cwd, check=True, stdout=output)


def ensure_tools() -> None:
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    missing += [] if ZLIB.exists() else [str(ZLIB)]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(
            f"missing {', '.join(missing)}: install these Debian packages first (as root): "
            + " ".join(DEBIAN_PACKAGES)
        )
    log("installing " + " ".join(DEBIAN_PACKAGES))
    env = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", *DEBIAN_PACKAGES], check=True, env=env)


def system_mirror() -> tuple[str, str]:
    """The Debian mirror and release that the system's own package list names."""
    for path in [Path("/etc/apt/sources.list.d/debian.sources"), Path("/etc/apt/sources.list")]:
        if not path.exists():
            continue
        text = path.read_text()
        uris = re.search(r"^URIs:\s*(\S+)", text, re.MULTILINE)
        suites = re.search(r"^Suites:\s*(\S+)", text, re.MULTILINE)
        if uris and suites:
            return uris.group(1), suites.group(1)
        line = re.search(r"^deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+(\S+)", text, re.MULTILINE)
        if line:
            return line.group(1), line.group(2)
    sys.exit("no Debian mirror found in /etc/apt/sources.list.d/debian.sources or sources.list")


def fetch_source(work: Path) -> Path:
    """Debian's source package of python3.11, through a source list of this build's own."""
    downloads = work / "source"
    found = sorted(downloads.glob(f"python{VERSION}_*.orig.tar.gz"))
    if found:
        return found[-1]
    mirror, release = system_mirror()
    apt = work / "apt"
    for folder in ["lists/partial", "cache/archives/partial"]:
        (apt / folder).mkdir(parents=True, exist_ok=True)
    security = mirror.replace("/debian", "/debian-security")
    (apt / "sources.list").write_text(
        f"deb-src {mirror} {release} main\ndeb-src {security} {release}-security main\n"
    )
    options = [
        f"-oDir::Etc::SourceList={apt / 'sources.list'}",
        "-oDir::Etc::SourceParts=/dev/null",
        f"-oDir::State::Lists={apt / 'lists'}",
        f"-oDir::Cache={apt / 'cache'}",
        "-oDebug::NoLocking=1",  # the lists are this build's own: no lock to share
    ]
    log(f"fetching Debian's python{VERSION} source from {mirror} {release}")
    run(["apt-get", *options, "-qq", "update"])
    downloads.mkdir(parents=True, exist_ok=True)
    run(["apt-get", *options, "-qq", "source", "--download-only", f"python{VERSION}"], downloads)
    found = sorted(downloads.glob(f"python{VERSION}_*.orig.tar.gz"))
    if not found:
        sys.exit(f"apt-get source python{VERSION} brought no .orig.tar.gz into {downloads}")
    return found[-1]


def replace_once(path: Path, old: str, new: str) -> None:
    text = path.read_text(encoding="latin-1")
    if text.count(old) != 1:
        sys.exit(f"{path}: the text to change is not there exactly once: {old[:60]!r}")
    path.write_text(text.replace(old, new), encoding="latin-1")


def patch_tree(tree: Path) -> None:
    """The three changes that let mingw-w64 build the tree that MSVC builds upstream."""
    # PC/pyconfig.h defines MS_WIN64 and the platform tag only for MSVC, and picks no
    # atomics for gcc.
    replace_once(
        tree / "PC/pyconfig.h",
        '#define COMPILER "[gcc]"\n',
        '#define COMPILER "[gcc]"\n'
        '#ifdef _WIN64\n#define MS_WIN64\n#define PYD_PLATFORM_TAG "win_amd64"\n#endif\n'
        "#define HAVE_BUILTIN_ATOMIC 1\n",
    )
    # _Py_CheckPython3 is declared without `static` in a header that only gcc reads.
    replace_once(
        tree / "Python/dynload_win.c",
        "static int\n_Py_CheckPython3(void)",
        "int\n_Py_CheckPython3(void)",
    )
    # mingw-w64's IPPROTO values are macros already, and some of the WinSock2-only ones are
    # missing: the block that turns MSVC's enum into macros is for MSVC only.
    replace_once(
        tree / "Modules/socketmodule.c",
        "/* Macros based on the IPPROTO enum, see: https://bugs.python.org/issue29515 */\n"
        "#ifdef MS_WINDOWS\n",
        "/* Macros based on the IPPROTO enum, see: https://bugs.python.org/issue29515 */\n"
        "#if defined(MS_WINDOWS) && defined(_MSC_VER)\n",
    )


def project_sources(project: Path) -> tuple[list[str], list[str]]:
    """The C files and the preprocessor definitions of one PCbuild project."""
    namespace = {"m": "http://schemas.microsoft.com/developer/msbuild/2003"}
    root = ET.parse(project).getroot()
    sources = []
    # Item groups with a condition hold what needs the externals (zlib's own sources).
    for group in root.iterfind("m:ItemGroup", namespace):
        if "Condition" in group.attrib:
            continue
        for item in group.iterfind("m:ClCompile", namespace):
            include = item.get("Include")
            if include and "$(" not in include:
                sources.append(include.replace("\\", "/").removeprefix("../"))
    # Definitions as -D, include folders (relative to PCbuild/) as -I.
    flags = []
    for kind, flag in [("PreprocessorDefinitions", "-D"), ("AdditionalIncludeDirectories", "-I")]:
        for group in root.iterfind(f".//m:ItemDefinitionGroup/m:ClCompile/m:{kind}", namespace):
            if group.attrib.get("Condition"):
                continue
            for value in (group.text or "").split(";"):
                value = value.strip().replace("$(PySourcePath)", "..\\").replace("\\", "/")
                if value and "%(" not in value and "$(" not in value:
                    path = project.parent / value
                    flags.append(flag + (str(path.resolve()) if flag == "-I" else value))
    return sources, flags


def compile_all(jobs: list[list[str]], parallel: int) -> None:
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        failures = [
            job for job, code in zip(jobs, pool.map(lambda job: subprocess.call(job), jobs)) if code
        ]
    if failures:
        sys.exit(f"{len(failures)} compile(s) failed, the first: {' '.join(failures[0])}")


def build(tree: Path, native: Path, objects: Path, out: Path, parallel: int) -> None:
    pcbuild = tree / "PCbuild"
    includes = [f"-I{tree / folder}" for folder in ["Include", "Include/internal", "PC"]]
    base = [CC, *OPTIMISE, *WARNINGS_OFF, "-DWIN32", "-D_WIN32", "-D_WIN64", "-DNDEBUG", *includes]
    base.append('-DPY3_DLLNAME=L"python3"')

    # The frozen modules and deepfreeze.c of the native build take the place of the ones
    # that PCbuild makes with _freeze_module.exe.
    for generated in ["Python/frozen_modules", "Python/deepfreeze"]:
        shutil.copytree(native / generated, tree / generated, dirs_exist_ok=True)

    sources, _ = project_sources(pcbuild / "pythoncore.vcxproj")
    sources.append("Modules/zlibmodule.c")
    core = [
        *base,
        "-I",
        str(tree / "Python"),
        "-D_USRDLL",
        "-DPy_BUILD_CORE",
        "-DPy_BUILD_CORE_BUILTIN",
        "-DPy_ENABLE_SHARED",
        f'-DMS_DLL_ID="{VERSION}"',
        "-D_Py_HAVE_ZLIB",
    ]
    per_file = {
        "Modules/getpath.c": [
            "-DPREFIX=NULL",
            "-DEXEC_PREFIX=NULL",
            "-DVERSION=NULL",
            '-DVPATH="..\\\\.."',
            '-DPYDEBUGEXT=""',
            '-DPLATLIBDIR="DLLs"',
        ],
        "Python/sysmodule.c": ['-DVPATH="..\\\\.."'],
        "Modules/getbuildinfo.c": ['-DGITVERSION=""', '-DGITTAG=""', '-DGITBRANCH=""'],
    }
    core_objects = []
    jobs = []
    for source in sources:
        target = objects / "core" / (source.replace("/", "_") + ".o")
        core_objects.append(target)
        jobs.append([*core, *per_file.get(source, []), "-c", str(tree / source), "-o", str(target)])
    (objects / "core").mkdir(parents=True, exist_ok=True)
    log(f"compiling {len(jobs)} files of python{VERSION[0]}{VERSION[2:]}.dll")
    compile_all(jobs, parallel)

    out.mkdir(parents=True, exist_ok=True)
    (out / "libs").mkdir(exist_ok=True)
    static = ["-static-libgcc", "-Wl,-Bstatic", "-lwinpthread", "-Wl,-Bdynamic"]
    run(
        [
            CC,
            "-shared",
            "-o",
            str(out / f"{DLL}.dll"),
            *map(str, core_objects),
            f"-Wl,--out-implib,{out / 'libs' / f'lib{DLL}.dll.a'}",
            *[f"-l{library}" for library in CORE_LIBRARIES],
            *static,
        ]
    )
    run(
        [
            *base,
            "-municode",
            "-DPy_BUILD_CORE",
            "-D_CONSOLE",
            str(tree / "Programs/python.c"),
            "-o",
            str(out / "python.exe"),
            str(out / "libs" / f"lib{DLL}.dll.a"),
            *static,
        ]
    )

    (out / "DLLs").mkdir(exist_ok=True)
    module_jobs = []
    for name in EXTENSIONS:
        module_sources, flags = project_sources(pcbuild / f"{name}.vcxproj")
        command = [*base, *flags, "-shared"]
        command += [str(tree / source) for source in module_sources]
        command += ["-o", str(out / "DLLs" / f"{name}.pyd"), str(out / "libs" / f"lib{DLL}.dll.a")]
        command += ["-lws2_32", "-liphlpapi", *static]
        module_jobs.append(command)
    log(f"compiling {len(module_jobs)} extension modules")
    compile_all(module_jobs, parallel)

    # The standard library without its own tests, and the headers extension modules need.
    shutil.rmtree(out / "Lib", ignore_errors=True)
    shutil.copytree(
        tree / "Lib",
        out / "Lib",
        ignore=shutil.ignore_patterns("test", "idlelib", "tkinter", "turtledemo", "__pycache__"),
    )
    shutil.rmtree(out / "include", ignore_errors=True)
    shutil.copytree(tree / "Include", out / "include")
    shutil.copy(tree / "PC/pyconfig.h", out / "include" / "pyconfig.h")


def native_build(tree: Path, native: Path, parallel: int) -> None:
    """The frozen modules and deepfreeze.c, from a native build of the same tree."""
    if (native / "Python/deepfreeze/deepfreeze.c").exists():
        return
    native.mkdir(parents=True, exist_ok=True)
    log("configuring and building the native tree for the frozen modules")
    run([str(tree / "configure"), "-q", "--without-ensurepip"], native, quiet=True)
    run(["make", f"-j{parallel}", "-s", "Python/deepfreeze/deepfreeze.c"], native, quiet=True)


def digest(source: Path) -> str:
    hasher = hashlib.sha256(Path(__file__).read_bytes())
    hasher.update(source.name.encode())
    return hasher.hexdigest()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", type=Path, default=Path("build/windows"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    options = parser.parse_args()
    work: Path = options.work.resolve()
    out = work / "python"

    ensure_tools()
    source = fetch_source(work)
    stamp = out / ".ready"
    if stamp.exists() and stamp.read_text() == digest(source):
        return
    tree = work / "tree"
    shutil.rmtree(tree, ignore_errors=True)
    shutil.rmtree(work / "objects", ignore_errors=True)
    log(f"unpacking {source.name}")
    with tarfile.open(source) as archive:
        top = archive.getnames()[0].split("/")[0]
        archive.extractall(work, filter="data")
    (work / top).rename(tree)
    patch_tree(tree)
    native_build(tree, work / "native", options.jobs)
    build(tree, work / "native", work / "objects", out, options.jobs)
    stamp.write_text(digest(source))
    log(f"built {out / 'python.exe'}")


if __name__ == "__main__":
    main()
