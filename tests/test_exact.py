"""tolvane_analysis.exact_chance against sums over the reference model's own
session, against the module's estimate on seeded wheels, and with the inputs
the simulator refuses."""

import dataclasses
import decimal
import fractions
import math
import pathlib
import subprocess
import sys

import pytest

import Ostrel
import Percentages
import Tolvane
import tolvane_analysis
from exact_enumeration import chain_values, enumerate_sessions
from tolvane_analysis import compare_base_units, exact_chance


def assert_close(exact, expected):
    chance, spins, balance = expected
    assert abs(exact.chance - chance) <= 1e-12
    assert math.isclose(exact.expected_spins, spins, rel_tol=1e-12, abs_tol=1e-12)
    assert math.isclose(exact.expected_final_balance, balance, rel_tol=1e-12)


# Small enough to walk every spin sequence; ints, floats and the two mixed.
@pytest.mark.parametrize("session", [
    (3, 100, 30, 200), (1, 50, 10, 40), (1, 60, 8, 50), (1, 100, 5, 60),
    (0.5, 20, 3, 15), (0.1, 10.0, 0.5, 4), (1, 50.0, 10, 40), (2, 100, 10.5, 80),
    (0.3, 7, 1.5, 9), (True, 50, 10, 40),
    # A first stake 10 * base_unit that is not a two-decimal amount.
    (0.123, 10, 1, 5),
    # Amounts where a float no longer holds cents, and an int that still does.
    (0.1, 1e15, 2, 3), (0.5, 2.0**50, 3, 20), (1, 2**52, 4, 40),
    # No spin at all: goal reached at the start, or the first stake past the loss limit.
    (1, 100, 0, 50), (1, 100, -3, 50), (1, 100, 50, 9.99),
    # A base unit whose first stake rounds to 0.00 still plays by the rules.
    (0.0004, 100, 0, 50), (0.0004, 100, 10, 0),
])
def test_equals_the_sum_over_every_spin_sequence(session):
    walked = enumerate_sessions(*session)
    assert walked.cut == 0
    assert_close(exact_chance(*session), (walked.chance, walked.expected_spins, walked.expected_final_balance))


# Sessions that can come back exactly to their high-water mark; and one whose
# base unit is so small that a win can give back just the stake, leaving the
# state as it was.
@pytest.mark.parametrize("session", [(1, 100, 20, 100), (2.5, 300, 20.5, 300), (0.5, 100, 8, 60),
                                     (0.0005, 0.05, 0.01, 0.04), (0.0004, 0.05, 0.02, 0.04)])
def test_equals_the_chain_solved_by_substitution(session):
    chance, spins, balance, cycles = chain_values(*session)
    assert cycles > 0
    assert_close(exact_chance(*session), (chance, spins, balance))


@pytest.mark.parametrize("session, chance", [
    ((1, 1000, 40, 300), 0.78999919),
    ((0.1, 100, 4, 40), 0.8230),
    ((0.2, 100, 4, 40), 0.8254),
])
def test_figures_from_a_plain_python_enumeration(session, chance):
    digits = len(str(chance).split(".")[1])
    assert round(exact_chance(*session).chance, digits) == chance


def test_result_is_read_only_and_shows_the_house_edge():
    result = exact_chance(1, 1000, 40, 300)
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.chance = 1.0
    assert result.expected_profit == result.expected_final_balance - 1000
    assert -40 < result.expected_profit < 0 and result.states > 0 and result.expected_spins > 1


STATISTICAL = [
    (0.1, 100, 4, 40), (0.2, 100, 4, 40), (1, 1000, 40, 300), (0.5, 100, 8, 60), (1, 100, 20, 100),
    (2.5, 300, 20.5, 300), (2, 300, 20, 300), (0.3, 50, 3.3, 35), (0.7, 120.0, 7, 90), (1.5, 200, 12, 150.0),
    (3, 500, 30, 400), (4, 600.0, 20, 500), (5, 1000, 40, 800), (5, 300, 10, 250.5), (0.25, 40, 1, 15),
    (1, 80.0, 10, 40.0), (0.1, 20.0, 0.8, 6), (0.2, 30, 2, 10.0), (1, 50, 3, 60), (3.5, 150.0, 14, 100.0),
]
Z_999 = 3.2905267314919255  # two-sided 99.9% quantile of the normal distribution


def test_estimates_on_seeded_wheels_lie_within_their_999_interval():
    scores = []
    for seed, session in enumerate(STATISTICAL):
        p = exact_chance(*session).chance
        Percentages.seed(seed)
        estimate = Tolvane.Tolvane_Percentage(*session, None, True) / 100
        z = (estimate - p) / math.sqrt(p * (1 - p) / tolvane_analysis.SESSIONS)
        scores.append((session, round(z, 2)))
    outside = [s for s in scores if abs(s[1]) > Z_999]
    assert not outside, f"outside the 99.9% interval: {outside}; all z-scores: {scores}"


def simulator_error(args):
    with pytest.raises(Exception) as info:
        Tolvane.Tolvane_Simulator(*args)
    return info.type, str(info.value).replace("Tolvane_Simulator", "exact_chance")


@pytest.mark.parametrize("args", [
    (0, 100, 4, 40), (-1, 100, 4, 40), (-0.0, 100, 4, 40),
    ("1", 100, 4, 40), (None, 100, 4, 40), (1, "100", 4, 40), (1, 100, None, 40), (1, 100, 4, [40]),
])
def test_refused_as_the_simulator_refuses(args):
    expected_type, message = simulator_error(args)
    with pytest.raises(expected_type) as info:
        exact_chance(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("args, error, words", [
    ((decimal.Decimal("0.5"), 100, 4, 40), TypeError, "base_unit is of type Decimal"),
    ((1, fractions.Fraction(100), 4, 40), TypeError, "initial_balance is of type Fraction"),
    ((1, 100, 4, type("Money", (float,), {})(40)), TypeError, "max_loss is of type Money"),
    ((1, 2**53, 4, 40), ValueError, "below 2**53"),
    ((1, 10**30, 4, 40), ValueError, "below 2**53"),
    # Every amount fits, but the goal counted from the start balance does not.
    ((1, 2**52, 2**52, 40), ValueError, "leaves that range"),
])
def test_other_numbers_get_a_clear_error(args, error, words):
    with pytest.raises(error, match=words.replace("*", r"\*")):
        exact_chance(*args)


def test_too_many_states_says_how_many_before_solving():
    needed = exact_chance(1, 1000, 40, 300).states
    with pytest.raises(ValueError, match=f"has {needed} states .* max_states is {needed - 1}"):
        exact_chance(1, 1000, 40, 300, max_states=needed - 1)
    assert exact_chance(1, 1000, 40, 300, max_states=needed).states == needed
    # Without a loss limit the progression never stops: refused, not run for ever.
    with pytest.raises(ValueError, match="more than"):
        exact_chance(1, 100, 4, math.inf, max_states=1000)


@pytest.mark.parametrize("args", [
    (1, 100, math.nan, 40), (1, 100, 4, math.nan), (math.nan, 100, 4, 40), (1, math.inf, 4, 40),
    (1, -math.inf, 4, 40),
])
def test_non_finite_amounts_end_as_the_simulator_ends(args):
    # Each fails the loop test at once; NaNs compare false, as in the simulator.
    result = exact_chance(*args)
    assert result.chance == (Tolvane.Tolvane_Simulator(*args) == "yes") and result.expected_spins == 0


# The interrupt comes as Ctrl-C's would, on every platform (interrupts.py).
INTERRUPTED = """
import sys
sys.path.insert(0, {here!r})
import interrupts, tolvane_analysis
def stop(*_):
    raise KeyboardInterrupt
try:
    with interrupts.after(0.3, stop):
        tolvane_analysis.exact_chance(0.01, 1000, 40, 300, max_states=10**9)
except KeyboardInterrupt:
    print("interrupted")
"""


def test_a_long_solve_ends_on_a_signal():
    code = INTERRUPTED.format(here=str(pathlib.Path(__file__).resolve().parent / "oracles"))
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert proc.stdout.strip() == "interrupted", proc.stderr


def test_comparison_chooses_as_the_search_does(monkeypatch):
    units = [0.1, 0.2, 0.5, 1, 5]
    monkeypatch.setattr(Ostrel, "get_base_units", lambda casino, table, currency: units)
    Percentages.seed(7)
    comparison = compare_base_units(units, 100, 4, 40, simulate=True)
    Percentages.seed(7)
    best, best_estimate = Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 40, None)
    assert comparison.search_choice.base_unit == best and comparison.search_choice.estimate == best_estimate
    rows = {r.base_unit: r for r in comparison.candidates}
    assert rows[5].unsuitable == "above the goal" and rows[5].exact is None and rows[5].estimate is None
    assert comparison.exact_choice is rows[0.2]
    for unit in units[:4]:
        low, high = rows[unit].interval
        assert low < rows[unit].estimate / 100 < high
        assert rows[unit].exact.chance == exact_chance(unit, 100, 4, 40).chance


def test_comparison_without_a_suitable_candidate():
    comparison = compare_base_units([50, 60], 100, 4, 40)
    assert comparison.exact_choice is None and comparison.search_choice is None
    assert [r.unsuitable for r in comparison.candidates] == ["above the goal", "above the goal"]
    with pytest.raises(ValueError):
        compare_base_units([], 100, 4, 40)
