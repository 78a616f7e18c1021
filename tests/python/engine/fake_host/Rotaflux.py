"""A scripted stand-in for the host's main module.

Every operation records its call in `calls` (one log shared with the fake live graph)
and answers by calling the method of the same name on `script`. Tests install a script
object per test; an operation the script lacks fails the test loudly.
"""

calls: list[tuple[str, tuple, dict]] = []
script = None


def _dispatch(name, *args, **kwargs):
    calls.append((name, args, kwargs))
    handler = getattr(script, name, None)
    if handler is None:
        raise AssertionError(f"the engine called {name}{args!r}, which the test did not expect")
    return handler(*args, **kwargs)


def can_I_bet(casino, table):
    return _dispatch("can_I_bet", casino, table)


def result_check(casino, table, n):
    return _dispatch("result_check", casino, table, n)


def is_light(casino, table):
    return _dispatch("is_light", casino, table)


def mute(casino, table):
    return _dispatch("mute", casino, table)


def speak_message():
    return _dispatch("speak_message")


def max_bets(casino, table):
    return _dispatch("max_bets", casino, table)


def find_best_combination(casino, table, currency, stake, version):
    return _dispatch("find_best_combination", casino, table, currency, stake, version)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    return _dispatch(
        "click_at_base_unit", casino, table, currency, chip, balance, initial_balance, version
    )


def click_on_red(casino, table):
    return _dispatch("click_on_red", casino, table)


def click_on_black(casino, table):
    return _dispatch("click_on_black", casino, table)


def bet_time_closed(casino, table):
    return _dispatch("bet_time_closed", casino, table)


def la_partage_tables():
    return _dispatch("la_partage_tables")


def format_time(seconds):
    return _dispatch("format_time", seconds)


def save_balance(values):
    return _dispatch("save_balance", values)


def save_data(record):
    return _dispatch("save_data", record)


def send_email(*args, **kwargs):
    return _dispatch("send_email", *args, **kwargs)


def get_base_units(casino, table, currency):
    return _dispatch("get_base_units", casino, table, currency)
