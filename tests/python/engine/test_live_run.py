"""`Quintara_Strategy` through the module against the scripted host: the whole call
log, the host's own objects handed on, argument binding, refused host answers, and
failures that end the run where they happen."""

import decimal
import fractions
import math
import time
import traceback

import pytest

from live_table import (
    CASINO,
    CHIP_A,
    CHIP_B,
    CURRENCY,
    TABLE,
    TO_ADDR,
    TOTAL_TIME,
    VERSION,
    Amount,
    Ident,
    Table,
    names,
)

SENDER = "support@quintara.example"


def strategy(
    quintara, base_unit=1, initial_balance=100, goal=3, max_loss=50, number=0, live_stats=False
):
    quintara.Quintara_Strategy(
        CASINO,
        TABLE,
        CURRENCY,
        base_unit,
        initial_balance,
        goal,
        max_loss,
        number,
        TO_ADDR,
        VERSION,
        live_stats,
    )


def call(name, *args, **kwargs):
    return (name, args, kwargs)


class HostTypeError(TypeError):
    """A failure of the host's own code that happens to be a TypeError."""


C, T = CASINO, TABLE
OTHER_TABLE = Ident("other table")
BU, IB, GOAL, LOSS = Amount(1), Amount(100), Amount(3), Amount(50)

# Every kind of call: bets closed at the start, a zero in the scan, the light wait, the
# graph, a La Partage zero, a level pass with no chips, chips in the mapping's order.
CHIPS = {1.0: {CHIP_B: 1}, 0.0: {}, 3.0: {CHIP_A: 2, CHIP_B: 1}}


def full_table():
    return Table(
        [0, 14, 0, 5, 7, 9],
        can_bet=[False],
        light=[True, True],
        chips=lambda stake: CHIPS[stake],
        la_partage=[OTHER_TABLE, TABLE],
    )


def bet(stake, balance, clicks, spins=None, balances=None):
    """One bet step on red: the split, the graph update when given, then each chip and its
    clicks."""
    steps = [
        call("max_bets", C, T),
        call("can_I_bet", C, T),
        call("find_best_combination", C, T, CURRENCY, stake, VERSION),
    ]
    if spins is not None:
        steps += [call("update_graph", "Quintara", spins, balances, stake), call("keep_alive")]
    for chip, count in clicks:
        steps.append(call("click_at_base_unit", C, T, CURRENCY, chip, balance, IB, VERSION))
        steps += [call("click_on_red", C, T)] * count
    return steps


def outcome():
    return [
        call("bet_time_closed", C, T),
        call("can_I_bet", C, T),
        call("result_check", C, T, 1),
        call("la_partage_tables"),
        call("time.sleep", 1.0),
    ]


FULL_LOG = [
    call("can_I_bet", C, T),
    call("time.sleep", 1.0),
    call("can_I_bet", C, T),
    call("result_check", C, T, 1),
    call("result_check", C, T, 2),
    call("is_light", C, T),
    call("mute", C, T),
    call("speak_message"),
    call("time.sleep", 7.0),
    call("speak_message"),
    call("is_light", C, T),
    call("is_light", C, T),
    call("LiveGraph", "Live Stats", "Quintara", "assets/Rotaflux_logo.ico", IB),
    call("update_graph", "Quintara", [0], [100.0], 0.0),
    call("keep_alive"),
    *bet(1.0, 100.0, [(CHIP_B, 1)]),
    *outcome(),  # 0: loss to (1, 1), 0.5 back
    *bet(0.0, 99.5, [], [0, 1], [100.0, 99.5]),
    *outcome(),  # level: 5 wins nothing
    *bet(1.0, 99.5, [(CHIP_B, 1)], [0, 1, 2], [100.0, 99.5, 99.5]),
    *outcome(),
    *bet(3.0, 100.5, [(CHIP_A, 2), (CHIP_B, 1)], [0, 1, 2, 3], [100.0, 99.5, 99.5, 100.5]),
    *outcome(),
    call("update_graph", "Quintara", [0, 1, 2, 3, 4], [100.0, 99.5, 99.5, 100.5, 103.5], 0.0),
    call("keep_alive"),
    call("format_time", 12),
    call("save_balance", [0, 1, 2, 3, 4]),
    call("save_balance", [100.0, 99.5, 99.5, 100.5, 103.5]),
    call("save_data", ["05/03/2027", C, "Quintara", BU, IB, GOAL, 103.5, "Won", TOTAL_TIME]),
    call(
        "send_email",
        C,
        T,
        TO_ADDR,
        "Won",
        CURRENCY,
        BU,
        IB,
        103.5,
        GOAL,
        TOTAL_TIME,
        "Quintara",
        from_addr=SENDER,
    ),
    call("run"),
]


def play_full(quintara, **named):
    args = [CASINO, TABLE, CURRENCY, BU, IB, GOAL, LOSS, None, TO_ADDR, VERSION, True]
    for name, position in (("liveStats", 10), ("version", 9)):
        if name in named:
            del args[position]
    quintara.Quintara_Strategy(*args, **named)


@pytest.fixture
def no_sender_setting(monkeypatch):
    monkeypatch.delenv("QUINTARA_FROM_ADDR", raising=False)


class TestWholeRun:
    def test_every_call_in_order_with_the_callers_own_objects(
        self, quintara, host, clock, no_sender_setting
    ):
        host.script = full_table()
        assert play_full(quintara) is None
        # Equality of Ident and Amount is identity, so this also checks `is` throughout.
        assert host.calls == FULL_LOG

    def test_numbers_the_engine_computes_reach_the_host_as_floats_and_ints(
        self, quintara, host, clock, no_sender_setting
    ):
        host.script = full_table()
        play_full(quintara)
        for name, args, _ in host.calls:
            if name == "find_best_combination":
                assert type(args[3]) is float
            if name == "click_at_base_unit":
                assert type(args[4]) is float
            if name in ("update_graph", "save_balance"):
                spins = args[1] if name == "update_graph" else args[0]
                assert all(type(value) in (int, float) for value in spins)
        assert names(host.calls, "format_time") == [call("format_time", 12)]
        assert type(names(host.calls, "format_time")[0][1][0]) is int

    @pytest.mark.parametrize(
        "named",
        [
            {"liveStats": True, "version": VERSION},
            {"version": VERSION, "liveStats": True},
        ],
    )
    def test_version_and_live_stats_by_name_play_the_same_run(
        self, quintara, host, clock, no_sender_setting, named
    ):
        host.script = full_table()
        play_full(quintara, **named)
        assert host.calls == FULL_LOG

    def test_every_parameter_by_name_in_any_order_plays_the_same_run(
        self, quintara, host, clock, no_sender_setting
    ):
        host.script = full_table()
        quintara.Quintara_Strategy(
            liveStats=True,
            to_addr=TO_ADDR,
            version=VERSION,
            number=None,
            max_loss=LOSS,
            goal=GOAL,
            initial_balance=IB,
            base_unit=BU,
            currency=CURRENCY,
            table=TABLE,
            casino=CASINO,
        )
        assert host.calls == FULL_LOG

    @pytest.mark.parametrize("number", ["seven", 7, None, object(), float("nan"), [1, 2]])
    def test_number_has_no_effect(self, quintara, host, clock, no_sender_setting, number):
        host.script = full_table()
        quintara.Quintara_Strategy(
            CASINO, TABLE, CURRENCY, BU, IB, GOAL, LOSS, number, TO_ADDR, VERSION, True
        )
        assert host.calls == FULL_LOG

    def test_the_clock_is_read_first_and_again_just_before_format_time(
        self, quintara, host, clock, monkeypatch
    ):
        seen = []

        def noting_time():
            seen.append(len(host.calls))
            return clock.now

        monkeypatch.setattr(time, "time", noting_time)
        host.script = Table([17], max_bet=0.5)
        strategy(quintara)
        assert seen == [0, len(host.calls) - 5]
        assert host.calls[seen[1]][0] == "format_time"


class TestClose:
    def test_duration_date_and_total_time_are_the_hosts_values(self, quintara, host, clock):
        clock.times = [1000.0, 1125.9]
        clock.date = (2031, 11, 9)
        host.script = Table([14], max_bet=0.5)
        strategy(quintara, goal=0)
        record = names(host.calls, "save_data")[0][1][0]
        email = names(host.calls, "send_email")[0][1]
        assert names(host.calls, "format_time") == [call("format_time", 125)]
        assert record[0] == "09/11/2031"
        assert record[8] is TOTAL_TIME and email[9] is TOTAL_TIME
        assert len(record) == 9 and len(email) == 11

    def test_the_sender_address_is_read_from_the_environment_at_the_close(
        self, quintara, host, clock, monkeypatch
    ):
        monkeypatch.setenv("QUINTARA_FROM_ADDR", "early@casino.example")
        table = Table([14])
        # A host that changes the setting during the run is heard at the close.
        table.format_time = lambda seconds: monkeypatch.setenv(
            "QUINTARA_FROM_ADDR", "desk@casino.example"
        )
        host.script = table
        strategy(quintara, goal=0)
        assert names(host.calls, "send_email")[0][2] == {"from_addr": "desk@casino.example"}

    @pytest.mark.parametrize("setting", [None, ""])
    def test_without_a_setting_the_support_mailbox_sends(
        self, quintara, host, clock, monkeypatch, setting
    ):
        if setting is None:
            monkeypatch.delenv("QUINTARA_FROM_ADDR", raising=False)
        else:
            monkeypatch.setenv("QUINTARA_FROM_ADDR", setting)
        host.script = Table([14])
        strategy(quintara, goal=0)
        assert names(host.calls, "send_email")[0][2] == {"from_addr": SENDER}

    @pytest.mark.parametrize(
        "table, parameters, final, text",
        [
            (Table([14, 5]), dict(base_unit=0.01, goal=0.01), 100.01, "Won"),
            (Table([14, 17, 17]), dict(base_unit=0.01, goal=1, max_loss=0.01), 99.99, "Lost"),
            (Table([14]), dict(goal=0), 100.0, "Tied"),
            (Table([14], max_bet=0.99), dict(goal=10), 100.0, "Table Limit"),
        ],
    )
    def test_outcome_texts(self, quintara, host, clock, table, parameters, final, text):
        host.script = table
        strategy(quintara, **parameters)
        record = names(host.calls, "save_data")[0][1][0]
        email = names(host.calls, "send_email")[0][1]
        assert (record[6], record[7]) == (final, text)
        assert (email[7], email[3]) == (final, text)

    @pytest.mark.parametrize("flag", [False, 0, "", [], None])
    def test_a_false_live_stats_makes_no_graph_call(self, quintara, host, clock, flag):
        host.script = Table([14, 5])
        strategy(quintara, goal=1, live_stats=flag)
        assert names(host.calls, "LiveGraph", "update_graph", "keep_alive", "run") == []
        assert host.calls[-1][0] == "send_email"

    @pytest.mark.parametrize("flag", [True, 1, "yes", [0]])
    def test_a_true_live_stats_ends_with_the_graphs_run(self, quintara, host, clock, flag):
        host.script = Table([14, 5])
        strategy(quintara, goal=1, live_stats=flag)
        assert [name for name, _, _ in names(host.calls, "LiveGraph", "run")] == [
            "LiveGraph",
            "run",
        ]
        assert host.calls[-1] == call("run")


class TestBook:
    def test_a_la_partage_refund_keeps_the_book_on_cents(self, quintara, host, clock):
        host.script = Table([14, 0, 0, 5, 3], la_partage=(TABLE,))
        strategy(quintara, base_unit=0.2, initial_balance=0.9, goal=0.1, max_loss=10)
        assert names(host.calls, "save_balance")[1] == call(
            "save_balance", [0.9, 0.8, 0.8, 0.8, 1.0]
        )

    def test_the_graph_opens_at_the_unrounded_balance_and_the_book_at_cents(
        self, quintara, host, clock
    ):
        host.script = Table([14, 5])
        strategy(quintara, initial_balance=100.004, goal=0.5, live_stats=True)
        graph = names(host.calls, "LiveGraph", "update_graph", "click_at_base_unit")
        assert graph[0][1][3] == 100.004
        assert graph[1] == call("update_graph", "Quintara", [0], [100.004], 0.0)
        assert graph[2][1][4] == 100.0
        assert graph[3] == call("update_graph", "Quintara", [0, 1], [100.0, 101.0], 0.0)

    def test_chips_are_clicked_in_the_mappings_own_order(self, quintara, host, clock):
        host.script = Table([17, 17], chips=lambda stake: {CHIP_B: 2, CHIP_A: 0, 0.5: 1})
        strategy(quintara, base_unit=2.5, goal=2.5)
        clicks = [
            (name, args[3] if name == "click_at_base_unit" else None)
            for name, args, _ in names(
                host.calls, "click_at_base_unit", "click_on_black", "click_on_red"
            )
        ]
        assert clicks == [
            ("click_at_base_unit", CHIP_B),
            ("click_on_black", None),
            ("click_on_black", None),
            ("click_at_base_unit", CHIP_A),
            ("click_at_base_unit", 0.5),
            ("click_on_black", None),
        ]


class TestBinding:
    @pytest.mark.parametrize(
        "args, kwargs, message",
        [
            (
                (C, T, CURRENCY, 1, 100, 3, 50, 0, TO_ADDR, VERSION, True),
                {"base_unit": 1},
                "Quintara_Strategy() got multiple values for argument 'base_unit'",
            ),
            (
                (C, T, CURRENCY, 1, 100, 3, 50, 0, TO_ADDR, VERSION),
                {"live_stats": True},
                "Quintara_Strategy() got an unexpected keyword argument 'live_stats'",
            ),
            (
                (C, T, CURRENCY, 1, 100, 3, 50, 0, TO_ADDR),
                {},
                "Quintara_Strategy() missing 2 required positional arguments: 'version' and "
                "'liveStats'",
            ),
            (
                (C, T, CURRENCY, 1, 100, 3, "50", 0, TO_ADDR, VERSION, True),
                {},
                "Quintara_Strategy() argument 'max_loss' must be a real number, not str",
            ),
            (
                (C, T, CURRENCY, Ident("unit"), 100, 3, 50, 0, TO_ADDR, VERSION, True),
                {},
                "Quintara_Strategy() argument 'base_unit' must be a real number, not Ident",
            ),
        ],
    )
    def test_a_call_that_does_not_bind_fails_before_any_host_call(
        self, quintara, host, clock, args, kwargs, message
    ):
        with pytest.raises(TypeError) as error:
            quintara.Quintara_Strategy(*args, **kwargs)
        assert str(error.value) == message
        assert host.calls == []

    def test_a_live_stats_without_truth_fails_before_any_host_call(self, quintara, host, clock):
        failure = RuntimeError("no truth")

        class Undecided:
            def __bool__(self):
                raise failure

        with pytest.raises(RuntimeError) as error:
            strategy(quintara, live_stats=Undecided())
        assert error.value is failure
        assert host.calls == []

    def test_decimal_amounts_are_handed_on_as_passed(self, quintara, host, clock):
        base_unit, balance, goal = (
            decimal.Decimal("1"),
            decimal.Decimal("100"),
            decimal.Decimal("1"),
        )
        host.script = Table([14, 5])
        strategy(quintara, base_unit=base_unit, initial_balance=balance, goal=goal)
        record = names(host.calls, "save_data")[0][1][0]
        email = names(host.calls, "send_email")[0][1]
        assert record[3] is base_unit and record[4] is balance and record[5] is goal
        assert email[5] is base_unit and email[6] is balance and email[8] is goal
        assert names(host.calls, "click_at_base_unit")[0][1][5] is balance
        assert type(record[6]) is float


def shown(answer):
    """An answer as the engine's refusals show it: its repr, shortened if long."""
    text = repr(answer)
    return text if len(text) <= 200 else text[:200] + "..."


def spoil(table, operation, answer):
    setattr(table, operation, lambda *args: answer)
    return table


def refusal(quintara, host, operation, answer, kind):
    """Plays a run whose `operation` answers `answer`; returns the refusal, checked to name
    the operation and show the answer, and to come before any click."""
    host.script = spoil(Table([14, 5]), operation, answer)
    with pytest.raises(kind) as error:
        strategy(quintara)
    assert str(error.value).startswith(f"{operation} returned {shown(answer)}, ")
    assert host.calls[-1][0] == operation
    assert names(host.calls, "click_at_base_unit", "click_on_red", "click_on_black") == []
    return error.value


class TestRefusedAnswers:
    @pytest.mark.parametrize(
        "operation, answer, kind, reason",
        [
            ("result_check", "5", TypeError, "which is not a winning number from 0 to 36"),
            ("result_check", 5.0, TypeError, "which is not a winning number from 0 to 36"),
            ("result_check", True, TypeError, "which is not a winning number from 0 to 36"),
            ("result_check", None, TypeError, "which is not a winning number from 0 to 36"),
            ("result_check", 37, ValueError, "which is not a winning number from 0 to 36"),
            ("result_check", -1, ValueError, "which is not a winning number from 0 to 36"),
            ("result_check", 2**80, ValueError, "which is not a winning number from 0 to 36"),
            ("max_bets", [1, 2, 3], TypeError, "which is not a sequence with an element 6"),
            ("max_bets", "0123456", TypeError, "which is not a sequence with an element 6"),
            ("max_bets", 50, TypeError, "which is not a sequence with an element 6"),
            ("max_bets", {6: 50}, TypeError, "which is not a sequence with an element 6"),
            ("max_bets", [0, 0, 0, 0, 0, 0, "50"], TypeError, "whose element 6 is not a number"),
            ("max_bets", [0, 0, 0, 0, 0, 0, None], TypeError, "whose element 6 is not a number"),
            (
                "find_best_combination",
                [(CHIP_A, 1)],
                TypeError,
                "which is not a mapping of chips to counts",
            ),
            ("find_best_combination", None, TypeError, "which is not a mapping of chips to counts"),
            ("find_best_combination", {CHIP_A: 1.0}, TypeError, "whose count 1.0 is not a whole"),
            ("find_best_combination", {CHIP_A: True}, TypeError, "whose count True is not a whole"),
            (
                "find_best_combination",
                {CHIP_A: 1, CHIP_B: "2"},
                TypeError,
                "whose count '2' is not a whole number",
            ),
            (
                "find_best_combination",
                {CHIP_A: 1, CHIP_B: -1},
                ValueError,
                "whose count -1 is below 0",
            ),
        ],
    )
    def test_refused_before_anything_is_clicked_on_it(
        self, quintara, host, clock, operation, answer, kind, reason
    ):
        assert reason in str(refusal(quintara, host, operation, answer, kind))

    # A TypeError raised by the host's own code is the host's too, not a wrong form, and so
    # is an OverflowError or ValueError from its own conversion to float.
    @pytest.mark.parametrize(
        "failure",
        [
            ConnectionError("casino page closed"),
            HostTypeError("no rate for this currency"),
            OverflowError("rate out of range"),
            ValueError("no rate yet"),
        ],
    )
    def test_a_host_failure_inside_an_answer_passes_through_unchanged(
        self, quintara, host, clock, failure
    ):

        class Failing:
            """An answer whose own methods fail, as a host's lazy proxy can."""

            def __len__(self):
                raise failure

            def __getitem__(self, index):
                raise failure

            def __contains__(self, value):
                raise failure

            def items(self):
                raise failure

            def __float__(self):
                raise failure

        for operation, answer in [
            ("max_bets", Failing()),
            ("find_best_combination", Failing()),
            ("max_bets", [0, 0, 0, 0, 0, 0, Failing()]),
            ("find_best_combination", {Failing(): 1}),
            ("la_partage_tables", Failing()),
        ]:
            host.calls.clear()
            host.script = spoil(Table([14, 5]), operation, answer)
            with pytest.raises(type(failure)) as error:
                strategy(quintara)
            assert error.value is failure, operation
            assert names(host.calls, "save_data", "send_email") == []
            if operation != "la_partage_tables":  # asked only after the first bet
                assert names(host.calls, "click_on_red", "click_on_black") == []

    def test_a_bad_result_after_a_bet_ends_the_run_there(self, quintara, host, clock):
        host.script = Table([14, 99])
        with pytest.raises(ValueError, match=r"^result_check returned 99, "):
            strategy(quintara)
        assert host.calls[-1] == call("result_check", C, T, 1)
        assert names(host.calls, "la_partage_tables", "save_data", "send_email") == []

    @pytest.mark.parametrize("answer", [5, None, 2.5])
    def test_la_partage_tables_that_cannot_be_searched(self, quintara, host, clock, answer):
        host.script = spoil(Table([14, 5]), "la_partage_tables", answer)
        with pytest.raises(TypeError) as error:
            strategy(quintara)
        assert str(error.value) == (
            f"la_partage_tables returned {answer!r}, which cannot be searched for the table"
        )
        assert isinstance(error.value.__cause__, TypeError)
        assert host.calls[-1] == call("la_partage_tables")

    # Numbers of Python's own types that no float holds: refused like any other wrong
    # answer, with the conversion's own failure as the cause.
    @pytest.mark.parametrize(
        "operation, answer, number, cause",
        [
            ("max_bets", [0, 0, 0, 0, 0, 0, 10**400], 10**400, OverflowError),
            ("max_bets", [0, 0, 0, 0, 0, 0, -(10**400)], -(10**400), OverflowError),
            ("max_bets", [0] * 6 + [decimal.Decimal("sNaN")], decimal.Decimal("sNaN"), ValueError),
            ("max_bets", [0] * 6 + [fractions.Fraction(10**400, 3)], None, OverflowError),
            ("max_bets", [0] * 6 + [type("Big", (int,), {})(10**400)], None, OverflowError),
            ("find_best_combination", {CHIP_A: 0, 10**400: 1}, 10**400, OverflowError),
        ],
        ids=[
            "huge-int",
            "huge-negative-int",
            "signalling-nan",
            "huge-fraction",
            "huge-int-subclass",
            "huge-chip",
        ],
    )
    def test_a_number_beyond_a_float_is_refused_naming_the_operation_and_the_value(
        self, quintara, host, clock, operation, answer, number, cause
    ):
        error = refusal(quintara, host, operation, answer, ValueError)
        where = "element 6" if operation == "max_bets" else "chip"
        number = answer[6] if number is None else number
        assert f", whose {where} {shown(number)} has no float value (" in str(error)
        assert type(error.__cause__) is cause

    @pytest.mark.parametrize(
        "operation, answer",
        [
            ("max_bets", (0, 0, 0, 0, 0, 0, decimal.Decimal("1000"), "more")),
            ("la_partage_tables", {TABLE}),
            ("la_partage_tables", (t for t in [OTHER_TABLE, TABLE])),
            ("find_best_combination", {CHIP_A: type("Count", (int,), {})(1)}),
        ],
    )
    def test_other_forms_of_the_answers_are_taken(self, quintara, host, clock, operation, answer):
        host.script = spoil(Table([14, 5]), operation, answer)
        strategy(quintara, goal=1)
        assert host.calls[-1][0] == "send_email"


class TestFailures:
    def test_a_host_failure_at_each_call_propagates_unchanged_and_ends_the_run(
        self, quintara, host, clock, no_sender_setting
    ):
        host_calls = [k for k, entry in enumerate(FULL_LOG) if entry[0] != "time.sleep"]
        for k in host_calls:
            host.calls.clear()
            clock.now, clock.pauses = 1000.0, 0
            failure = LookupError(f"host failure at call {k}")
            table = full_table()
            operation = FULL_LOG[k][0]
            answer = getattr(table, operation)

            def failing_at_k(*args, answer=answer, failure=failure, k=k, **kwargs):
                if len(host.calls) == k + 1:
                    raise failure
                return answer(*args, **kwargs)

            setattr(table, operation, failing_at_k)
            host.script = table
            with pytest.raises(LookupError) as error:
                play_full(quintara)
            assert error.value is failure, FULL_LOG[k]
            frames = [frame.name for frame in traceback.extract_tb(error.value.__traceback__)]
            assert "failing_at_k" in frames and "_dispatch" in frames
            assert host.calls == FULL_LOG[: k + 1], FULL_LOG[k]

    @pytest.mark.parametrize(
        "pause, last",
        [
            (1, call("time.sleep", 1.0)),  # waiting for open bets at the start
            (2, call("time.sleep", 7.0)),  # between the two light messages
            (3, call("time.sleep", 1.0)),  # the first pass's pause
        ],
    )
    def test_a_ctrl_c_in_a_pause_ends_the_run_at_once(
        self, quintara, host, clock, no_sender_setting, pause, last
    ):
        clock.interrupt_at = pause
        host.script = full_table()
        with pytest.raises(KeyboardInterrupt):
            play_full(quintara)
        assert host.calls[-1] == last
        assert host.calls == FULL_LOG[: len(host.calls)]


def counting_clicks(table, limit=100):
    """Makes a click beyond `limit` fail, so a run that clicks without end stops."""
    clicks = 0

    def click(casino, table):
        nonlocal clicks
        clicks += 1
        assert clicks <= limit, "the engine clicked far more chips than the stake holds"

    table.click_on_red = table.click_on_black = click
    return table


class TestChipSplit:
    @pytest.mark.parametrize(
        "split, kind, reason",
        [
            (
                {1.0: 2**62},
                ValueError,
                "whose chips add up to 4.611686018427388e+18, more than the stake of 1.0",
            ),
            (
                {1.0: 2**64 + 1},
                ValueError,
                "whose chips add up to 1.8446744073709552e+19, more than the stake of 1.0",
            ),
            ({1.0: 10**400}, ValueError, "whose chips add up to inf, more than the stake of 1.0"),
            # Counts beyond what the engine can click, of chips so small that the clipped
            # count would pass for the stake.
            (
                {1e-19: 2**64 + 1},
                ValueError,
                "whose chips add up to 1.8446744073709551, more than the stake of 1.0",
            ),
            (
                {1e-30: 2**64},
                ValueError,
                "whose count 18446744073709551616 is more chips than any table places",
            ),
            ({2.0: 1}, ValueError, "whose chips add up to 2.0, more than the stake of 1.0"),
            (
                {0.5: 1, 0.25: 2, 0.006: 1},
                ValueError,
                "whose chips add up to 1.006, more than the stake of 1.0",
            ),
            ({0.0: 1}, ValueError, "whose chip 0.0 is not a positive number"),
            ({1.0: 1, -1.0: 0}, ValueError, "whose chip -1.0 is not a positive number"),
            ({math.nan: 1}, ValueError, "whose chip nan is not a positive number"),
            ({math.inf: 0}, ValueError, "whose chip inf is not a positive number"),
            ({CHIP_A: 1, CHIP_B: -1}, ValueError, "whose count -1 is below 0"),
            (
                {CHIP_A: 1, CHIP_B: -(10**30)},
                ValueError,
                f"whose count {-(10**30)} is below 0",
            ),
            ({"1": 1}, TypeError, "whose chip '1' is not a number"),
            ({CHIP_A: 0, None: 1}, TypeError, "whose chip None is not a number"),
        ],
    )
    def test_a_split_that_is_not_the_stake_in_chips_is_refused_before_any_click(
        self, quintara, host, clock, split, kind, reason
    ):
        host.script = counting_clicks(Table([14, 5], chips=lambda stake: split))
        with pytest.raises(kind) as error:
            strategy(quintara, goal=1)
        assert str(error.value) == f"find_best_combination returned {shown(split)}, {reason}"
        assert host.calls[-1] == call("find_best_combination", C, T, CURRENCY, 1.0, VERSION)

    # The red win of 5 pays twice what the chips made; the plan's next stake, 2, is over
    # the table's maximum of 1.5 unless the goal line of 101 is reached first.
    @pytest.mark.parametrize(
        "split, clicks, balances, outcome",
        [
            ({0.5: 1, 0.2: 2, 0.1: 1}, 4, [100.0, 101.0], "Won"),  # 1.0000000000000002 in floats
            ({1.005: 1}, 1, [100.0, 101.0], "Won"),  # half a cent over
            ({CHIP_A: 1, 5.0: 0}, 1, [100.0, 101.0], "Won"),  # a chip selected, not clicked
            ({0.5: 1}, 1, [100.0, 100.5], "Won"),  # a table without smaller chips
            ({0.25: 2, 0.2: 1}, 3, [100.0, 100.7], "Won"),
            ({}, 0, [100.0, 100.0], "Table Limit"),  # a pass with no stake
        ],
    )
    def test_a_split_up_to_half_a_cent_over_the_stake_is_placed_and_booked_as_placed(
        self, quintara, host, clock, split, clicks, balances, outcome
    ):
        host.script = Table([14, 5], chips=lambda stake: split, max_bet=1.5)
        strategy(quintara, goal=1, live_stats=True)
        assert len(names(host.calls, "click_at_base_unit")) == len(split)
        assert len(names(host.calls, "click_on_red")) == clicks
        assert names(host.calls, "save_balance")[1] == call("save_balance", balances)
        assert names(host.calls, "save_data")[0][1][0][6:8] == [balances[-1], outcome]
        email = names(host.calls, "send_email")[0][1]
        assert email[3] == outcome and email[7] == balances[-1]
        assert names(host.calls, "update_graph")[-1] == call(
            "update_graph", "Quintara", [0, 1], balances, 0.0
        )


class TestSettlement:
    def record(self, host):
        return names(host.calls, "save_data")[0][1][0]

    def test_a_win_on_a_spin_without_a_stake_moves_the_plan_and_credits_nothing(
        self, quintara, host, clock
    ):
        # Bets are closed at the bet step and open at the outcome step: 5 is read, the
        # plan moves to (2, 0) and its stake of 2 is over the table's maximum.
        host.script = Table([14, 5], can_bet=[True, False, True], max_bet=1.5)
        strategy(quintara, goal=1)
        assert names(host.calls, "click_at_base_unit") == []
        assert self.record(host)[6:8] == [100.0, "Table Limit"]
        assert names(host.calls, "save_balance")[1] == call("save_balance", [100.0])

    def test_a_la_partage_zero_on_a_spin_without_a_stake_refunds_nothing(
        self, quintara, host, clock
    ):
        host.script = Table([14, 0, 5, 7], can_bet=[True, False, True], la_partage=(TABLE,))
        strategy(quintara, goal=0.5)
        # No half stake back: the level pass stakes 0, then red wins 2 x 1.
        assert names(host.calls, "save_balance")[1] == call("save_balance", [100.0, 100.0, 101.0])
        assert self.record(host)[6:8] == [101.0, "Won"]

    def test_two_stakes_on_one_spin_are_both_credited(self, quintara, host, clock):
        # The first spin closes but bets do not open again, so the next pass stakes on it
        # once more before its result, 5, is read.
        host.script = Table([14, 5, 7], can_bet=[True, True, False, True, True])
        strategy(quintara, goal=1)
        assert names(host.calls, "save_balance")[1] == call("save_balance", [100.0, 99.0, 102.0])
        assert self.record(host)[6:8] == [102.0, "Won"]

    def test_a_la_partage_zero_refunds_half_of_both_stakes_on_the_spin(self, quintara, host, clock):
        host.script = Table(
            [14, 0, 5, 7], can_bet=[True, True, False, True, True], la_partage=(TABLE,), max_bet=0.5
        )
        strategy(quintara, base_unit=0.25, goal=1)
        # 0.25 twice on red, and the zero gives 0.25 back; 0 at the level position, then
        # 0.25 that 7 doubles; the next stake, 0.75, is over the table's maximum.
        assert names(host.calls, "save_balance")[1] == call(
            "save_balance", [100.0, 99.75, 99.75, 99.75, 100.0]
        )


class FailingTime:
    """A time.time answer whose own conversion fails."""

    def __init__(self, failure):
        self.failure = failure

    def __float__(self):
        raise self.failure


class FailingLocalTime:
    """A time.localtime answer whose month fails to be read."""

    tm_year, tm_mday = 2027, 5

    def __init__(self, failure):
        self.failure = failure

    @property
    def tm_mon(self):
        raise self.failure


class TestClock:
    @pytest.mark.parametrize(
        "function, answers, kind, message",
        [
            ("time", ["soon"], TypeError, "time.time returned 'soon', which is not a number"),
            ("time", [1000.0, None], TypeError, "time.time returned None, which is not a number"),
            ("time", [10**400], ValueError, "which has no float value (int too large"),
            ("localtime", [5], TypeError, "time.localtime returned 5, which is not a local time"),
            (
                "localtime",
                [(2027, 3, 5)],
                TypeError,
                "time.localtime returned (2027, 3, 5), which is not a local time",
            ),
            (
                "localtime",
                [time.struct_time((2027, 3.0, 5, 12, 0, 0, 0, 1, -1))],
                TypeError,
                "whose tm_mon 3.0 is not a whole number",
            ),
            (
                "localtime",
                [time.struct_time((2027, 13, 5, 12, 0, 0, 0, 1, -1))],
                ValueError,
                "whose tm_mon 13 is not a month",
            ),
            (
                "localtime",
                [time.struct_time((2027, 3, 0, 12, 0, 0, 0, 1, -1))],
                ValueError,
                "whose tm_mday 0 is not a day of the month",
            ),
            (
                "localtime",
                [time.struct_time((10**30, 3, 5, 12, 0, 0, 0, 1, -1))],
                ValueError,
                "whose tm_year 1000000000000000000000000000000 is not a year from 1 to 9999",
            ),
        ],
    )
    def test_an_answer_of_the_wrong_form_names_the_time_function(
        self, quintara, host, clock, monkeypatch, function, answers, kind, message
    ):
        monkeypatch.setattr(time, function, lambda *args: answers.pop(0))
        host.script = Table([14], max_bet=0.5)
        with pytest.raises(kind) as error:
            strategy(quintara)
        assert str(error.value).startswith(f"time.{function} returned ")
        assert message in str(error.value)
        assert names(host.calls, "save_balance", "save_data", "send_email") == []

    @pytest.mark.parametrize(
        "function, answer", [("time", FailingTime), ("localtime", FailingLocalTime)]
    )
    def test_a_failure_inside_a_clock_answer_is_the_hosts_own(
        self, quintara, host, clock, monkeypatch, function, answer
    ):
        failure = HostTypeError("the clock's source is gone")
        monkeypatch.setattr(time, function, lambda *args: answer(failure))
        host.script = Table([14], max_bet=0.5)
        with pytest.raises(HostTypeError) as error:
            strategy(quintara)
        assert error.value is failure
