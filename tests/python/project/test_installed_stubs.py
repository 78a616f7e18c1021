"""A host's code type-checked against the installed package, as a host author's mypy
sees it from outside the source tree: the stubs come with the modules."""

import re
import subprocess
import sys
import textwrap
from pathlib import Path

HOST_CODE = textwrap.dedent(
    """\
    import Add_strategy_Quintara
    import Quintara
    from quintara_cli import _odds
    from quintara_host_protocols import RotafluxModule

    reveal_type(Quintara.Quintara_Simulator(1, 100, 20, 100))
    reveal_type(Quintara.Quintara_Optimal_Base_Unit("casino", "table", "EUR", 100, 20, 100))
    reveal_type(Add_strategy_Quintara.code1)
    reveal_type(_odds.exact_probability(1, 100, 20, 100, table_max=20))
    Quintara.Quintara_Percentage("1", 100, 20, 100)
    Add_strategy_Quintara.add_code_after_line("index.html", "<p>", target_line=3)
    host: RotafluxModule = Quintara
    """
)


def test_the_installed_modules_bring_their_types(tmp_path: Path) -> None:
    (tmp_path / "host.py").write_text(HOST_CODE)
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "host.py"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
    )
    found = re.findall(r"host\.py:(\d+): (error|note): (.*)", result.stdout)
    revealed = [text for _, kind, text in found if text.startswith("Revealed type")]
    assert revealed == [
        """Revealed type is "Literal['yes'] | Literal['no']\"""",
        'Revealed type is "tuple[Any, float]"',
        'Revealed type is "str"',
        'Revealed type is "float"',
    ], result.stdout
    errors = {int(line) for line, kind, _ in found if kind == "error"}
    assert errors == {10, 11, 12}, result.stdout
