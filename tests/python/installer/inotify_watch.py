"""Linux inotify through ctypes on libc, for the tests that must act at the very moment
the installer touches a file: the standard library has no binding of its own."""

import os
import struct
import sys

# Importable everywhere, usable on Linux only: its users skip their tests elsewhere.
INOTIFY = sys.platform == "linux"
if INOTIFY:
    import ctypes
    import ctypes.util

IN_ACCESS = 0x001
IN_MODIFY = 0x002
IN_CLOSE_NOWRITE = 0x010
IN_OPEN = 0x020
IN_CREATE = 0x100
IN_CLOEXEC = 0o2000000

_EVENT_HEADER = struct.Struct("iIII")  # wd, mask, cookie, len
if INOTIFY:
    _libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


class Watch:
    """One inotify instance watching one path; `next_event` blocks until it reports."""

    def __init__(self, path, mask):
        self.fd = _libc.inotify_init1(IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(path), mask) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "inotify_add_watch", path)
        self._pending = b""

    def next_event(self):
        """The (mask, name) of the next event; name is empty for the watched file itself."""
        while len(self._pending) < _EVENT_HEADER.size:
            self._pending += os.read(self.fd, 4096)
        _wd, mask, _cookie, length = _EVENT_HEADER.unpack_from(self._pending)
        end = _EVENT_HEADER.size + length
        while len(self._pending) < end:
            self._pending += os.read(self.fd, 4096)
        name = self._pending[_EVENT_HEADER.size : end].rstrip(b"\0").decode()
        self._pending = self._pending[end:]
        return mask, name

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
