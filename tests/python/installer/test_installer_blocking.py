"""Pages that block: a FIFO (or a slow network mount) holds the load in open() or read()
for as long as nobody writes to it. Meanwhile the host's other threads must run, and
Ctrl-C must end the load with KeyboardInterrupt, as it ends Python's own open(). A FIFO
page is refused before anything is written to it: the text sent into a pipe is kept by
nothing.

Each step waits for what the other process does (a FIFO's other end opened, a line
written), never for a length of time, so that a busy machine only makes them slower."""

import errno
import os
import select
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

needs_fifo = pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="FIFOs are POSIX's")

# The child's ticker writes a line for each turn it takes, so the test sees it run.
LOAD_WITH_TICKER = r"""
import sys, threading, time

def tick():
    while True:
        print("tick", flush=True)
        time.sleep(0.001)

sys._MEIPASS = sys.argv[1]
print("loading", flush=True)
threading.Thread(target=tick, daemon=True).start()
try:
    import Add_strategy_Quintara
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""

# Long enough for a machine under any load; the test waits for events, not for this.
PATIENCE_SECONDS = 60


def next_line(child):
    """The child's next line, read byte by byte from its unbuffered pipe."""
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([child.stdout], [], [], PATIENCE_SECONDS)
        if not ready:
            pytest.fail("the child wrote nothing")
        byte = os.read(child.stdout.fileno(), 1)
        if not byte:
            pytest.fail(f"the child ended: {child.stderr.read()!r}")
        line += byte
    return line.decode()


def drain(child):
    """Drops what the child has written so far."""
    descriptor = child.stdout.fileno()
    while select.select([descriptor], [], [], 0)[0] and os.read(descriptor, 1 << 16):
        pass


def open_writer_once_read(fifo):
    """Opens the FIFO for writing once a reader waits in open() on it: until then a
    non-blocking open fails with ENXIO."""
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO or time.monotonic() > deadline:
                raise
        time.sleep(0.001)


@needs_fifo
def test_ctrl_c_ends_a_load_blocked_on_a_fifo_page(tmp_path, library_path):
    host = tmp_path / "host"
    host.mkdir()
    fifo = host / "index.html"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=str(Path(library_path).parent))
    child = subprocess.Popen(
        [sys.executable, "-c", LOAD_WITH_TICKER, str(host)],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        bufsize=0,
    )
    try:
        assert next_line(child) == "loading\n"
        # The load waits in open() on the page; with the write end open and nothing
        # written, it then waits in read().
        writer = open_writer_once_read(fifo)
        try:
            # The ticker goes on while the load waits; with the GIL held it would not.
            # Lines it wrote before the load began to wait are drained first.
            drain(child)
            ticks = 0
            while ticks < 10:
                ticks += next_line(child) == "tick\n"
            child.send_signal(signal.SIGINT)
            while next_line(child) != "interrupted\n":
                pass
        finally:
            os.close(writer)
        child.wait(timeout=PATIENCE_SECONDS)
    finally:
        if child.poll() is None:
            child.kill()
        child.communicate()
    assert child.returncode == 0


# The host's side of a FIFO page: it writes the page's text into the FIFO and closes it.
FIFO_PEER = r"""
import sys
with open(sys.argv[1], "wb") as page:
    page.write(b"T\nX\n")
"""


@needs_fifo
def test_a_fifo_page_is_refused_before_anything_is_written(installer, tmp_path, capsys):
    fifo = tmp_path / "index.html"
    os.mkfifo(fifo)
    peer = subprocess.Popen([sys.executable, "-c", FIFO_PEER, str(fifo)], stderr=subprocess.PIPE)
    installer.add_code_after_line(str(fifo), "\nC\n", "T")
    _, err = peer.communicate(timeout=PATIENCE_SECONDS)
    assert peer.returncode == 0, err
    assert capsys.readouterr().out == (
        f"An error occurred: '{fifo}' is a FIFO, not a regular file: it is left as it is, "
        "without this edit\n"
    )
    # Nothing waits to read a rewrite: a writer's open finds no reader.
    with pytest.raises(OSError) as no_reader:
        os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    assert no_reader.value.errno == errno.ENXIO
    assert fifo.is_fifo()
    assert os.listdir(tmp_path) == ["index.html"]
