"""Pages that block: a FIFO (or a slow network mount) holds the load in open() or read()
for as long as nobody writes to it. Meanwhile the host's other threads must run, and
Ctrl-C must end the load with KeyboardInterrupt, as it ends Python's own open(). A FIFO
page is written in place, never replaced by a regular file."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

TICK_SECONDS = 0.005

needs_fifo = pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="FIFOs are POSIX's")

LOAD_WITH_TICKER = rf"""
import sys, threading, time
ticks = 0

def tick():
    global ticks
    while True:
        ticks += 1
        time.sleep({TICK_SECONDS!r})

threading.Thread(target=tick, daemon=True).start()
sys._MEIPASS = sys.argv[1]
time.sleep(0.05)
print("loading", ticks, flush=True)
try:
    import Add_strategy_Quintara
except KeyboardInterrupt:
    print("interrupted", ticks, flush=True)
"""


@needs_fifo
def test_ctrl_c_ends_a_load_blocked_on_a_fifo_page(tmp_path, library_path):
    host = tmp_path / "host"
    host.mkdir()
    os.mkfifo(host / "index.html")
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    child = subprocess.Popen(
        [sys.executable, "-c", LOAD_WITH_TICKER, str(host)],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    assert child.stdout is not None
    try:
        word, before = child.stdout.readline().split()
        assert word == "loading"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the load ignored Ctrl-C")
    assert child.returncode == 0, err
    word, after = out.split()
    assert word == "interrupted"
    # The ticker ran on while the load waited for the FIFO (a hundred ticks if the
    # machine is idle); with the GIL held it would not have ticked at all.
    assert int(after) - int(before) >= 10


# The host's side of a FIFO page: it writes the page's text into the FIFO, then reads
# back what the rewrite sends. After ten seconds it opens the FIFO both ways without
# waiting, which frees an operation still blocked on it, and gives up.
FIFO_PEER = r"""
import os, signal, sys
fifo = sys.argv[1]

def give_up(*_):
    os.close(os.open(fifo, os.O_RDWR | os.O_NONBLOCK))
    sys.exit("no rewrite came")

signal.signal(signal.SIGALRM, give_up)
signal.alarm(10)
with open(fifo, "wb") as page:
    page.write(b"T\nX\n")
with open(fifo, "rb") as page:
    sys.stdout.buffer.write(page.read())
"""


@needs_fifo
def test_a_fifo_page_is_written_in_place(installer, tmp_path):
    fifo = tmp_path / "index.html"
    os.mkfifo(fifo)
    peer = subprocess.Popen(
        [sys.executable, "-c", FIFO_PEER, str(fifo)], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    installer.add_code_after_line(str(fifo), "\nC\n", "T")
    received, err = peer.communicate(timeout=20)
    assert peer.returncode == 0, err
    assert received == b"T\nC\nX\n"
    assert fifo.is_fifo()
    assert os.listdir(tmp_path) == ["index.html"]
