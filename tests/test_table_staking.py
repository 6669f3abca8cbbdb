"""Table model and staking plan against the plain-Python oracle: same values,
same result types, same exception types, for ordinary and hostile inputs."""

import decimal
import fractions
import math
import random

import pytest
from hypothesis import given, strategies as st

import Tolvane
import reference_model as ref


def outcome(func, *args):
    """What a call gives, in a form that compares types as well as values."""
    try:
        return ("ok", shape(func(*args)))
    except Exception as exc:  # the exception type is the result being compared
        return ("raised", type(exc))


def shape(value):
    if isinstance(value, (list, tuple)):
        return (type(value), tuple(shape(v) for v in value))
    if isinstance(value, float) and math.isnan(value):
        return (float, "nan")
    if isinstance(value, float):
        return (float, value.hex())
    return (type(value), value)


class IntSub(int):
    pass


class Index:
    """Not a number, but usable as a slice bound and a range bound."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


numbers = st.one_of(
    st.integers(-40, 40),
    st.integers(),
    st.floats(allow_nan=True, allow_infinity=True),
    st.floats(-40, 40).map(lambda f: float(round(f))),
    st.booleans(),
    st.fractions(max_denominator=7),
    st.decimals(allow_nan=False, allow_infinity=False, places=2),
    st.integers(-40, 40).map(IntSub),
    st.none(),
    st.sampled_from(["2", "", b"1"]),
)
# Ranges are built from the dozens, so they must stay small for the oracle.
dozens = st.one_of(st.integers(-4, 7), st.booleans(), st.floats(0, 4), st.integers(1, 3).map(IntSub),
                   st.integers(1, 3).map(Index), st.none(), st.just([1]))


@given(numbers)
def test_one_argument_functions_match_python(x):
    for name in ("get_dozen", "get_column", "get_number_splits", "amount_per_dozen",
                 "amount_per_split", "bet_amount_per_step", "min_profit_net_on_step"):
        assert outcome(getattr(Tolvane, name), x) == outcome(getattr(ref, name), x), name


@given(st.one_of(st.integers(-12, 40), numbers), dozens, dozens)
def test_covered_numbers_and_pairs_match_python(step, first, second):
    args = (step, first, second)
    assert outcome(Tolvane.winning_numbers, *args) == outcome(ref.winning_numbers, *args)
    assert outcome(Tolvane.winning_pairs, *args) == outcome(ref.winning_pairs, *args)


@given(st.one_of(st.integers(-1, 38), numbers), dozens, dozens,
       st.one_of(st.lists(st.integers(0, 36), max_size=6), st.just(None), st.just("12")),
       st.one_of(st.integers(0, 14), numbers))
def test_profit_on_step_matches_python(result, first, second, covered, step):
    args = (result, first, second, covered, step)
    assert outcome(Tolvane.profit_on_step, *args) == outcome(ref.profit_on_step, *args)


def test_profit_for_every_spin_and_step_on_every_pair():
    for first, second in [(1, 2), (2, 1), (1, 3), (3, 2), (2, 2)]:
        for step in range(1, 14):
            covered = ref.winning_numbers(step, first, second)
            for result in range(37):
                args = (result, first, second, covered, step)
                assert Tolvane.profit_on_step(*args) == ref.profit_on_step(*args), args


@pytest.mark.parametrize("func,arg,expected", [
    ("get_dozen", 0, 0), ("get_dozen", 12, 1), ("get_dozen", 13, 2), ("get_dozen", 24, 2),
    ("get_dozen", 25, 3), ("get_dozen", 36, 3), ("get_dozen", 37, 0), ("get_dozen", -1, 0),
    ("get_column", 0, 0), ("get_column", 34, 1), ("get_column", 35, 2), ("get_column", 36, 3),
    ("get_column", 37, 0), ("get_number_splits", 1, 0), ("get_number_splits", 9, 16),
    ("get_number_splits", 50, 16), ("amount_per_dozen", 9, 45), ("amount_per_dozen", 10, 90),
    ("amount_per_split", 0, 0), ("amount_per_split", 9, 1), ("amount_per_split", 10, 2),
    ("bet_amount_per_step", 1, 10), ("bet_amount_per_step", 9, 106),
    ("bet_amount_per_step", 10, 212), ("min_profit_net_on_step", 8, 26),
    ("min_profit_net_on_step", 9, 47), ("min_profit_net_on_step", 10, 94),
])
def test_table_of_values(func, arg, expected):
    got = getattr(Tolvane, func)(arg)
    assert got == expected and type(got) is int


def test_plan_rows_for_steps_one_to_twelve():
    # given back: dozen only, dozen + outer split, dozen + middle number; least net gain
    rows = {1: (10, 15, None, None, 5), 2: (22, 30, 48, 66, 8), 9: (106, 135, 153, 171, 47),
            10: (212, 270, 306, 342, 94), 12: (424, 540, 612, 684, 188)}
    for step, (total, dozen_only, outer, middle, net) in rows.items():
        covered = Tolvane.winning_numbers(step, 1, 2)
        assert Tolvane.bet_amount_per_step(step) == total
        assert Tolvane.min_profit_net_on_step(step) == net
        if step < 9:
            assert Tolvane.profit_on_step(1, 1, 2, covered, step) == dozen_only
        if covered:
            assert Tolvane.profit_on_step(covered[0], 1, 2, covered, step) == outer
            assert Tolvane.profit_on_step(covered[1], 1, 2, covered, step) == middle


@pytest.mark.parametrize("args,expected", [
    ((2, 1, 2), [22, 23, 24]), ((2, 2, 1), [22, 23, 24]),
    ((3, 1, 3), [34, 35, 36, 31, 32, 33]), ((3, 3, 1), [34, 35, 36, 31, 32, 33]),
    ((6, 3, 1), [34, 35, 36, 31, 32, 33, 28, 29, 30, 25, 26, 27, 10, 11, 12]),
    ((20, 2, 3), [n for r in range(12, 4, -1) for n in (3 * r - 2, 3 * r - 1, 3 * r)]),
    ((6, 2, 2), [22, 23, 24, 19, 20, 21, 16, 17, 18, 13, 14, 15]),
    ((1, 7, 9), []), ((1.0, "x", None), []),
])
def test_covered_numbers(args, expected):
    assert Tolvane.winning_numbers(*args) == expected


def test_pairs_follow_rows_and_lists_are_new_each_call():
    pairs = Tolvane.winning_pairs(9, 1, 2)
    rows = [22, 19, 16, 13, 10, 7, 4, 1]
    assert pairs == [p for r in rows for p in ((r, r + 1), (r + 1, r + 2))]
    assert len(Tolvane.winning_pairs(6, 2, 2)) == 8 and Tolvane.get_number_splits(6) == 10
    a, b = Tolvane.winning_numbers(4, 1, 2), Tolvane.winning_numbers(4, 1, 2)
    assert a == b and a is not b
    a.append(99)
    assert Tolvane.winning_numbers(4, 1, 2) == b


@pytest.mark.parametrize("args,error", [
    ((2, 7, 9), KeyError(9)), ((2, 2, 0), KeyError(0)), ((3, 4, 4), KeyError(4)),
    ((3.0, 1, 2), TypeError), ((2, 1.0, 2), TypeError), ((2, [1], 2), TypeError),
])
def test_covered_numbers_errors(args, error):
    expected_type = error if isinstance(error, type) else type(error)
    with pytest.raises(expected_type) as info:
        Tolvane.winning_numbers(*args)
    if not isinstance(error, type):
        assert info.value.args == error.args


class Raises:
    """Every operation the functions could try on it fails."""

    def _fail(self, *args):
        raise ArithmeticError("hostile")

    __lt__ = __le__ = __gt__ = __ge__ = __eq__ = __ne__ = _fail
    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = __mod__ = __index__ = _fail
    __hash__ = object.__hash__


class BadBool:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


class CompareToBadBool:
    def __le__(self, other):
        return BadBool()

    __ge__ = __lt__ = __gt__ = __eq__ = __ne__ = __le__
    __hash__ = object.__hash__


@pytest.mark.parametrize("hostile", [Raises(), CompareToBadBool(), 10 ** 400, -10 ** 400,
                                     float("nan"), float("inf"), -float("inf")])
def test_hostile_arguments_behave_as_in_python(hostile):
    calls = [(name, (hostile,)) for name in ("get_dozen", "get_column", "get_number_splits",
                                              "amount_per_dozen", "amount_per_split",
                                              "bet_amount_per_step", "min_profit_net_on_step")]
    calls += [("winning_numbers", (hostile, 1, 2)), ("winning_numbers", (3, hostile, 2)),
              ("winning_pairs", (2, 2, hostile)), ("profit_on_step", (hostile, 1, 2, [], 2)),
              ("profit_on_step", (13, hostile, 2, [13], 2)), ("profit_on_step", (13, 1, 2, [13], hostile)),
              ("conservative_step", (hostile, 3))]
    if isinstance(hostile, (Raises, CompareToBadBool)) or (isinstance(hostile, float) and math.isnan(hostile)):
        calls.append(("conservative_step", (1, hostile)))  # a huge delta never stops, here or there
    for name, args in calls:
        expected = outcome(getattr(ref, name), *args)
        assert outcome(getattr(Tolvane, name), *args) == expected, (name, args)


# Conservative step: the least step whose rounded least gain covers delta.
@pytest.mark.parametrize("base_unit,delta,expected", [
    (1, 5, 1), (1, 5.01, 2), (1, 26, 8), (1, 26.01, 9), (1, 47.5, 10), (2, 100, 10),
    (1, 0, 1), (1, -3, 1), (0.7, 7.7, 3), (0.1, 0.5, 1), (0.1, 0.51, 2),
])
def test_conservative_step(base_unit, delta, expected):
    got = Tolvane.conservative_step(base_unit, delta)
    assert got == expected and type(got) is int


@pytest.mark.parametrize("base_unit", [0, -1, 0.0, -0.5, False, fractions.Fraction(0)])
def test_conservative_step_refuses_a_base_unit_that_stakes_nothing(base_unit):
    with pytest.raises(ValueError, match="base unit"):
        Tolvane.conservative_step(base_unit, 10)


@given(st.floats(0.01, 50), st.floats(-5, 2000))
def test_conservative_step_matches_python(base_unit, delta):
    assert Tolvane.conservative_step(base_unit, delta) == ref.conservative_step(base_unit, delta)


@given(st.sampled_from([1, 2, 5, IntSub(3), True, fractions.Fraction(1, 4), decimal.Decimal("0.25")]),
       st.one_of(st.integers(-10, 3000), st.fractions(-10, 3000, max_denominator=100)))
def test_conservative_step_generic_numbers_match_python(base_unit, delta):
    assert outcome(Tolvane.conservative_step, base_unit, delta) == outcome(ref.conservative_step, base_unit, delta)


def _near_ties(rng, count):
    """Values around two-decimal ties, exact binary ties among them."""
    for _ in range(count):
        kind = rng.randrange(5)
        if kind == 0:
            yield rng.randrange(1, 10 ** 6) / 8  # exact ties such as 0.125
        elif kind == 1:
            x = (rng.randrange(1, 10 ** 7) + 0.5) / 100
            for _ in range(rng.randrange(4)):
                x = math.nextafter(x, math.inf if rng.random() < 0.5 else 0)
            yield x
        elif kind == 2:
            yield rng.uniform(0, 2 ** rng.randrange(-20, 50))
        elif kind == 3:
            yield rng.randrange(1, 10 ** 6) * 0.01 * rng.choice([1, 3, 7, 11])
        else:
            yield math.ldexp(rng.random(), rng.randrange(-8, 60))


def test_rounding_agrees_with_python_round_bit_for_bit():
    """The rounded least gain of step 2 is base_unit * 8, exact for any double,
    so the step conservative_step picks for delta = round(x, 2) and for the
    next double above it pins the module's round(x, 2) to Python's exactly."""
    rng = random.Random(20261216)
    mismatches = []
    for x in _near_ties(rng, 150_000):
        base_unit = x / 8
        # Below 0.01 the next double above round(x, 2) is never reached.
        if x < 0.01 or base_unit * 8 != x:
            continue
        r = round(x, 2)
        for delta in (r, math.nextafter(r, math.inf)):
            if Tolvane.conservative_step(base_unit, delta) != ref.conservative_step(base_unit, delta):
                mismatches.append((x, delta))
    assert not mismatches[:5]


def test_rounding_examples():
    # 0.7 * 11 is just below 7.7 and still rounds to 7.7; 2.675 is below the tie.
    assert Tolvane.conservative_step(0.7, 7.7) == 3
    assert Tolvane.conservative_step(2.675 / 8, 2.67) == 2  # round(2.675, 2) == 2.67
    assert Tolvane.conservative_step(2.675 / 8, 2.68) == 3


class Spy:
    def __init__(self, func):
        self.func, self.calls = func, []

    def __call__(self, *args):
        self.calls.append(args)
        return self.func(*args)


@pytest.mark.parametrize("replaced,caller,args", [
    ("get_dozen", "profit_on_step", (23, 1, 2, [22, 23, 24], 2)),
    ("amount_per_dozen", "profit_on_step", (23, 1, 2, [22, 23, 24], 2)),
    ("get_column", "profit_on_step", (23, 1, 2, [22, 23, 24], 2)),
    ("amount_per_split", "profit_on_step", (23, 1, 2, [22, 23, 24], 2)),
    ("amount_per_dozen", "bet_amount_per_step", (5,)),
    ("get_number_splits", "bet_amount_per_step", (5,)),
    ("amount_per_split", "bet_amount_per_step", (5,)),
    ("bet_amount_per_step", "min_profit_net_on_step", (9,)),
    ("amount_per_split", "min_profit_net_on_step", (9,)),
    ("min_profit_net_on_step", "conservative_step", (1, 30)),
    ("winning_numbers", "winning_pairs", (4, 2, 3)),
])
def test_functions_call_each_other_by_name(monkeypatch, replaced, caller, args):
    spy = Spy(getattr(ref, replaced))
    monkeypatch.setattr(Tolvane, replaced, spy)
    assert getattr(Tolvane, caller)(*args) == getattr(ref, caller)(*args)
    assert spy.calls


def test_replacements_change_results(monkeypatch):
    monkeypatch.setattr(Tolvane, "amount_per_dozen", lambda step: 1000)
    assert Tolvane.bet_amount_per_step(1) == 2000
    assert Tolvane.min_profit_net_on_step(1) == 3000 - 2000
    monkeypatch.setattr(Tolvane, "winning_numbers", lambda *a: [1, 2, 3, 4, 5])
    with pytest.raises(IndexError):
        Tolvane.winning_pairs(2, 1, 2)
    monkeypatch.setattr(Tolvane, "winning_numbers", lambda *a: (7, 8.5, "x"))
    assert Tolvane.winning_pairs(2, 1, 2) == [(7, 8.5), (8.5, "x")]
    monkeypatch.delattr(Tolvane, "get_dozen")
    with pytest.raises(NameError, match="get_dozen"):
        Tolvane.profit_on_step(1, 1, 2, [], 1)


def _around(x):
    return [x - 1, x, x + 1]


# Operands at the edges of 64-bit ints, where the module's fast integer paths
# must hand over to Python's unbounded ints (the products by 2, 3, 5, 18, 36
# and 45 inside the staking plan cross INT64_MIN/INT64_MAX there).
INT64_EDGES = sorted({
    *_around(-2 ** 63), *_around(2 ** 63 - 1), *_around(2 ** 62), *_around(-2 ** 62),
    -2 ** 63 + 8, 2 ** 63 + 8,
    *(v for k in (2, 3, 5, 10, 18, 36, 45)
      for v in (*_around(-2 ** 63 // k), *_around((2 ** 63 - 1) // k),
                *_around((2 ** 63 - 1) // k + 8), *_around(-2 ** 63 // k + 8))),
})


@pytest.mark.parametrize("name", ["get_number_splits", "amount_per_dozen", "amount_per_split",
                                  "bet_amount_per_step", "min_profit_net_on_step"])
def test_int64_edges_match_python(name):
    for step in INT64_EDGES:
        assert outcome(getattr(Tolvane, name), step) == outcome(getattr(ref, name), step), step


def test_int64_edges_of_profit_match_python():
    # 23 is in the second dozen and the middle column: dozen and split both pay.
    for step in INT64_EDGES:
        for args in [(23, 2, 1, [22, 23, 24], step), (1, 1, 2, [], step)]:
            assert outcome(Tolvane.profit_on_step, *args) == outcome(ref.profit_on_step, *args), args


@pytest.mark.parametrize("base_unit,delta", [
    (2 ** 61, 2 ** 63), (2 ** 62 // 5, 2 ** 62), ((2 ** 63 - 1) // 5, 2 ** 63 - 1),
    ((2 ** 63 - 1) // 26, 2 ** 63 - 1),
])
def test_int64_edges_of_conservative_step_match_python(base_unit, delta):
    assert outcome(Tolvane.conservative_step, base_unit, delta) == \
        outcome(ref.conservative_step, base_unit, delta)
