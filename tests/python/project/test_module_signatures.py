"""The extension modules show the very parameters they bind, so that help(), editors
and the stub check read them from the modules themselves."""

import inspect
from types import BuiltinFunctionType, ModuleType

import pytest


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
