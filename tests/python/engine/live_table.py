"""A scripted table for live runs through the fake host, and the host values it hands in.

`Table` answers every operation the live run calls: queued answers first, then a
steady one; the results have no steady answer, so a run that reads one too many fails.
`Ident`, `Amount` and `Chip` compare by identity, so an equal call log proves that the
engine handed on the caller's very objects.
"""


class Ident:
    """An opaque host value (casino, table, currency, version, recipient)."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return f"<{self.name}>"


class Amount:
    """A caller's amount that is a real number only through __float__."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return float(self.value)

    def __repr__(self):
        return f"Amount({self.value})"


class Chip(Amount):
    """A host's chip: a number by its value, shown by its name."""

    def __init__(self, name, value):
        super().__init__(value)
        self.name = name

    def __repr__(self):
        return f"<{self.name}>"


CASINO, TABLE, CURRENCY = Ident("casino"), Ident("table"), Ident("EUR")
TO_ADDR, VERSION = Ident("player@example.org"), Ident("version")
CHIP_A, CHIP_B = Chip("chip A", 1.0), Chip("chip B", 1.0)
TOTAL_TIME = Ident("total time")


class Table:
    def __init__(
        self, results, *, can_bet=(), light=(), closed=(), max_bet=1000.0, chips=None, la_partage=()
    ):
        self.results = list(results)
        self.can_bet = list(can_bet)
        self.light = list(light)
        self.closed = list(closed)
        self.max_bet = max_bet
        # By default the stake as one chip; a stake of 0 takes none.
        self.chips = chips or (lambda stake: {stake: 1} if stake else {})
        self.la_partage = list(la_partage)

    @staticmethod
    def _next(answers, steady):
        return answers.pop(0) if answers else steady

    def can_I_bet(self, casino, table):
        return self._next(self.can_bet, True)

    def result_check(self, casino, table, n):
        assert self.results, "the run read more results than the script holds"
        return self.results.pop(0)

    def is_light(self, casino, table):
        return self._next(self.light, False)

    def mute(self, casino, table):
        pass

    def speak_message(self):
        pass

    def max_bets(self, casino, table):
        return [0.1, 0.2, 0.5, 1, 2, 5, self.max_bet]

    def find_best_combination(self, casino, table, currency, stake, version):
        return self.chips(stake)

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance, version):
        pass

    def click_on_red(self, casino, table):
        pass

    def click_on_black(self, casino, table):
        pass

    def bet_time_closed(self, casino, table):
        return self._next(self.closed, True)

    def la_partage_tables(self):
        return self.la_partage

    def format_time(self, seconds):
        return TOTAL_TIME

    def save_balance(self, values):
        pass

    def save_data(self, record):
        pass

    def send_email(self, *args, **kwargs):
        pass

    def LiveGraph(self, title, series_name, icon_path, initial_balance):
        pass

    def update_graph(self, series_name, spins, balances, stake):
        pass

    def keep_alive(self):
        pass

    def run(self):
        pass


def names(calls, *wanted):
    """The calls to the operations in `wanted`, in order."""
    return [call for call in calls if call[0] in wanted]
