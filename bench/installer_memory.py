"""Peak memory per line of the installer's operations on a page of many short lines.

Each measurement runs in a fresh interpreter: it imports `Add_strategy_Quintara` (its
load edits an empty folder), notes its resident memory, runs one operation on the page
and reads the peak resident memory of the process; the difference over the page's line
count is the figure. The same is measured for Python's own readlines-and-rewrite of the
page, as a yardstick.

Run after `pip install .` (or `make bench`): python bench/installer_memory.py
"""

import json
import os
import subprocess
import sys
import tempfile

LINES = 2_000_000
LINE = "x = 1;\n"

CHILD = r"""
import io, json, os, sys, contextlib
page, operation = sys.argv[1], sys.argv[2]
sys._MEIPASS = sys.argv[3]
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Quintara as installer

def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def peak_resident_bytes():
    # VmHWM starts afresh at exec; ru_maxrss would carry the parent's peak over.
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmHWM:"))
    return int(line.split()[1]) * 1024

def python_rewrite(path):
    with open(path) as file:
        lines = file.readlines()
    new_lines = [line for line in lines]
    new_lines.insert(len(lines) // 2, "inserted\n")
    with open(path, "w") as file:
        file.writelines(new_lines)

operations = {
    "add_code_after_line": lambda: installer.add_code_after_line(page, "\nC\n", "ANCHOR"),
    "delete_blocks_from_js_file": lambda: installer.delete_blocks_from_js_file(page, ["ANCHOR"]),
    "python_readlines": lambda: python_rewrite(page),
}
before = resident_bytes()
operations[operation]()
print(json.dumps({"before": before, "peak": peak_resident_bytes()}))
"""


def measure(operation, page, empty):
    result = subprocess.run(
        [sys.executable, "-c", CHILD, page, operation, empty],
        capture_output=True,
        text=True,
        check=True,
    )
    figures = json.loads(result.stdout)
    return (figures["peak"] - figures["before"]) / LINES


def main():
    with tempfile.TemporaryDirectory() as folder:
        empty = os.path.join(folder, "empty")
        os.mkdir(empty)
        page = os.path.join(folder, "scripts.js")
        lines = [LINE] * LINES
        lines[LINES // 2] = "ANCHOR\n"
        text = "".join(lines)
        print(f"page: {LINES} lines of {len(LINE)} bytes ({len(text) / 2**20:.1f} MiB)")
        for operation in ("add_code_after_line", "delete_blocks_from_js_file", "python_readlines"):
            with open(page, "w") as file:
                file.write(text)
            print(f"  {operation:28s} {measure(operation, page, empty):6.1f} bytes per line")


if __name__ == "__main__":
    main()
