"""The engine at the edges of the interpreter: loaded and called deep in the stack, called
again from inside a host operation, run on a thread with a small stack, and imported in a
subinterpreter. Every case runs in a fresh interpreter with a time limit, so a crash or a
hang fails its test and nothing else."""

import concurrent.futures
import textwrap

import pytest

from fresh_interpreter import finished, run_python, write_host


def at_every_depth(attempt):
    """A script that runs `attempt()` at every depth up to the recursion limit.

    `deep()` recurses to the limit; each handler on the way back out runs `attempt()` one
    level less deep than the one before, the deepest first. An attempt that fails with
    RecursionError hands the task to the level above; any other outcome ends the climb
    and is printed.
    """
    return textwrap.dedent(attempt) + textwrap.dedent("""
        def deep():
            try:
                deep()
            except RecursionError:
                attempt()

        try:
            deep()
            print("done")
        except BaseException as error:
            print(type(error).__name__, error)
    """)


FIRST_CALLS = {
    "an estimate": ("Quintara.Quintara_Percentage(1, 100, 0, 100)", "done"),
    "a simulated run": ("print(Quintara.Quintara_Simulator(1, 100, 0, 100))", "done"),
    "a call without its last value": (
        "Quintara.Quintara_Simulator(1, 100, 20)",
        "TypeError Quintara_Simulator() missing 1 required positional argument: 'max_loss'",
    ),
    "a call with an unknown name": (
        "Quintara.Quintara_Simulator(1, 100, 20, 100, speed=2)",
        "TypeError Quintara_Simulator() got an unexpected keyword argument 'speed'",
    ),
}


@pytest.mark.parametrize("call, last_line", FIRST_CALLS.values(), ids=FIRST_CALLS.keys())
def test_a_first_call_deep_in_the_stack_ends_as_python_code_would(tmp_path, call, last_line):
    host = write_host(tmp_path / "host")
    result = run_python(
        at_every_depth(f"""
        import Quintara

        def attempt():
            {call}
    """),
        host,
    )
    assert finished(result)[-1] == last_line


# Loads the module as importlib's own loader does, `depth` levels down.
LOAD_AT_DEPTH = """
    import _imp, importlib.util, sys
    found = importlib.util.find_spec("Quintara")

    def load(depth):
        if depth > 0:
            return load(depth - 1)
        _imp.exec_dynamic(_imp.create_dynamic(found))

    try:
        load(int(sys.argv[1]))
        print("loaded")
    except RecursionError as error:
        print("RecursionError", error)
"""


def test_a_load_deep_in_the_stack_loads_or_fails_with_recursion_error_at_every_depth(tmp_path):
    host = write_host(tmp_path / "host")
    depths = range(920, 1000)  # up to the default limit of 1000
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = pool.map(lambda depth: run_python(LOAD_AT_DEPTH, host, str(depth)), depths)
    outcomes = set()
    for depth, result in zip(depths, results):
        last = finished(result)[-1]
        assert last == "loaded" or last.startswith(
            "RecursionError maximum recursion depth exceeded"
        ), (depth, last)
        outcomes.add(last.split()[0])
    assert outcomes == {"loaded", "RecursionError"}


# A host whose can_I_bet starts a run of its own: the first `nested` asks each start one
# run inside the current one; with nested = None every ask does, without end.
REENTERING_HOST = """
import Quintara

nested = None
started = 0

def can_I_bet(casino, table):
    global nested, started
    if nested is None or nested > 0:
        nested = None if nested is None else nested - 1
        started += 1
        Quintara.Quintara_Strategy(casino, table, "EUR", 1, 100, 1, 50, 0, "to", "v", False)
    return True

def result_check(casino, table, n):
    return 14

def is_light(casino, table):
    return False

def max_bets(casino, table):
    return [0] * 6 + [1000]

def find_best_combination(casino, table, currency, stake, version):
    return {stake: 1}

def click_at_base_unit(*args):
    pass

def click_on_red(casino, table):
    pass

def bet_time_closed(casino, table):
    return True

def la_partage_tables():
    return []

def format_time(seconds):
    return seconds

def save_balance(values):
    pass

def save_data(record):
    print("saved", record[6], record[7])

def send_email(*args, from_addr):
    pass
"""

START_A_RUN = """
    import sys, threading, time
    time.sleep = lambda seconds: None
    sys.setrecursionlimit({limit})
    threading.stack_size({stack})
    import Quintara, Rotaflux
    Rotaflux.nested = {nested}

    def play():
        try:
            Quintara.Quintara_Strategy("c", "t", "EUR", 1, 100, 1, 50, 0, "to", "v", False)
            print("returned")
        except RecursionError as error:
            print("RecursionError", error)

    {where}
    print("runs started inside runs:", Rotaflux.started)
"""


@pytest.mark.parametrize("limit", [1000, 10_000, 1_000_000])
@pytest.mark.parametrize(
    "where, stack",
    [
        ("play()", 0),
        ("thread = threading.Thread(target=play); thread.start(); thread.join()", 0),
        # 256 KiB, a quarter of which a call keeps free.
        ("thread = threading.Thread(target=play); thread.start(); thread.join()", 256 * 1024),
    ],
    ids=["main thread", "thread", "thread with a small stack"],
)
def test_a_host_operation_starting_runs_without_end_ends_in_recursion_error(
    tmp_path, limit, where, stack
):
    host = write_host(tmp_path / "host", rotaflux=REENTERING_HOST)
    result = run_python(
        START_A_RUN.format(limit=limit, stack=stack, nested=None, where=where), host
    )
    lines = finished(result)
    assert lines[-2].startswith("RecursionError maximum recursion depth exceeded")
    assert int(lines[-1].split(":")[1]) > 10


def test_a_run_started_inside_a_host_operation_plays_through(tmp_path):
    host = write_host(tmp_path / "host", rotaflux=REENTERING_HOST)
    result = run_python(START_A_RUN.format(limit=1000, stack=0, nested=2, where="play()"), host)
    # The innermost run closes first; each run around it then reads its own result.
    assert finished(result)[-5:] == [
        "saved 101.0 Won",
        "saved 101.0 Won",
        "saved 101.0 Won",
        "returned",
        "runs started inside runs: 2",
    ]


def test_a_subinterpreter_is_refused_at_once_and_the_main_interpreter_still_loads(tmp_path):
    pytest.importorskip("_xxsubinterpreters")
    host = write_host(tmp_path / "host")
    result = run_python(
        """
        import _xxsubinterpreters as interpreters
        interpreter = interpreters.create()
        try:
            interpreters.run_string(interpreter, "import Quintara")
        except interpreters.RunFailedError as error:
            print(error)
        interpreters.destroy(interpreter)
        import Quintara
        print(Quintara.Quintara_Simulator(1, 100, 0, 100))
    """,
        host,
        timeout=20,
    )
    assert finished(result) == [
        "<class 'ImportError'>: module Quintara does not support loading in subinterpreters",
        "loading Rotaflux",
        "loading Live_Graph",
        "yes",
    ]
