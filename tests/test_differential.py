"""The module against the plain-Python model on generated calls: value and
type, or exception type, must be the same.

Arguments are drawn from seeded generators of the kinds where a fast path
can slip: ints near 2**53 and 2**63, floats a hair from a rounding tie,
Decimals, Fractions, bools and int subclasses, values that are not numbers,
and containers that behave badly. Sessions are played on seeded wheels, some
built to end exactly at their goal or their loss limit, where a one-cent
slip flips the answer.

TOLVANE_DIFF_SEED picks another seed and TOLVANE_DIFF_SCALE multiplies the
number of cases, for a longer run:
    TOLVANE_DIFF_SEED=7 TOLVANE_DIFF_SCALE=50 pytest test_differential.py
"""

import decimal
import fractions
import math
import os
import random

import pytest

import Tolvane
import reference_model as model

SEED = int(os.environ.get("TOLVANE_DIFF_SEED", "20261216"))
SCALE = float(os.environ.get("TOLVANE_DIFF_SCALE", "1"))


def cases(n):
    return max(1, int(n * SCALE))


class IntSub(int):
    pass


def near_big_int(r):
    return r.choice([1, -1]) * r.choice([2**31, 2**53, 2**62, 2**63, 2**64]) + r.randint(-3, 3)


def near_tie(r):
    """A float within a few ulps of a value with three decimals ending in 5."""
    x = (r.randint(-10**6, 10**6) * 10 + 5) / 1000
    for _ in range(r.randint(0, 2)):
        x = math.nextafter(x, r.choice([math.inf, -math.inf]))
    return x


def number(r):
    kind = r.randrange(10)
    if kind == 0:
        return r.randint(-2, 40)
    if kind == 1:
        return near_big_int(r)
    if kind == 2:
        return near_tie(r)
    if kind == 3:
        return r.uniform(-50, 50)
    if kind == 4:
        return decimal.Decimal(r.randint(-10**5, 10**5)) / 1000
    if kind == 5:
        return fractions.Fraction(r.randint(-500, 500), r.randint(1, 60))
    if kind == 6:
        return r.choice([True, False, IntSub(r.randint(-2, 20))])
    if kind == 7:
        return r.choice([math.inf, -math.inf, math.nan, 0.0, -0.0, 5e-324])
    if kind == 8:
        return r.choice([None, "3", [1], (2,), object()])
    return float(r.randint(-20, 40))


def step_like(r):
    """Steps: mostly small ints, then anything a number can be."""
    return r.randint(0, 30) if r.random() < 0.5 else number(r)


class RaisingContains:
    def __contains__(self, x):
        raise LookupError("no membership")


class TruthyContains:
    def __contains__(self, x):
        return 2


class OnlyIterable:
    def __init__(self, items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


class BadEq:
    def __eq__(self, other):
        raise ArithmeticError("no equality")

    __hash__ = object.__hash__


def container(r, result):
    numbers = model.winning_numbers(r.randint(1, 12), 1, 2)
    return r.choice([
        numbers, tuple(numbers), set(numbers), range(1, r.randint(1, 37)), [result], [], {13: 0, 23: 1},
        "abc", RaisingContains(), TruthyContains(), OnlyIterable(numbers), [BadEq(), result], None, 5,
    ])


def outcome(fn, *args):
    try:
        value = fn(*args)
    except Exception as exc:
        return ("raised", type(exc))
    if isinstance(value, float) and math.isnan(value):
        return ("ok", "nan", float)
    return ("ok", value, type(value))


def agree(name, module_fn, model_fn, args):
    got, expected = outcome(module_fn, *args), outcome(model_fn, *args)
    assert got == expected, f"{name}{args!r}: module {got}, model {expected}"


ONE_STEP = ["get_number_splits", "amount_per_dozen", "amount_per_split", "bet_amount_per_step",
            "min_profit_net_on_step"]


@pytest.mark.parametrize("name", ["get_dozen", "get_column"] + ONE_STEP)
def test_functions_of_one_value(name):
    r = random.Random(f"{SEED}-{name}")
    draw = step_like if name in ONE_STEP else (lambda r: r.randint(-3, 40) if r.random() < 0.5 else number(r))
    for _ in range(cases(2000)):
        agree(name, getattr(Tolvane, name), getattr(model, name), (draw(r),))


def dozen(r):
    return r.choice([1, 2, 3]) if r.random() < 0.7 else r.choice([0, 4, -1, 2.0, True, decimal.Decimal(2), None])


@pytest.mark.parametrize("name", ["winning_numbers", "winning_pairs"])
def test_covered_numbers_and_pairs(name):
    r = random.Random(f"{SEED}-{name}")
    for _ in range(cases(2000)):
        args = (step_like(r), dozen(r), dozen(r))
        agree(name, getattr(Tolvane, name), getattr(model, name), args)


def test_profit_on_step():
    r = random.Random(f"{SEED}-profit")
    for _ in range(cases(5000)):
        result = r.randint(-1, 37) if r.random() < 0.7 else number(r)
        args = (result, dozen(r), dozen(r), container(r, result), step_like(r))
        agree("profit_on_step", Tolvane.profit_on_step, model.profit_on_step, args)


def positive_money(r):
    kind = r.randrange(5)
    if kind == 0:
        return r.randint(1, 5)
    if kind == 1:
        return round(r.uniform(0.01, 5), r.choice([1, 2, 3]))
    if kind == 2:
        return decimal.Decimal(r.randint(1, 500)) / 100
    if kind == 3:
        return fractions.Fraction(r.randint(1, 50), r.randint(1, 20))
    return near_tie(r) % 5 + 0.001


def test_conservative_step():
    # Amounts stay within a few hundred steps of walking, so that the model's
    # walk ends soon; the module's long searches have tests of their own.
    r = random.Random(f"{SEED}-conservative")
    for _ in range(cases(2500)):
        base_unit = positive_money(r) if r.random() < 0.9 else number(r)
        delta = r.choice([number(r), near_tie(r) % 200, r.randint(-5, 1000)])
        numeric = (int, float, decimal.Decimal, fractions.Fraction)
        if isinstance(delta, numeric) and not abs(delta) <= 10**4:
            continue
        if isinstance(base_unit, numeric) and not (base_unit >= 0.01 or base_unit <= 0):
            continue
        agree("conservative_step", Tolvane.conservative_step, model.conservative_step, (base_unit, delta))


# ---- sessions --------------------------------------------------------------------------

def seeded_wheel(seed):
    draw = random.Random(seed).randint
    spins = [0]

    def spin_wheel():
        spins[0] += 1
        return draw(0, 36)

    return spin_wheel, spins


def both_sessions(monkeypatch, args, seed, sessions=2):
    """Outcomes and spin counts of `sessions` sessions in a row on wheels of one seed."""
    sides = []
    for side in ("module", "model"):
        wheel, spins = seeded_wheel(seed)
        if side == "module":
            monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
            play = Tolvane.Tolvane_Simulator
        else:
            def play(*a):
                return model.simulator(*a, wheel)
        sides.append(([outcome(play, *args) for _ in range(sessions)], spins[0]))
    return sides


def session_args(r):
    base_unit = r.choice([0.1, 0.2, 0.5, 1, 2, 5, 0.35, 1 / 3, 0.0125, r.uniform(0.02, 5), r.randint(1, 5),
                          decimal.Decimal("0.5"), fractions.Fraction(1, 4)])
    scale = float(base_unit)
    balance = r.choice([r.randint(0, 1000), round(r.uniform(0, 1000), 2), r.uniform(0, 1000)])
    goal = r.choice([r.randint(0, int(60 * scale) + 1), round(r.uniform(-scale, 60 * scale), 2)])
    max_loss = r.choice([r.randint(0, int(250 * scale) + 1), round(r.uniform(0, 250 * scale), 2)])
    if isinstance(base_unit, (decimal.Decimal, fractions.Fraction)):
        balance, goal, max_loss = (type(base_unit)(int(v)) for v in (balance, goal, max_loss))
    return base_unit, balance, goal, max_loss


def test_sessions_on_seeded_wheels(monkeypatch):
    r = random.Random(f"{SEED}-sessions")
    for _ in range(cases(400)):
        args, seed = session_args(r), r.getrandbits(32)
        module, reference = both_sessions(monkeypatch, args, seed)
        assert module == reference, f"{args!r} seed {seed}"


def boundary_sessions(r):
    """Sessions whose balance meets the goal, or whose stake meets the loss
    limit, exactly: from a traced session of the model on the same wheel, the
    goal or loss limit that makes some test of the loop an equality (and a
    cent either side of it)."""
    base_unit = r.choice([0.1, 0.2, 0.3, 0.7, 1, 1 / 3, 0.15, 2, r.uniform(0.05, 3)])
    balance = r.choice([100, 100.0, 250.5, round(r.uniform(10, 500), 2)])
    seed = r.getrandbits(32)
    trace = []
    model.simulator(base_unit, balance, 80 * base_unit, 300 * base_unit, seeded_wheel(seed)[0], trace=trace)
    start = round(balance, 2)
    balance_k, bet_k = trace[r.randrange(len(trace))]
    goal = round(balance_k - start, 2)
    max_loss = round(start + bet_k - balance_k, 2)
    for cents in (-0.01, 0, 0.01):
        yield (base_unit, balance, round(goal + cents, 2), 300 * base_unit), seed
        yield (base_unit, balance, 80 * base_unit, round(max_loss + cents, 2)), seed


def test_sessions_that_end_exactly_at_their_goal_or_loss_limit(monkeypatch):
    r = random.Random(f"{SEED}-boundary")
    exact = 0
    for _ in range(cases(150)):
        for args, seed in boundary_sessions(r):
            module, reference = both_sessions(monkeypatch, args, seed, sessions=1)
            assert module == reference, f"{args!r} seed {seed}"
            trace = []
            model.simulator(*args, seeded_wheel(seed)[0], trace=trace)
            final, _ = trace[-1]
            start, goal = round(args[1], 2), round(args[2], 2)
            exact += final == start + goal
    assert exact > 0, "no generated session ended exactly at its goal"


@pytest.mark.parametrize("args", [(1, 100, 20, 60), (0.5, 100.0, 7.5, 30.5), (0.2, 50, 2.4, 12)], ids=str)
def test_estimates_on_seeded_wheels(monkeypatch, args):
    seed = random.Random(f"{SEED}-{args}").getrandbits(32)
    wheel, _ = seeded_wheel(seed)
    monkeypatch.setattr(Tolvane.Percentages, "spin_wheel", wheel)
    got = Tolvane.Tolvane_Percentage(*args, None, True)
    wheel, _ = seeded_wheel(seed)
    expected = model.percentage(*args, lambda *a: model.simulator(*a, wheel))
    assert (got, type(got)) == (expected, float)
