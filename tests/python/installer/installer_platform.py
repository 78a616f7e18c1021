"""What the platform under the tests lacks, for the tests that need it: Windows has no
POSIX users, modes, FIFOs, inotify or /proc; Wine, which runs the Windows interpreter in
`make windows-test`, emulates symbolic links and read-only files through the Unix side,
where its user may be root."""

import sys

WINDOWS = sys.platform == "win32"


def _under_wine() -> bool:
    if sys.platform != "win32":
        return False
    import winreg

    try:
        winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, r"Software\Wine").Close()
    except OSError:
        return False
    return True


UNDER_WINE = _under_wine()
