"""The extension modules show the very parameters they bind, so that help(), editors
and the stub check read them from the modules themselves; the odds module, whose
signatures only pybind11's documentation lines give, has its stub compared here."""

import ast
import inspect
from pathlib import Path
from types import BuiltinFunctionType, ModuleType

import pytest

from quintara_cli import _odds


def operations(module: ModuleType) -> list[BuiltinFunctionType]:
    return [item for item in vars(module).values() if isinstance(item, BuiltinFunctionType)]


@pytest.mark.parametrize("module_fixture", ["engine", "installer"])
def test_every_operation_shows_the_parameters_it_binds(
    module_fixture: str, request: pytest.FixtureRequest
) -> None:
    module = request.getfixturevalue(module_fixture)
    assert operations(module)
    for operation in operations(module):
        name = operation.__name__
        parameters = list(inspect.signature(operation).parameters.values())
        assert parameters, name
        assert {p.kind for p in parameters} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}, name
        assert all(p.default is inspect.Parameter.empty for p in parameters), name
        # Every name shown binds: only the one added after them is refused, before the
        # operation does anything.
        by_name = dict.fromkeys((p.name for p in parameters), None)
        with pytest.raises(TypeError) as refused:
            operation(**by_name, not_a_parameter=None)
        unexpected = f"{name}() got an unexpected keyword argument 'not_a_parameter'"
        assert str(refused.value) == unexpected
        count = len(parameters)
        with pytest.raises(TypeError) as refused:
            operation(*[None] * (count + 1))
        assert str(refused.value) == (
            f"{name}() takes {count} positional argument{'s' * (count != 1)} "
            f"but {count + 1} were given"
        )
        assert operation.__doc__ and not operation.__doc__.startswith(name), name


def parameters(function: ast.FunctionDef) -> list[tuple[str, object]]:
    """(name, default) of every parameter; `...` where there is no default."""
    arguments = function.args
    defaults = [...] * (len(arguments.args) - len(arguments.defaults)) + [
        ast.literal_eval(default) for default in arguments.defaults
    ]
    return [(argument.arg, default) for argument, default in zip(arguments.args, defaults)]


def test_the_odds_stub_has_the_modules_own_signatures() -> None:
    stub = ast.parse(Path(_odds.__file__).with_name("_odds.pyi").read_text(encoding="utf-8"))
    stubbed = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    assert set(stubbed) == {item.__name__ for item in operations(_odds)}
    for name, function in stubbed.items():
        # pybind11 opens each documentation with the signature as Python would write it.
        shown = getattr(_odds, name).__doc__.splitlines()[0]
        (runtime,) = ast.parse(f"def {shown}: ...").body
        assert isinstance(runtime, ast.FunctionDef)
        assert parameters(function) == parameters(runtime), name
