"""Writing the host's files of a run whole: a reader sees the old file or the new one.

Each file is written beside its place as `NAME.partial` and renamed into place once
complete and synced; a write that fails removes its partial file, so a full disk leaves
no half file behind, and a process killed while writing leaves none under the real name
(its partial file is replaced by the next write of the same file).
"""

from __future__ import annotations

import contextlib
import os
from pathlib import Path
from typing import BinaryIO, Callable, Union

Content = Union[bytes, Callable[[BinaryIO], object]]


def written_whole(path: Path, content: Content, *, exclusive: bool = False) -> None:
    """Writes `content` (bytes, or a function writing into a binary file) as `path`.

    With `exclusive`, an existing `path` is never replaced: FileExistsError instead.
    """
    partial = path.with_name(f"{path.name}.partial")
    try:
        with open(partial, "wb") as file:
            if isinstance(content, bytes):
                file.write(content)
            else:
                content(file)
            file.flush()
            os.fsync(file.fileno())
        if exclusive:
            os.link(partial, path)
            os.unlink(partial)
        else:
            os.replace(partial, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(partial)
        raise


def failure_text(error: BaseException) -> str:
    """The cause of a failure in the system's words, without the file it concerns:
    `No space left on device`."""
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(getattr(error, "reason", None) or error)
