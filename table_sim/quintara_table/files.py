"""Writing the host's files of a run whole: a reader sees the old file or the new one.

Each file is written beside its place as `NAME.partial` and renamed into place once
complete and synced; a write that fails removes its partial file, so a full disk leaves
no half file behind. The writer holds an exclusive flock(2) on its partial file while it
writes, so a partial file that nobody holds belongs to a process killed mid-write: the
next write into the same folder removes it, and a live writer's is never touched.
"""

from __future__ import annotations

import contextlib
import fcntl
import os
from pathlib import Path
from typing import BinaryIO, Callable, Union

Content = Union[bytes, Callable[[BinaryIO], object]]

PARTIAL_SUFFIX = ".partial"


def written_whole(path: Path, content: Content, *, exclusive: bool = False) -> None:
    """Writes `content` (bytes, or a function writing into a binary file) as `path`.

    With `exclusive`, an existing `path` is never replaced: FileExistsError instead.
    """
    remove_dead_partials(path.parent)
    partial = path.with_name(f"{path.name}{PARTIAL_SUFFIX}")
    file = None
    try:
        # Held open, and locked, until the file has its name.
        file = _locked_partial(partial)
        if isinstance(content, bytes):
            file.write(content)
        else:
            content(file)
        file.flush()
        os.fsync(file.fileno())
        if exclusive:
            os.link(partial, path)
        else:
            os.replace(partial, path)
    except BaseException:
        if file is not None:
            with contextlib.suppress(OSError):
                file.close()
        with contextlib.suppress(OSError):
            os.unlink(partial)
        raise
    # The file is in place, whole and synced: a close that fails now loses nothing, and a
    # partial name that stays is the next write's to remove.
    with contextlib.suppress(OSError):
        file.close()
    if exclusive:
        with contextlib.suppress(OSError):
            os.unlink(partial)


def _locked_partial(partial: Path) -> BinaryIO:
    """`partial` created afresh and locked; the lock is taken on the file its name still
    names, since another write may have taken an unlocked one for dead and removed it."""
    while True:
        file = open(partial, "wb")  # noqa: SIM115 (the caller closes it)
        try:
            fcntl.flock(file.fileno(), fcntl.LOCK_EX)
            if os.path.samestat(os.fstat(file.fileno()), os.lstat(partial)):
                return file
        except FileNotFoundError:
            pass
        except BaseException:
            file.close()
            raise
        file.close()


def remove_dead_partials(folder: Path) -> None:
    """Removes the partial files in `folder` that no live writer holds."""
    try:
        names = [name for name in os.listdir(folder) if name.endswith(PARTIAL_SUFFIX)]
    except OSError:
        return
    for name in names:
        partial = folder / name
        with contextlib.suppress(OSError):
            descriptor = os.open(partial, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            try:
                fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                # Still the file that was locked: a writer may have replaced the name.
                if os.path.samestat(os.fstat(descriptor), os.lstat(partial)):
                    os.unlink(partial)
            finally:
                os.close(descriptor)


def failure_text(error: BaseException) -> str:
    """The cause of a failure in the system's words, without the file it concerns:
    `No space left on device`."""
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(getattr(error, "reason", None) or error)
