"""Adds the Quintara plan to the host's index.html and scripts.js when loaded.

The load has run by the time the module is imported; the values below are those it
used. Every parameter may be passed by position or by name.
"""

from collections.abc import Iterable

from _typeshed import StrOrBytesPath

# The option for the strategy dropdown of index.html.
code1: str
# The call of the check, for scripts.js.
code2: str
# The check itself, `toggleQuintaraOptions`, for scripts.js.
code3: str
# The folder of the host's pages: sys._MEIPASS when the host publishes it, else the
# folder of this module's library file.
base_path: str
file_path_html: str
file_path_js: str

def add_code_after_line(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(
    file_path: StrOrBytesPath, code_to_add: str, target_line: str
) -> None: ...
def add_code_after_three_lines(
    file_path: StrOrBytesPath, code_to_add: str, target_line: str
) -> None: ...
def delete_blocks_from_html_file(
    file_path: StrOrBytesPath, start_markers: Iterable[str]
) -> None: ...
def delete_blocks_from_js_file(file_path: StrOrBytesPath, start_markers: Iterable[str]) -> None: ...
