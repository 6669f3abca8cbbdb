"""Offline analysis: the session simulator, the estimate over 10000 sessions
and the base-unit search.

The simulator is checked against a plain-Python session written from the
rules (below), run on the same seeded spins: same answers, same number of
spins, and, where the staking functions are watched, the same calls with the
same argument types and the same balance at every win. The estimate and the
search are checked with their inner function replaced through the module's
namespace, and end to end against the plain-Python versions.
"""

import decimal
import fractions
import functools
import inspect
import math
import random
import types

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import Tolvane
import reference_model

PROBABILITY_NOTICE = "Please wait while calculating the probability ...\n"
SEARCH_NOTICE = "Please wait while calculating the optimal base unit ...\n"

# What a session calls itself, and what those call in turn.
SESSION_CALLS = ("get_dozen", "profit_on_step", "bet_amount_per_step", "winning_numbers")
INNER_CALLS = ("get_column", "get_number_splits", "amount_per_dozen", "amount_per_split")


# ---- the plain-Python rendering ------------------------------------------------------

class Reference:
    """The session, the estimate and the search in plain Python, straight from
    the rules. The table and staking functions are the shared oracle's; every
    by-name call goes through this object's attributes, so a function replaced
    on an instance is seen by all its callers, as on the module."""

    def __init__(self, spin_wheel):
        self.spin_wheel = spin_wheel
        for name in SESSION_CALLS + INNER_CALLS:
            fn = getattr(reference_model, name)
            if "ns" in inspect.signature(fn).parameters:
                fn = functools.partial(fn, ns=self)
            setattr(self, name, fn)

    def simulator(self, base_unit, initial_balance, goal, max_loss):
        return reference_model.simulator(base_unit, initial_balance, goal, max_loss, self.spin_wheel, ns=self)

    def percentage(self, base_unit, initial_balance, goal, max_loss):
        return reference_model.percentage(base_unit, initial_balance, goal, max_loss, self.simulator)

    def optimal(self, base_units, initial_balance, goal, max_loss):
        return reference_model.optimal(base_units, initial_balance, goal, max_loss, self.percentage)


# ---- spins, observation and the side-by-side runs -------------------------------------

class Wheel:
    """Seeded spins, counted: two wheels of one seed give the same numbers.
    `kind` turns each draw into the type the wheel hands out."""

    def __init__(self, seed, low=0, high=36, kind=int):
        self._draw = random.Random(seed).randint
        self.low, self.high, self.kind = low, high, kind
        self.spins = 0

    def __call__(self):
        self.spins += 1
        return self.kind(self._draw(self.low, self.high))


class Scripted:
    """A wheel giving `numbers`, then raising `then` (by default failing the test)."""

    def __init__(self, numbers, then=None):
        self.left = list(numbers)
        self.then = then

    def __call__(self):
        if self.left:
            return self.left.pop(0)
        raise self.then if self.then is not None else AssertionError("the wheel was spun once too often")


def shape(value):
    """A value with its type, so that 5 and 5.0 (or a list and a tuple) differ."""
    if isinstance(value, (list, tuple)):
        return (type(value), tuple(shape(v) for v in value))
    if isinstance(value, float):
        return (float, "nan" if math.isnan(value) else value.hex())
    return (type(value), value)


def outcome(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as exc:  # the exception is part of what is compared
        return ("raised", type(exc), str(exc))


class Gross:
    """A gross return that logs how the session turns it into money: the base
    unit it is multiplied by and the balance it is added to."""

    def __init__(self, value, log):
        self.value, self.log = value, log

    def __rmul__(self, base_unit):
        self.log.append(("base_unit *", shape(base_unit)))
        return Gross(base_unit * self.value, self.log)

    def __round__(self, ndigits):
        return Gross(round(self.value, ndigits), self.log)

    def __radd__(self, balance):
        self.log.append(("balance +", shape(balance), shape(self.value)))
        return balance + self.value


def watch(name, original, log):
    """`original` with its calls logged; a gross return comes back as a Gross."""
    def spy(*args):
        value = original(*args)
        log.append((name, shape(args), shape(value)))
        return Gross(value, log) if name == "profit_on_step" else value

    return spy


def run_both(args, seed, *, sessions=3, replace=None, at=None, until=None, **wheel_options):
    """Plays `sessions` sessions in a row with the module and with the
    reference, each on its own wheel of the same seed. `replace` maps names to
    factories (original, log) -> replacement; the replacements are in place
    from spin number `at` (None: from the start) up to spin number `until`.
    Gives, per side, the outcomes, the spins drawn and the log."""
    replace = replace or {}
    sides = []
    for side in ("module", "reference"):
        log = []
        wheel = Wheel(seed, **wheel_options)
        with pytest.MonkeyPatch.context() as mp:
            target = Tolvane if side == "module" else Reference(None)
            originals = {name: getattr(target, name) for name in replace}

            def put_in():
                for name, factory in replace.items():
                    mp.setattr(target, name, factory(originals[name], log))

            def spin_wheel():
                if wheel.spins == at:
                    put_in()
                if wheel.spins == until:
                    for name, fn in originals.items():
                        mp.setattr(target, name, fn)
                return wheel()

            if at is None:
                put_in()
            if side == "module":
                mp.setattr(Tolvane.Percentages, "spin_wheel", spin_wheel)
                play = Tolvane.Tolvane_Simulator
            else:
                target.spin_wheel = spin_wheel
                play = target.simulator
            outcomes = [outcome(play, *args) for _ in range(sessions)]
        sides.append((outcomes, wheel.spins, log))
    return sides


WATCHED = {name: functools.partial(watch, name) for name in SESSION_CALLS}


class IntSub(int):
    pass


# ---- the simulator against the reference ---------------------------------------------

def money(low, high):
    """Amounts as the host may pass them: ints, whole cents as floats, any float."""
    choices = [st.floats(low, high), st.integers(math.ceil(low * 100), math.floor(high * 100)).map(lambda c: c / 100)]
    if math.floor(high) >= math.ceil(low):
        choices.append(st.integers(math.ceil(low), math.floor(high)))
    return st.one_of(choices)


@st.composite
def session_args(draw):
    # Goal and loss limit in proportion to the unit keep sessions to tens or hundreds of spins.
    base_unit = draw(st.one_of(st.sampled_from([0.1, 0.2, 0.5, 1, 2, 5, 0.7, 0.05, 0.15, 0.35, 1 / 3, 0.0125, 0.0105, 0.0101]),
                               st.floats(0.02, 5), st.integers(1, 5)))
    return (base_unit, draw(money(0, 1000)), draw(money(-base_unit, 60 * base_unit)),
            draw(money(0, 250 * base_unit)))


@settings(suppress_health_check=[HealthCheck.too_slow])
@given(args=session_args(), seed=st.integers(0, 2**32), watched=st.booleans())
def test_sessions_match_the_reference_on_the_same_spins(args, seed, watched):
    module, reference = run_both(args, seed, replace=WATCHED if watched else None)
    assert module == reference


# Money of other number types, ints past 64 bits or near 2**53 (they must
# stay exact ints), floats that are not finite, and money the arithmetic
# refuses.
GENERIC_ARGS = [
    (decimal.Decimal("0.5"), 100, 20, 50),
    (decimal.Decimal("0.25"), decimal.Decimal("100.00"), decimal.Decimal("12.5"), decimal.Decimal(40)),
    (fractions.Fraction(1, 3), 100, 10, 50),
    (fractions.Fraction(1, 2), fractions.Fraction(201, 2), 15, fractions.Fraction(81, 2)),
    (True, 100, 20, 60),
    (IntSub(1), IntSub(100), IntSub(20), IntSub(60)),
    (1, 10**30, 20, 60),
    (10**20, 10**24, 10**22, 5 * 10**22),
    (1, 2**63 - 30, 40, 100),
    (1, -(2**63) + 50, 40, 100),
    (2**40, 2**62, 2**45, 2**49),
    (2**40, 2**52, 2**52 - 1, 2**51),   # the balance climbs past 2**53 mid-session
    (0.5, 2**53 + 1, 20, 50),
    (1, 100, 20, 60),
    (0.1, 100.0, 10.0, 50.0),
    (0.7, 77, 7.7, 38.5),
    (0.15, 100.005, 3.335, 20.125),
    (0.35, -20, 5, 100),
    (float("nan"), 100, 10, 50),
    (1, 100, float("nan"), 50),
    (1, float("inf"), 10, 50),
    (1, 100, 10, float("nan")),
    # Each of these fails inside the arithmetic; both sides must fail alike.
    (decimal.Decimal("0.5"), 100.0, 20, 50),
    (0.5, 10**400, 20, 50),
    (1, 100, "20", 50),
    (1, 100, 20, None),
    (1, [100], 20, 50),
]


@pytest.mark.parametrize("args", GENERIC_ARGS, ids=repr)
@pytest.mark.parametrize("watched", [False, True], ids=["native", "watched"])
def test_generic_money_matches_the_reference(args, watched):
    for seed in range(4):
        module, reference = run_both(args, seed, replace=WATCHED if watched else None)
        assert module == reference


@pytest.mark.parametrize("wheel", [
    dict(kind=float),
    dict(kind=fractions.Fraction),
    dict(kind=IntSub),
    dict(low=-3, high=40),
], ids=["float", "Fraction", "int subclass", "off the wheel"])
@pytest.mark.parametrize("watched", [False, True], ids=["native", "watched"])
def test_spins_of_other_types_match_the_reference(wheel, watched):
    for seed, args in enumerate([(1, 100, 30, 200), (0.5, 250.5, 20, 100), (0.2, 50, 6, 30)]):
        module, reference = run_both(args, seed, replace=WATCHED if watched else None, **wheel)
        assert module == reference


def test_ints_stay_ints_and_floats_stay_floats():
    # The log holds every staking call with its argument types and, at each
    # win, the balance the return is added to.
    step_position = {"profit_on_step": 4, "bet_amount_per_step": 0, "winning_numbers": 0}
    for args, money_type in [((1, 100, 40, 200), int), ((1.0, 100, 40, 200), float),
                             ((1, 100.0, 40, 200), float)]:
        module, reference = run_both(args, 7, replace=WATCHED)
        assert module == reference
        log = module[2]
        balances = {entry[1][0] for entry in log if entry[0] == "balance +"}
        steps = {entry[1][1][step_position[entry[0]]][0] for entry in log if entry[0] in step_position}
        assert balances == {money_type} and steps == {int}


@pytest.mark.parametrize("name", SESSION_CALLS + INNER_CALLS)
def test_functions_are_looked_up_at_each_use(name):
    # A replacement put in by the wheel mid-session is used from that spin's
    # own calls on, and the module's function again once it is put back.
    replace = {name: functools.partial(watch, name)}
    calls = 0
    for seed in range(3):
        module, reference = run_both((1, 200, 60, 300), seed, sessions=2, replace=replace, at=3, until=40)
        assert module == reference
        calls += len(module[2])
    assert calls, "the replacement was never called"


# Replacements whose answers are of other number types, put in mid-session.
OTHER_TYPES = {
    "profit as float": {"profit_on_step": lambda original, log: lambda *a: float(original(*a))},
    "profit as Fraction": {"profit_on_step": lambda original, log: lambda *a: fractions.Fraction(original(*a))},
    "stake as Fraction": {"bet_amount_per_step": lambda original, log: lambda s: fractions.Fraction(original(s))},
    "stake past 64 bits": {"bet_amount_per_step": lambda original, log: lambda s: original(s) * 2**70},
    "dozen as float": {"get_dozen": lambda original, log: lambda r: float(original(r))},
    "covered as list": {"winning_numbers": lambda original, log: lambda *a: list(original(*a))},
    "dozen units as Decimal": {"amount_per_dozen": lambda original, log: lambda s: decimal.Decimal(original(s))},
}


@pytest.mark.parametrize("replace", OTHER_TYPES.values(), ids=OTHER_TYPES.keys())
@pytest.mark.parametrize("args", [(1, 100, 40, 200), (0.5, 100.0, 20, 100), (0.1, 50, 5.5, 30)])
def test_replacements_answering_other_number_types_match_the_reference(replace, args):
    for seed in range(3):
        module, reference = run_both(args, seed, sessions=2, replace=replace, at=4)
        assert module == reference


def test_replaced_winning_numbers_feeds_the_module_profit_on_step():
    # Every number counted as covered at every step, in a container of its own.
    def everything(original, log):
        return lambda step, a, b: frozenset(range(1, 37))

    for seed in range(4):
        module, reference = run_both((1, 100, 50, 200), seed, replace={"winning_numbers": everything})
        assert module == reference


def test_profit_on_step_gets_the_numbers_of_the_previous_spin(monkeypatch):
    wheel = Wheel(11)
    given, received = [], []
    original_numbers, original_profit = Tolvane.winning_numbers, Tolvane.profit_on_step

    def numbers(step, a, b):
        value = tuple(original_numbers(step, a, b))
        given.append((wheel.spins, value))
        return value

    def profit(result, a, b, covered, step):
        received.append((wheel.spins, covered))
        return original_profit(result, a, b, covered, step)

    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    monkeypatch.setattr(Tolvane, "winning_numbers", numbers)
    monkeypatch.setattr(Tolvane, "profit_on_step", profit)
    first_spins = set()
    for _ in range(5):
        first_spins.add(wheel.spins + 1)
        Tolvane.Tolvane_Simulator(1, 100, 40, 300)
    by_spin = dict(given)
    assert len(given) == wheel.spins and len(received) > 10
    for spin, covered in received:
        if spin in first_spins:
            assert type(covered) is list and covered == []
        else:
            assert covered is by_spin[spin - 1]


@pytest.mark.parametrize("rebind", ["Percentages.spin_wheel", "Percentages"])
def test_the_wheel_is_looked_up_at_every_spin(monkeypatch, rebind):
    first, second = Wheel(1), Wheel(2)

    def spin_wheel():
        value = first()
        if first.spins == 3:
            if rebind == "Percentages":
                monkeypatch.setattr(Tolvane, "Percentages", types.SimpleNamespace(spin_wheel=second))
            else:
                monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", second)
        return value

    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", spin_wheel)
    answer = Tolvane.Tolvane_Simulator(1, 100, 200, 500)
    assert first.spins == 3 and second.spins > 0
    a, b = Wheel(1), Wheel(2)
    expected = Reference(lambda: a() if a.spins < 3 else b()).simulator(1, 100, 200, 500)
    assert (answer, second.spins) == (expected, b.spins)


# ---- the simulator's rules on scripted spins ------------------------------------------

@pytest.mark.parametrize("args, spins, answer", [
    ((1, 100, 0, 50), [], "yes"),           # no goal: won before any spin
    ((1, 100, -5, 0), [], "yes"),
    ((1, 100, 50, 9.99), [], "no"),         # the first stake does not fit the loss limit
    ((0.0101, 100, 1, 0.1), [], "no"),      # nor does it here: it is 0.101, unrounded
    ((1, 100, 50, 10), [0], "no"),          # it fits exactly; zero loses; 22 no longer fits
    ((1, 100, 5, 100), [7], "yes"),         # 100 - 10 + 15 lands exactly on the goal
    ((1, 100, 30, 100), [0, 23], "yes"),    # zero steps up; 23 is a middle split: 90 - 22 + 66
    # 22 is an outer split: 90 - 22 + 48 = 116, a new mark; four losses from there end it.
    ((1, 100, 30, 100), [0, 22, 0, 0, 0, 0], "no"),
    ((0.5, 100, 7.5, 100), [0, 0, 20], "yes"),  # 20 a middle split at step 3: 100 - 5 - 11 - 17 + 40.5
], ids=str)
def test_scripted_sessions(monkeypatch, args, spins, answer):
    wheel = Scripted(spins)
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    assert Tolvane.Tolvane_Simulator(*args) == answer
    assert wheel.left == []


def test_progression_keeps_the_step_below_the_high_water_mark_and_resets_on_reaching_it(monkeypatch):
    class Done(Exception):
        pass

    steps = []
    original = Tolvane.winning_numbers
    monkeypatch.setattr(Tolvane, "winning_numbers", lambda s, a, b: steps.append(s) or original(s, a, b))
    # Losses (27, 30, 27, 29) step up; wins below the mark (18, 9, 12, 23)
    # keep the step and its stake; the last 12 brings 100 back exactly.
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", Scripted([27, 18, 30, 27, 29, 9, 12, 23, 12], Done()))
    with pytest.raises(Done):
        Tolvane.Tolvane_Simulator(1, 100, 50, 200)
    assert steps == [2, 2, 3, 4, 5, 5, 5, 5, 1]


@pytest.mark.parametrize("base_unit", [0, 0.0, -0.0, -1, -0.01, decimal.Decimal(0), fractions.Fraction(-1, 2), False])
def test_a_base_unit_of_zero_or_less_is_refused_before_any_spin(monkeypatch, base_unit):
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", Scripted([]))
    monkeypatch.setattr(Tolvane.Ostrel, "get_base_units", lambda *a: [base_unit, 1])
    with pytest.raises(ValueError):
        Tolvane.Tolvane_Simulator(base_unit, 100, 10, 50)
    with pytest.raises(ValueError):
        Tolvane.Tolvane_Percentage(base_unit, 100, 10, 50, None, True)
    with pytest.raises(ValueError):
        Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50, None)


class Broke(Exception):
    pass


# Positive base units whose first stake rounds to 0.00 still play by the
# rules: sessions that end at once, a won spin's gain rounding up to a cent,
# and the errors the rules raise on the way.
@pytest.mark.parametrize("args, spins, answer", [
    ((0.0004, 100, 0, 50), [], ("ok", "yes")),
    ((0.0004, 100, 10, 0), [], ("ok", "no")),
    ((decimal.Decimal("1E+25"), 100, 10, 50), [], ("ok", "no")),
    ((decimal.Decimal("0.0004"), 100.0, 1, 1), [], ("raised", TypeError)),
    ((0.0004, 100, 1, 0.5), [0, 0, 0], ("raised", Broke)),
], ids=str)
def test_a_tiny_base_unit_plays_by_the_rules(monkeypatch, args, spins, answer):
    wheel = Scripted(spins, then=Broke())
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    got = outcome(Tolvane.Tolvane_Simulator, *args)
    assert got[:len(answer)] == answer and wheel.left == []
    if answer[0] == "raised":
        return
    assert Tolvane.Tolvane_Percentage(*args, "u", True) == (100.0 if answer[1] == "yes" else 0.0)


@pytest.mark.parametrize("base_unit", [0.0004, 0.00049])
def test_a_tiny_base_unit_reaches_its_goal_on_cent_gains_as_in_the_reference(base_unit):
    module, reference = run_both((base_unit, 100, 1, 0.5), seed=3, sessions=2)
    assert module == reference and module[0][0] == ("ok", "yes") and module[1] > 200


@pytest.mark.parametrize("error", [RuntimeError("wheel broke"), StopIteration(), KeyboardInterrupt()])
def test_a_failing_wheel_abandons_the_session_and_the_estimate(monkeypatch, error):
    wheel = Scripted([1, 0, 0], then=error)
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    with pytest.raises(type(error)) as raised:
        Tolvane.Tolvane_Simulator(1, 100, 500, 500)
    assert raised.value is error
    counted = Wheel(3)
    calls = []
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel",
                        lambda: calls.append(1) or (counted() if len(calls) < 500 else wheel()))
    with pytest.raises(type(error)):
        Tolvane.Tolvane_Percentage(1, 100, 500, 500, None, True)
    assert len(calls) == 500


def test_spin_results_that_are_not_numbers_raise_type_error(monkeypatch):
    for value in ["5", None, (5,)]:
        monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", lambda: value)
        with pytest.raises(TypeError):
            Tolvane.Tolvane_Simulator(1, 100, 50, 50)


# ---- the estimate ---------------------------------------------------------------------

@pytest.fixture
def fake_simulator(monkeypatch):
    """Replaces Tolvane_Simulator by a function of the answers it gives per
    call; returns the list of the calls' arguments."""
    calls = []

    def install(answer_for):
        def simulator(*args, **kwargs):
            assert not kwargs
            calls.append(args)
            return answer_for(len(calls) - 1)

        monkeypatch.setattr(Tolvane, "Tolvane_Simulator", simulator)
        return calls

    return install


@pytest.mark.parametrize("yes_count, percent", [(3742, 37.42), (1, 0.01), (10000, 100.0), (0, 0.0),
                                                (5000, 50.0), (9999, 99.99), (1234, 12.34)])
def test_estimate_is_the_share_of_yes_in_percent(fake_simulator, yes_count, percent):
    money = (0.5, 100, 20, 50)
    calls = fake_simulator(lambda i: "yes" if i < yes_count else "no")
    estimate = Tolvane.Tolvane_Percentage(*money, "someone", True)
    assert type(estimate) is float and estimate == percent
    assert len(calls) == 10000
    assert all(len(c) == 4 and all(x is y for x, y in zip(c, money)) for c in calls)


def test_estimate_counts_what_equals_yes(fake_simulator):
    class Yes:
        def __eq__(self, other):
            return other == "yes"

    class StrSub(str):
        pass

    answers = ["yes", "no", "Yes", True, b"yes", StrSub("yes"), Yes(), None, "yes "]
    fake_simulator(lambda i: answers[i % len(answers)])
    expected = sum(answers[i % len(answers)] == "yes" for i in range(10000))
    assert Tolvane.Tolvane_Percentage(1, 100, 20, 50, None, True) == round(expected * 100 / 10000, 2)


@pytest.mark.parametrize("already_checked, notice", [
    (False, True), (None, True), (0, True), ("", True), ([], True),
    (True, False), (1, False), ("no", False), ([0], False),
])
def test_estimate_notice_printed_once_before_the_first_session_or_never(
        fake_simulator, capsys, already_checked, notice):
    seen_at_first_call = []

    def answer(i):
        if i == 0:
            seen_at_first_call.append(capsys.readouterr().out)
        return "no"

    fake_simulator(answer)
    Tolvane.Tolvane_Percentage(1, 100, 20, 50, None, already_checked)
    assert seen_at_first_call == [PROBABILITY_NOTICE if notice else ""]
    assert capsys.readouterr().out == ""


def test_estimate_looks_the_simulator_up_for_every_session(monkeypatch):
    own = Tolvane.Tolvane_Simulator
    calls = []

    def replacement(*args):
        calls.append(args)
        if len(calls) == 10:
            monkeypatch.setattr(Tolvane, "Tolvane_Simulator", own)
        return "no"

    monkeypatch.setattr(Tolvane, "Tolvane_Simulator", replacement)
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", Scripted([]))
    # No goal: the module's own sessions answer "yes" without a spin.
    assert Tolvane.Tolvane_Percentage(1, 100, 0, 50, None, True) == 99.9
    assert len(calls) == 10


def test_estimate_stops_at_the_first_failing_session(fake_simulator):
    error = LookupError("no table")

    def answer(i):
        if i == 2:
            raise error
        return "yes"

    calls = fake_simulator(answer)
    with pytest.raises(LookupError) as raised:
        Tolvane.Tolvane_Percentage(1, 100, 20, 50, None, True)
    assert raised.value is error and len(calls) == 3


@pytest.mark.parametrize("money", [(1, 100, 5, 30), (0.5, 50.0, 3.5, 20.25)])
def test_estimate_matches_the_reference_on_seeded_spins(monkeypatch, money):
    wheel = Wheel(2024)
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    estimate = Tolvane.Tolvane_Percentage(*money, None, True)
    reference_wheel = Wheel(2024)
    assert (estimate, wheel.spins) == (Reference(reference_wheel).percentage(*money), reference_wheel.spins)
    assert 0 < estimate < 100


@pytest.mark.parametrize("call", [
    lambda f: f(1, 100, 20, 50, None),
    lambda f: f(1, 100, 20, 50, None, True, 7),
    lambda f: f(1, 100, 20, 50, None, True, already=True),
    lambda f: f(1, 100, 20, 50, None, base_unit=1),
], ids=["missing", "surplus", "unknown keyword", "given twice"])
def test_estimate_wrong_calls_raise_type_error_before_any_work(fake_simulator, capsys, call):
    calls = fake_simulator(lambda i: "yes")
    with pytest.raises(TypeError):
        call(Tolvane.Tolvane_Percentage)
    assert calls == [] and capsys.readouterr().out == ""


def test_analysis_functions_take_keywords(fake_simulator, monkeypatch, capsys):
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", Scripted([7]))
    assert Tolvane.Tolvane_Simulator(max_loss=100, goal=5, initial_balance=100, base_unit=1) == "yes"
    fake_simulator(lambda i: "yes" if i % 4 == 0 else "no")
    assert Tolvane.Tolvane_Percentage(already_checked=True, username=None, max_loss=50, goal=20,
                                      initial_balance=100, base_unit=1) == 25.0
    monkeypatch.setattr(Tolvane.Ostrel, "get_base_units", lambda *a: [1])
    assert Tolvane.Tolvane_Optimal_Base_Unit(username=None, max_loss=50, goal=20, initial_balance=100,
                                             currency="EUR", table="t", casino="c") == (1, 25.0)


# ---- the search -----------------------------------------------------------------------

@pytest.fixture
def search(monkeypatch):
    """Runs the search with the host's candidates and the estimates given;
    returns the result, the get_base_units calls and the estimate calls."""
    def run(candidates, estimates=lambda base_unit: 12.5, money=(100, 20, 50), username="user"):
        host_calls, estimate_calls = [], []

        def get_base_units(*args):
            host_calls.append(args)
            return candidates

        def percentage(*args, **kwargs):
            assert not kwargs
            estimate_calls.append(args)
            return estimates(args[0])

        monkeypatch.setattr(Tolvane.Ostrel, "get_base_units", get_base_units)
        monkeypatch.setattr(Tolvane, "Tolvane_Percentage", percentage)
        result = Tolvane.Tolvane_Optimal_Base_Unit("casino", "table", "EUR", *money, username)
        return result, host_calls, estimate_calls

    return run


def test_search_estimates_the_suitable_candidates_and_picks_the_best(search, capsys):
    estimates = {0.1: 20.5, 0.5: 40.25, 1: 33.0}
    result, host_calls, estimate_calls = search([0.1, 0.5, 1, 5], estimates.get, money=(100, 2, 50))
    assert result == (0.5, 40.25)
    assert host_calls == [("casino", "table", "EUR")]
    assert estimate_calls == [(c, 100, 2, 50, "user", True) for c in (0.1, 0.5, 1)]
    assert capsys.readouterr().out == SEARCH_NOTICE


@pytest.mark.parametrize("candidate, money, suitable", [
    (2, (100, 2, 50), True),            # equal to the goal
    (2.01, (100, 2, 50), False),
    (100, (100, 200, 150), True),       # equal to the balance
    (100.5, (100, 200, 150), False),
    (50, (100, 100, 50), True),         # equal to the loss limit
    (50.01, (100, 100, 50), False),
    (decimal.Decimal("0.5"), (100, 1, 50), True),
    (fractions.Fraction(3, 2), (100, 1, 50), False),
])
def test_search_suitability(search, candidate, money, suitable):
    result, _, estimate_calls = search([candidate], money=money)
    assert result == ((candidate, 12.5) if suitable else (candidate, 0))
    assert len(estimate_calls) == int(suitable)


def test_search_suitability_tests_go_goal_balance_loss_and_stop_at_the_first_failure(search):
    class Candidate:
        def __init__(self, passes):
            self.passes, self.compared = passes, []

        def __le__(self, other):
            self.compared.append(other)
            return len(self.compared) <= self.passes

    candidates = [Candidate(n) for n in range(4)]
    search(candidates, money=(100, 20, 50))
    assert [c.compared for c in candidates] == [[20], [20, 100], [20, 100, 50], [20, 100, 50]]


@pytest.mark.parametrize("candidates, estimates, best", [
    ([1, 2, 3, 4], [10.0, 37.5, 37.5, 2.0], (2, 37.5)),   # a tie goes to the first
    ([1, 2, 3], [0.0, 0.0, 0.0], (1, 0.0)),
    ([1, 2, 3], [0.0, 5.0, 0.0], (2, 5.0)),
    ([100, 200, 1], [None, None, 0.0], (100, 0)),          # None: unsuitable, gets 0
    ([1, 200, 300], [0.0, None, None], (1, 0.0)),
    ([200, 300], [None, None], (200, 0)),
], ids=str)
def test_search_ties_and_zeros_go_to_the_first_candidate(search, candidates, estimates, best):
    by_candidate = dict(zip(candidates, estimates))
    result, _, estimate_calls = search(candidates, by_candidate.get, money=(100, 20, 50))
    assert shape(result) == shape(best)
    assert [c[0] for c in estimate_calls] == [c for c, e in zip(candidates, estimates) if e is not None]


def test_search_returns_the_host_candidate_itself(search):
    first, second = 0.5, fractions.Fraction(1, 4)
    result, _, _ = search((first, second), {first: 3.0, second: 4.0}.get)
    assert result[0] is second
    result, _, _ = search((first, second), lambda c: 9.0)
    assert result[0] is first


def test_search_with_no_candidates_raises_value_error(search, capsys):
    with pytest.raises(ValueError):
        search([])
    assert capsys.readouterr().out == SEARCH_NOTICE


@pytest.mark.parametrize("username", [None, "", 0, object()])
def test_search_hands_the_username_on(search, username):
    _, _, estimate_calls = search([1, 2], username=username)
    assert [c[4] for c in estimate_calls] == [username, username]
    assert all(c[4] is username for c in estimate_calls)


def test_search_looks_the_estimate_up_for_every_candidate(search, monkeypatch):
    later = []

    def first_estimate(base_unit):
        monkeypatch.setattr(Tolvane, "Tolvane_Percentage", lambda *args: later.append(args) or 50.0)
        return 10.0

    result, _, estimate_calls = search([1, 2, 3], first_estimate)
    assert result == (2, 50.0) and len(estimate_calls) == 1 and [c[0] for c in later] == [2, 3]


def test_search_passes_errors_on(search, monkeypatch):
    def failing(base_unit):
        if base_unit == 2:
            raise ArithmeticError("estimate failed")
        return 1.0

    with pytest.raises(ArithmeticError):
        search([1, 2, 3], failing)
    monkeypatch.setattr(Tolvane.Ostrel, "get_base_units", lambda *a: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50, None)


def test_search_finds_the_host_by_name_and_prints_only_its_own_notice(monkeypatch, fake_simulator, capsys):
    # Through the module's own estimate, with a replaced bound host module.
    host_calls = []
    monkeypatch.setattr(Tolvane, "Ostrel", types.SimpleNamespace(
        get_base_units=lambda *a: host_calls.append(a) or [0.5, 1, 100]))
    calls = fake_simulator(lambda i: "yes" if i % 2 == 0 else "no")
    assert Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "SEK", 100, 20, 50, None) == (0.5, 50.0)
    assert host_calls == [("c", "t", "SEK")]
    assert len(calls) == 20000 and {c[0] for c in calls} == {0.5, 1}
    assert capsys.readouterr().out == SEARCH_NOTICE


def test_search_matches_the_reference_on_seeded_spins(monkeypatch):
    candidates = [0.1, 0.2, 0.5, 5, 1]
    money = (100, 1, 10)
    wheel = Wheel(99)
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    monkeypatch.setattr(Tolvane.Ostrel, "get_base_units", lambda *a: candidates)
    result = Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "EUR", *money, None)
    reference_wheel = Wheel(99)
    expected = Reference(reference_wheel).optimal(candidates, *money)
    assert (result, wheel.spins) == (expected, reference_wheel.spins)
