"""The `Quintara` module as a host sees it: loading, argument binding, the analysis
operations, host values and failures across the boundary, threads and memory."""

import contextlib
import decimal
import fractions
import io
import math
import os
import pathlib
import sys
import threading
import traceback

import pytest

from fresh_interpreter import run_python, write_host

OPERATIONS = {
    "Quintara_Strategy",
    "Quintara_Simulator",
    "Quintara_Percentage",
    "Quintara_Optimal_Base_Unit",
}


class TestLoading:
    def test_binds_the_host_modules_in_order_once_and_publishes_four_operations(self, tmp_path):
        host = write_host(tmp_path / "host")
        result = run_python(
            """
            import Quintara, importlib
            again = importlib.import_module("Quintara")
            print(again is Quintara)
            print(sorted(n for n in dir(Quintara) if not n.startswith("__")))
        """,
            host,
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines() == [
            "loading Rotaflux",
            "loading Live_Graph",
            "True",
            str(sorted(OPERATIONS)),
        ]

    def test_a_fresh_import_gets_the_engine_already_set_up(self, tmp_path):
        host = write_host(tmp_path / "host")
        result = run_python(
            """
            import sys
            import Quintara
            first = Quintara
            del sys.modules["Quintara"], sys.modules["Rotaflux"]
            import Quintara
            print(Quintara is not first, Quintara.Quintara_Simulator(1, 100, 0, 100))
        """,
            host,
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines() == ["loading Rotaflux", "loading Live_Graph", "True yes"]

    @pytest.mark.parametrize(
        "broken, message",
        [
            ("Rotaflux", "No module named 'Rotaflux'"),
            ("Live_Graph", "No module named 'Live_Graph'"),
        ],
    )
    def test_a_missing_host_module_fails_the_load_and_publishes_nothing(
        self, tmp_path, broken, message
    ):
        host = write_host(
            tmp_path / "host",
            live_graph=None if broken == "Live_Graph" else "class LiveGraph: pass\n",
        )
        if broken == "Rotaflux":
            (host / "Rotaflux.py").unlink()
        result = run_python(
            """
            import sys
            try:
                import Quintara
            except ImportError as error:
                print(type(error).__name__, error)
            print("Quintara" in sys.modules)
        """,
            host,
        )
        assert result.returncode == 0, result.stderr
        assert f"ModuleNotFoundError {message}" in result.stdout
        assert result.stdout.splitlines()[-1] == "False"

    def test_a_failing_host_import_reaches_the_host_unchanged(self, tmp_path):
        host = write_host(tmp_path / "host", rotaflux="raise RuntimeError('no casino page')\n")
        result = run_python(
            """
            try:
                import Quintara
            except RuntimeError as error:
                print("RuntimeError", error)
        """,
            host,
        )
        assert "RuntimeError no casino page" in result.stdout, result.stderr


SIMULATOR_ARGUMENTS = (1, 100, 20, 100)


@pytest.mark.parametrize(
    "operation, args, kwargs, message",
    [
        (
            "Quintara_Simulator",
            (1, 100, 20),
            {},
            "Quintara_Simulator() missing 1 required positional argument: 'max_loss'",
        ),
        (
            "Quintara_Simulator",
            (1, 100),
            {},
            "Quintara_Simulator() missing 2 required positional arguments: 'goal' and 'max_loss'",
        ),
        (
            "Quintara_Percentage",
            (),
            {"goal": 1},
            "Quintara_Percentage() missing 3 required positional arguments: "
            "'base_unit', 'initial_balance', and 'max_loss'",
        ),
        (
            "Quintara_Simulator",
            (1, 100, 20, 100, 5),
            {},
            "Quintara_Simulator() takes 4 positional arguments but 5 were given",
        ),
        (
            "Quintara_Simulator",
            (1, 100, 20),
            {"base_unit": 1, "max_loss": 1},
            "Quintara_Simulator() got multiple values for argument 'base_unit'",
        ),
        (
            "Quintara_Simulator",
            (1, 100, 20, 100),
            {"speed": 2},
            "Quintara_Simulator() got an unexpected keyword argument 'speed'",
        ),
        # CPython settles the keywords before it counts the positional values.
        (
            "Quintara_Simulator",
            (1, 100, 20, 100, 5),
            {"speed": 2},
            "Quintara_Simulator() got an unexpected keyword argument 'speed'",
        ),
        (
            "Quintara_Simulator",
            (1, 100, 20, 100, 5),
            {"base_unit": 2},
            "Quintara_Simulator() got multiple values for argument 'base_unit'",
        ),
        (
            "Quintara_Simulator",
            (1, 100, 20, 100),
            {"\udcff": 2},
            "Quintara_Simulator() got an unexpected keyword argument '\udcff'",
        ),
        (
            "Quintara_Simulator",
            (1, 100, 20, 100),
            {"a\x00b": 2},
            "Quintara_Simulator() got an unexpected keyword argument 'a\x00b'",
        ),
        (
            "Quintara_Optimal_Base_Unit",
            ("c", "t", "EUR", 100, 20),
            {},
            "Quintara_Optimal_Base_Unit() missing 1 required positional argument: 'max_loss'",
        ),
        (
            "Quintara_Strategy",
            tuple(range(12)),
            {},
            "Quintara_Strategy() takes 11 positional arguments but 12 were given",
        ),
        (
            "Quintara_Strategy",
            tuple(range(9)),
            {"version": 1},
            "Quintara_Strategy() missing 1 required positional argument: 'liveStats'",
        ),
        (
            "Quintara_Simulator",
            ("1", 100, 20, 100),
            {},
            "Quintara_Simulator() argument 'base_unit' must be a real number, not str",
        ),
        (
            "Quintara_Percentage",
            (1, 100, None, 100),
            {},
            "Quintara_Percentage() argument 'goal' must be a real number, not NoneType",
        ),
        (
            "Quintara_Optimal_Base_Unit",
            ("c", "t", "EUR", 100, 20, 3j),
            {},
            "Quintara_Optimal_Base_Unit() argument 'max_loss' must be a real number, not complex",
        ),
    ],
)
def test_calls_that_do_not_bind_fail_in_cpythons_wording_before_any_work(
    quintara, host, capsys, operation, args, kwargs, message
):
    with pytest.raises(TypeError) as error:
        getattr(quintara, operation)(*args, **kwargs)
    assert str(error.value) == message
    assert capsys.readouterr().out == ""
    assert host.calls == []


@pytest.mark.parametrize(
    "amount",
    [
        100,
        100.0,
        decimal.Decimal("100"),
        fractions.Fraction(200, 2),
        True * 100,
    ],
)
def test_any_real_number_is_an_amount(quintara, amount):
    assert quintara.Quintara_Simulator(1, amount, 0, amount) == "yes"


class HostTypeError(TypeError):
    """A failure of the caller's own code that happens to be a TypeError."""


def number_converting_by(method, convert):
    """A number whose only conversion is `method` (__float__ or __index__), running
    `convert`."""
    return type(f"By{method.strip('_')}", (), {method: lambda self: convert()})()


def raising(failure):
    def convert():
        raise failure

    return convert


AMOUNT_POSITIONS = [
    ("Quintara_Simulator", lambda x: (x, 100, 20, 100)),
    ("Quintara_Percentage", lambda x: (1, 100, 20, x)),
    ("Quintara_Optimal_Base_Unit", lambda x: ("c", "t", "EUR", 100, x, 100)),
    ("Quintara_Strategy", lambda x: ("c", "t", "EUR", 1, x, 3, 50, 0, "to", "v", False)),
]


@pytest.mark.parametrize(
    "operation, arguments", AMOUNT_POSITIONS, ids=[operation for operation, _ in AMOUNT_POSITIONS]
)
@pytest.mark.parametrize("method", ["__float__", "__index__"])
@pytest.mark.parametrize(
    "failure",
    [HostTypeError("no rate for EUR"), LookupError("no rate")],
    ids=["TypeError", "LookupError"],
)
def test_a_failure_inside_an_amounts_own_conversion_is_the_callers_own(
    quintara, host, capsys, operation, arguments, method, failure
):
    amount = number_converting_by(method, raising(failure))
    with pytest.raises(type(failure)) as error:
        getattr(quintara, operation)(*arguments(amount))
    assert error.value is failure
    assert capsys.readouterr().out == ""
    assert host.calls == []


@pytest.mark.parametrize("returned", ["1.5", 1, decimal.Decimal("1.5")])
def test_a_float_method_that_returns_a_non_float_gets_cpythons_wording(quintara, returned):
    amount = number_converting_by("__float__", lambda: returned)
    with pytest.raises(TypeError) as expected:
        float(amount)
    with pytest.raises(TypeError) as error:
        quintara.Quintara_Simulator(amount, 100, 20, 100)
    assert str(error.value) == str(expected.value)


def test_numpy_scalars_are_amounts(quintara):
    numpy = pytest.importorskip("numpy")
    assert (
        quintara.Quintara_Simulator(numpy.float64(1), numpy.int64(100), numpy.float32(0), 100)
        == "yes"
    )


class TestSimulator:
    @pytest.mark.parametrize(
        "arguments, answer",
        [
            ((1, 100, 0, 100), "yes"),  # goal 0: the loop never runs
            ((1, 100, 10, 0.5), "no"),  # the first stake could not be lost
            ((1, math.nan, 20, 100), "no"),  # NaN fails every comparison
            ((1, 100, -math.inf, 100), "yes"),  # the goal line is below any balance
            ((math.inf, 100, 20, 100), "no"),  # an infinite stake is never affordable
            ((1, 100, 20, math.nan), "no"),
        ],
    )
    def test_edge_parameters_end_by_the_literal_comparisons(self, quintara, arguments, answer):
        assert quintara.Quintara_Simulator(*arguments) == answer

    def test_answers_by_name_and_writes_nothing(self, quintara, capfd):
        answers = {
            quintara.Quintara_Simulator(max_loss=100, goal=20, initial_balance=100, base_unit=1)
            for _ in range(200)
        }
        assert answers == {"yes", "no"}
        assert capfd.readouterr() == ("", "")


class TestPercentage:
    def test_writes_its_line_once_then_estimates(self, quintara, capsys):
        percentage = quintara.Quintara_Percentage(1, 100, 20, 100)
        assert capsys.readouterr().out == "Please wait while calculating the probability ...\n"
        assert isinstance(percentage, float)
        assert 60.0 < percentage < 80.0
        assert round(percentage * 100) == pytest.approx(percentage * 100, abs=1e-6)

    @pytest.mark.parametrize(
        "arguments, percentage",
        [
            ((1, 100, 0, 100), 100.0),
            ((1, 100, 10, 0.5), 0.0),
            # A huge balance takes the literal path; 1e300 + 20 is 1e300, so the goal is met.
            ((1, 1e300, 20, 1e300), 100.0),
            ((1, 1e15, 1, 1e15), None),
        ],
    )
    def test_certain_and_hopeless_tables(self, quintara, arguments, percentage):
        result = quintara.Quintara_Percentage(*arguments)
        if percentage is None:
            assert 0.0 < result < 100.0
        else:
            assert result == percentage

    def test_the_line_goes_to_a_redirected_stdout(self, quintara, capsys):
        buffer = io.StringIO()
        with contextlib.redirect_stdout(buffer):
            quintara.Quintara_Percentage(1, 100, 0, 100)
        assert buffer.getvalue() == "Please wait while calculating the probability ...\n"
        assert capsys.readouterr().out == ""


class Units:
    """A host whose get_base_units answers `units` and records what stdout held then."""

    def __init__(self, units):
        self.units = units
        self.stdout_at_call = None

    def get_base_units(self, casino, table, currency):
        # The search runs with sys.stdout redirected to a StringIO.
        assert isinstance(sys.stdout, io.StringIO)
        self.stdout_at_call = sys.stdout.getvalue()
        return self.units


SEARCH_LINE = "Please wait while calculating the optimal base unit ...\n"


class TestOptimalBaseUnit:
    def search(self, quintara, *arguments):
        buffer = io.StringIO()
        with contextlib.redirect_stdout(buffer):
            try:
                return quintara.Quintara_Optimal_Base_Unit(*arguments), buffer.getvalue()
            finally:
                self.output = buffer.getvalue()

    def test_hands_on_the_host_values_and_returns_the_hosts_own_unit(self, quintara, host):
        units = [decimal.Decimal("0.1"), decimal.Decimal("0.2"), decimal.Decimal("0.5")]
        host.script = Units(units)
        casino, table, currency = object(), ["table", 7], "EUR"
        (unit, percentage), output = self.search(quintara, casino, table, currency, 2, 0.3, 2)
        assert output == SEARCH_LINE
        assert host.script.stdout_at_call == SEARCH_LINE  # the line comes first
        ((name, args, kwargs),) = host.calls
        assert name == "get_base_units" and kwargs == {}
        assert all(a is b for a, b in zip(args, (casino, table, currency)))
        assert any(unit is candidate for candidate in units[:2])
        assert 0.0 < percentage <= 100.0

    @pytest.mark.parametrize(
        "units, index",
        [
            ([50, 60, 70], 0),  # nothing eligible: the first, with 0.0
            ([500, 0.5, 0.5], 0),  # eligible but hopeless behind an ineligible first
        ],
    )
    def test_without_a_hopeful_unit_the_first_is_returned_with_zero(
        self, quintara, host, units, index
    ):
        host.script = Units(units)
        (unit, percentage), _ = self.search(quintara, "c", "t", "EUR", 100, 20, 0.5)
        assert unit is units[index]
        assert percentage == 0.0

    def test_ties_go_to_the_first_eligible_unit(self, quintara, host):
        units = [200, 0.0, -1.0]  # goal 0: every eligible unit is certain
        host.script = Units(units)
        (unit, percentage), _ = self.search(quintara, "c", "t", "EUR", 100, 0, 100)
        assert unit is units[1] and percentage == 100.0

    @pytest.mark.parametrize(
        "answer, error, text",
        [
            (5, TypeError, "get_base_units returned 5, which is not a sequence of amounts"),
            ("125", TypeError, "get_base_units returned '125', which is not a sequence of amounts"),
            (
                [1, "2"],
                TypeError,
                "get_base_units returned [1, '2'], whose element 1 is not a number",
            ),
            ([1, 10**400], ValueError, "whose element 1 10000000000"),
            ([], ValueError, "no base units"),
        ],
    )
    def test_answers_of_the_wrong_form_fail_after_the_line(
        self, quintara, host, answer, error, text
    ):
        host.script = Units(answer)
        with pytest.raises(error, match=text.replace("[", r"\[").replace("]", r"\]")):
            self.search(quintara, "c", "t", "EUR", 100, 20, 100)
        assert self.output == SEARCH_LINE

    @pytest.mark.parametrize(
        "failure",
        [HostTypeError("no rate for EUR"), LookupError("no rate")],
        ids=["TypeError", "LookupError"],
    )
    def test_a_failure_inside_a_units_own_conversion_is_the_hosts_own(
        self, quintara, host, failure
    ):
        host.script = Units([1, number_converting_by("__float__", raising(failure))])
        with pytest.raises(type(failure)) as caught:
            self.search(quintara, "c", "t", "EUR", 100, 20, 100)
        assert caught.value is failure

    def test_a_host_failure_passes_through_unchanged(self, quintara, host):
        failure = LookupError("table closed")

        class Failing:
            def get_base_units(self, casino, table, currency):
                raise failure

        host.script = Failing()
        with pytest.raises(LookupError) as caught:
            self.search(quintara, "c", "t", "EUR", 100, 20, 100)
        assert caught.value is failure
        frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
        assert "get_base_units" in frames
        assert self.output == SEARCH_LINE

    def test_a_host_operation_replaced_at_run_time_is_honoured(self, quintara, host, monkeypatch):
        host.script = Units([1])
        monkeypatch.setattr(host, "get_base_units", lambda casino, table, currency: [0.5])
        (unit, _), _ = self.search(quintara, "c", "t", "EUR", 100, 20, 100)
        assert unit == 0.5


class TestThreads:
    # A watcher thread is woken as the host hands over its units, just before the core
    # computes. Forced switches of the GIL are put off for the test, so the watcher can
    # run before the search returns only if the core lets go of the GIL while computing.
    # A search whose compute ends before the watcher wakes proves nothing either way, so
    # the search is asked again, a bounded number of times.
    def test_the_host_keeps_running_while_the_core_computes(self, quintara, host):
        asked = threading.Event()
        state = {"computing": False, "stop": False}
        seen = []

        class Asking(Units):
            def get_base_units(self, casino, table, currency):
                state["computing"] = True
                asked.set()
                return super().get_base_units(casino, table, currency)

        def watch():
            while True:
                asked.wait()
                asked.clear()
                if state["stop"]:
                    return
                seen.append(state["computing"])

        host.script = Asking([1] * 100)  # a hundred estimates
        watcher = threading.Thread(target=watch)
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        watcher.start()
        try:
            for _ in range(20):
                with contextlib.redirect_stdout(io.StringIO()):
                    quintara.Quintara_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100)
                state["computing"] = False
                if True in seen:
                    break
        finally:
            state["stop"] = True
            asked.set()
            watcher.join()
            sys.setswitchinterval(interval)
        assert True in seen

    def test_concurrent_estimates_stay_valid(self, quintara):
        results = []

        def estimate():
            with contextlib.redirect_stdout(io.StringIO()):
                results.append(quintara.Quintara_Percentage(1, 100, 20, 100))

        threads = [threading.Thread(target=estimate) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert len(results) == 8
        assert all(60.0 < result < 80.0 for result in results)


def resident_kib():
    return (
        int(pathlib.Path("/proc/self/statm").read_text().split()[1])
        * os.sysconf("SC_PAGE_SIZE")
        // 1024
    )


@pytest.mark.skipif(not pathlib.Path("/proc/self/statm").exists(), reason="needs /proc")
def test_a_million_simulator_calls_grow_nothing(quintara):
    simulate = quintara.Quintara_Simulator
    for _ in range(100_000):
        simulate(1, 100, 20, 100)
    before = resident_kib()
    for _ in range(1_000_000):
        simulate(1, 100, 20, 100)
    assert resident_kib() - before < 1024
