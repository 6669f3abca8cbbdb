"""tolvane_analysis.exact_chance against sums over the reference model's own
session, against the module's estimate on seeded wheels, and with the inputs
the simulator refuses."""

import collections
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
from tolvane_analysis import _exact, chance_map, compare_base_units, exact_chance, loss_limit_for


def assert_close(exact, expected):
    chance, spins, balance = expected
    assert abs(exact.chance - chance) <= 1e-12
    assert math.isclose(exact.expected_spins, spins, rel_tol=1e-12, abs_tol=1e-12)
    assert math.isclose(exact.expected_final_balance, balance, rel_tol=1e-12)


# (session, chance, expected spins, expected final balance) from the solver
# the grid solve replaced, a search over the states one by one (commit
# f60a598), printed by tests/oracles/make_exact_reference.py with that build first
# on the path. Ints, floats and the two mixed, base units 0.0004 to 5,
# sessions that end at once, and amounts past where a double holds cents.
REFERENCE = [
    ((1, 1000, 40, 300), 0.7899991876121223, 14.792418149197369, 987.3864493951738),
    ((1, 100, 4, 40), 0.8064872761731783, 1.5507669831994157, 99.40224665863819),
    ((2, 500, 50, 400), 0.7954710934648755, 9.326091921620185, 486.6757965724232),
    ((5, 1000, 100, 1000), 0.8253578152355219, 7.873215527611156, 972.0097581604629),
    ((1, 200, 20, 200), 0.8253578152355219, 7.873215527611156, 194.4019516320926),
    ((3, 300, 30, 250), 0.7847742422062557, 3.504304107826992, 294.84571382444284),
    ((1, 100, 20, 100), 0.6966657864123929, 6.311587885064683, 96.60374704855072),
    ((2, 1000, 100, 600), 0.753394288968194, 17.568990491265133, 969.8859788243352),
    ((1, 400, 40, 400), 0.8230185819757652, 15.543183581684216, 385.4477446168464),
    ((0.1, 100, 4, 40), 0.8230185819757652, 15.543183581684216, 98.54477446168465),
    ((0.2, 100, 4, 40), 0.8253578152355219, 7.873215527611156, 98.88039032641854),
    ((0.5, 100, 8, 60), 0.7692765010674609, 6.190847454777564, 98.18664013819743),
    ((0.1, 200.0, 10, 100.0), 0.8162916921764446, 34.45643795108294, 195.68517168893698),
    ((0.01, 10, 0.4, 4), 0.8227794979322979, 15.539224645668666, 9.854603389714718),
    ((0.01, 20.0, 1, 10), 0.8162916921764446, 34.45643795108294, 19.5685171688937),
    ((0.05, 50, 2, 20), 0.8230185819757652, 15.543183581684216, 49.27238723084233),
    ((0.25, 40, 1, 15), 0.8341325908689277, 1.6714997962980394, 39.82282574813689),
    ((2.5, 300, 20.5, 300), 0.848727040747703, 4.003752255087121, 294.1640967661151),
    ((0.3, 50, 3.3, 35), 0.8103772564811194, 4.966132963470123, 49.13422458635101),
    ((0.7, 120.0, 7, 90), 0.8513111721341337, 4.062968513291847, 118.32416711007919),
    ((1.5, 200, 12, 150.0), 0.8111430243178273, 3.625247439129256, 197.16377944527267),
    ((0.123, 50, 2, 20), 0.8048431069549382, 7.204314619302627, 49.40164307756013),
    ((0.15, 75.5, 3.25, 30.75), 0.8080836562641934, 8.94952673371354, 74.53249891986725),
    ((4, 600.0, 20, 500), 0.9166296165022748, 2.221670808487856, 594.8077279122327),
    ((5, 300, 10, 250.5), 0.8064872761731783, 1.5507669831994157, 297.0112332931909),
    ((0.02, 30, 1.5, 12), 0.7819743122563695, 26.416231576898745, 29.4394904316336),
    ((1, 80.0, 10, 40.0), 0.6590633822329729, 2.7321885597039124, 78.94685993544685),
    ((2, 100, 10.5, 80), 0.6809655093665913, 2.556669891220658, 98.02902952307727),
    ((0.1, 300, 12, 100), 0.7889303666006912, 39.87483089046972, 294.9925903797911),
    ((0.2, 1000, 40, 300), 0.7737239584865063, 61.81048897315255, 982.0064742197433),
    ((0.5, 1000, 100, 1000), 0.8197507468741395, 62.98028838156026, 949.1174020089899),
    ((1, 100, 0, 50), 1.0, 0.0, 100.0),
    ((1, 100, -3, 50), 1.0, 0.0, 100.0),
    ((1, 100, 50, 9.99), 0.0, 0.0, 100.0),
    ((0.5, 10, 5, 4.99), 0.0, 0.0, 10.0),
    ((0.0004, 100, 0, 50), 1.0, 0.0, 100.0),
    ((0.0004, 0.05, 0.02, 0.04), 0.9000133072610347, 3.9819007941311266, 0.06579568925524266),
    ((0.0005, 0.05, 0.01, 0.04), 0.08394037192147052, 9.462048233986124, 0.027372306966919537),
    ((0.001, 1, 0.05, 0.5), 0.6114565758193748, 46.328940939949845, 0.8946547741235981),
    ((0.003, 2, 0.1, 1), 0.7937823798102652, 16.08109070680116, 1.9327853805917476),
    ((0.0007, 0.5, 0.03, 0.3), 0.5514206978878906, 36.743026524171725, 0.41512010329928645),
    ((0.1, 1000000000000000.0, 2, 3), 0.3546495336140899, 3.3560420817261396, 1000000000000000.0),
    ((0.5, 1125899906842624.0, 3, 20), 0.6809655093665913, 2.556669891220658, 1125899906842623.6),
    ((1, 4503599627370496, 4, 40), 0.8064872761731783, 1.5507669831994157, 4503599627370496.0),
]


# Sessions the simulator plays and exact_chance refuses (a goal of 0 or
# less, a first stake that rounds to 0.00, a loss limit of 0 or above the
# balance): the solve itself still answers for them.
REFUSED = {(1, 100, 0, 50), (1, 100, -3, 50), (0.0004, 100, 0, 50), (0.0004, 0.05, 0.02, 0.04),
           (0.0004, 100, 10, 0), (0.3, 7, 1.5, 9), (1, 50, 3, 60), (3, 100, 30, 200)}
Figures = collections.namedtuple("Figures", "chance expected_spins expected_final_balance")


def solved(session, max_states=tolvane_analysis.DEFAULT_MAX_STATES):
    """exact_chance's figures, or the solve's own where exact_chance refuses the session."""
    if session not in REFUSED:
        return exact_chance(*session, max_states=max_states)
    with pytest.raises(ValueError, match=r"greater than 0|first stake|no greater than the balance"):
        exact_chance(*session, max_states=max_states)
    return Figures(*_exact.solve(*session, max_states, "best", None, None, None)[:3])


@pytest.mark.parametrize("session, chance, spins, balance", REFERENCE, ids=[str(r[0]) for r in REFERENCE])
def test_equals_the_solver_it_replaced(session, chance, spins, balance):
    assert_close(solved(session, max_states=50_000_000), (chance, spins, balance))


def test_every_step_of_the_grid_is_the_strategys_own_spin():
    # check() spins every state of a grid solve with the strategy's spin too,
    # and fails where the grid's step (its balance, mark, stake and step, and
    # whether the session plays on or reached its goal) differs; it solves
    # state by state, the same sums as the plain solve's bulk loop.
    searched = []
    for session, *_ in REFERENCE:
        solved = _exact.solve(*session, 50_000_000, "best", None, None, None)
        assert _exact.check(*session, 50_000_000, None, None, None) == solved
        if session not in REFUSED:
            assert exact_chance(*session).method == solved[6]
        if solved[6] == "search":
            searched.append(session)
    # The search solves a first stake or a stake after a reset that charges
    # 0.00 (a loss that moves no balance down a row), and amounts past where
    # a double holds every cent.
    assert searched == [(0.0004, 100, 0, 50), (0.0004, 0.05, 0.02, 0.04), (0.0005, 0.05, 0.01, 0.04),
                        (0.1, 1e15, 2, 3), (0.5, 2.0**50, 3, 20), (1, 2**52, 4, 40)]


@pytest.mark.parametrize("session", [(1, 1000, 40, 300), (0.123, 50, 2, 20), (0.0007, 0.5, 0.03, 0.3),
                                     (1, 100, 20, 100), (2, 100, 10.5, 80), (0.1234, 50, 3, 20.5)])
def test_the_search_gives_the_grids_figures(session):
    grid = _exact.solve(*session, 50_000_000, "grid", None, None, None)
    searched = _exact.solve(*session, 50_000_000, "search", None, None, None)
    assert (grid[6], searched[6]) == ("grid", "search")
    assert_close(exact_chance(*session), searched[:3])
    assert grid[3] >= searched[3] > 0


def test_a_grid_forced_on_amounts_past_its_limit_stops_with_an_error():
    # Where a double no longer holds every cent, the grid's steps are not
    # the rules' own, and a stake of 0.00 leaves a loss on its row: a solve
    # that met such a state would give other figures.
    for session in ((0.1, 1e15, 2, 3), (1, 2**52, 4, 40), (0.0004, 0.05, 0.02, 0.04)):
        with pytest.raises(RuntimeError, match="the grid solve met a state off its grid"):
            _exact.solve(*session, 10**6, "grid", None, None, None)
    with pytest.raises(ValueError, match="method 'best', 'grid' or 'search'"):
        _exact.solve(1, 100, 4, 40, 10**6, "fast", None, None, None)


# Small enough to walk every spin sequence; ints, floats and the two mixed.
@pytest.mark.parametrize("session", [
    (3, 100, 30, 200), (1, 50, 10, 40), (1, 60, 8, 50), (1, 100, 5, 60),
    (0.5, 20, 3, 15), (0.1, 10.0, 0.5, 4), (1, 50.0, 10, 40), (2, 100, 10.5, 80),
    (0.3, 7, 1.5, 9), (True, 50, 10, 40),
    # A first stake 10 * base_unit that is not a two-decimal amount, and two
    # first stakes other than the stake after a reset (round(10 * base_unit,
    # 2)), so that the start plays its own spin onto its mark's rows.
    (0.123, 10, 1, 5), (0.1234, 10, 1, 5), (0.0666, 5, 0.5, 2),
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
    assert_close(solved(session), (walked.chance, walked.expected_spins, walked.expected_final_balance))


# Sessions that can come back exactly to their high-water mark; and one whose
# base unit is so small that a win can give back just the stake, leaving the
# state as it was.
@pytest.mark.parametrize("session", [(1, 100, 20, 100), (2.5, 300, 20.5, 300), (0.5, 100, 8, 60),
                                     (0.0005, 0.05, 0.01, 0.04), (0.0004, 0.05, 0.02, 0.04)])
def test_equals_the_chain_solved_by_substitution(session):
    chance, spins, balance, cycles = chain_values(*session)
    assert cycles > 0
    assert_close(solved(session), (chance, spins, balance))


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
        p = solved(session).chance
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
    assert _exact.count(1, 1000, 40, 300, None) == needed
    with pytest.raises(ValueError, match=f"has {needed} states .* max_states is {needed - 1}"):
        exact_chance(1, 1000, 40, 300, max_states=needed - 1)
    assert exact_chance(1, 1000, 40, 300, max_states=needed).states == needed
    # Counted, not solved: some ten thousand times the default's work.
    with pytest.raises(ValueError, match="has 12549726678 states"):
        exact_chance(0.01, 1000, 40, 300)
    # Stakes that stay within the loss limit step after step: too long a progression to lay out.
    with pytest.raises(ValueError, match="more than 16384 steps"):
        exact_chance(0.0005, 1000, 0.01, 1000)


def test_the_default_solves_every_candidate_the_host_offers():
    worst = 0
    for currency in ("USD", "EUR", "GBP", "SEK"):
        for unit in Ostrel.get_base_units("Demo Casino", "Roulette 1", currency):
            for balance in (100, 250.5, 999.99, 1000):
                for goal in (round(balance / 10, 2), round(balance / 40, 2)):
                    worst = max(worst, _exact.count(unit, balance, goal, balance, None))
    assert 0 < worst <= tolvane_analysis.DEFAULT_MAX_STATES
    comparison = compare_base_units(Ostrel.get_base_units("Demo Casino", "Roulette 1", "USD"), 1000, 40, 300)
    assert [r.exact.states for r in comparison.candidates] == [_exact.count(r.base_unit, 1000, 40, 300, None)
                                                              for r in comparison.candidates]


# The interrupt comes as Ctrl-C's would, on every platform (interrupts.py).
INTERRUPTED = """
import sys
sys.path.insert(0, {here!r})
import interrupts, tolvane_analysis
def stop(*_):
    raise KeyboardInterrupt
try:
    with interrupts.after(0.3, stop):
        tolvane_analysis.exact_chance(0.01, 1000, 40, 300, max_states=10**12)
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


# A larger loss limit never lowers the chance: the spins end at the same
# point or later, and what reached the goal within the smaller limit reaches
# it the same way within the larger.
@pytest.mark.parametrize("base_unit, balance, goal, limits", [
    (1, 1000, 40, [x * 7.3 for x in range(1, 45)]),
    (0.5, 100, 8, [x * 0.37 for x in range(1, 170)]),
    (0.1, 100.0, 4, [x * 0.91 for x in range(1, 40)]),
    (0.123, 50, 2, [x * 0.29 for x in range(1, 75)]),
    (2, 300, 30.5, [x * 3 for x in range(1, 100)]),
    (0.0007, 0.5, 0.03, [x * 0.005 for x in range(1, 80)]),
])
def test_a_larger_loss_limit_never_lowers_the_chance(base_unit, balance, goal, limits):
    # The first limit lies below the first stake: no spin, no chance.
    chances = chance_map(base_unit, balance, [goal], limits).chance[0]
    assert all(a <= b for a, b in zip(chances, chances[1:]))
    assert chances[0] == 0 and chances[-1] > 0.5


@pytest.mark.parametrize("target, session, tick", [
    (0.9, (1, 1000, 40), 1), (0.75, (0.5, 100, 8), 0.01), (0.8, (0.1, 100, 4), 0.01), (0.5, (0.123, 50, 2), 0.01),
    (0.6, (2, 300.0, 30), 0.01),
])
def test_least_loss_limit_for_a_target(target, session, tick):
    found = loss_limit_for(target, *session)
    # Its figures from the marks the search passed: its own solve's, summed in another order.
    assert found.chance >= target and found.chance == pytest.approx(exact_chance(*session, found.max_loss).chance,
                                                                    rel=1e-12, abs=1e-12)
    below = found.max_loss - 1 if tick == 1 else round(found.max_loss - tick, 2)
    assert exact_chance(*session, below).chance < target
    assert type(found.max_loss) is (int if tick == 1 else float)


def test_loss_limit_for_at_its_ends():
    # The least loss limit is one unit, or one cent: a limit of 0 is no session.
    assert loss_limit_for(0, 1, 100, 4).max_loss == 1
    assert loss_limit_for(0, 0.5, 100, 4).max_loss == 0.01
    assert loss_limit_for(0.99, 1, 100, 50) is None
    assert loss_limit_for(0.5, 1, 100, 4, upper=5) is None  # no limit up to 5 fits the first stake of 10
    with pytest.raises(ValueError, match=r"loss limit \(upper\) no greater than the balance"):
        loss_limit_for(0.99, 1, 100, 50, upper=20000)
    for bad in (-0.1, 1.5, math.nan):
        with pytest.raises(ValueError, match="a chance from 0 to 1"):
            loss_limit_for(bad, 1, 100, 4)
    with pytest.raises(ValueError, match="base unit greater than 0"):
        loss_limit_for(0.5, 0, 100, 4)


def assert_map_is_each_solve(result):
    for i, goal in enumerate(result.goals):
        for j, max_loss in enumerate(result.max_losses):
            one = exact_chance(result.base_unit, result.initial_balance, goal, max_loss)
            # The same equations summed in another order.
            assert abs(result.chance[i][j] - one.chance) <= 1e-12
            assert math.isclose(result.expected_spins[i][j], one.expected_spins, rel_tol=1e-12)
            assert math.isclose(result.expected_profit[i][j], one.expected_profit, rel_tol=1e-12, abs_tol=1e-12)


# One solve per loss limit gives its column: every goal's session is the
# widest goal's, stopped when its mark first reaches that goal.
@pytest.mark.parametrize("base_unit, balance, goals, max_losses", [
    (1, 1000.0, range(10, 101, 10), range(10, 101, 10)),
    (1, 1000, range(10, 101, 10), range(50, 501, 50)),
    (0.125, 50, [1, 2, 3], [5, 6, 7]),  # a first stake of 10 * 0.125 = 1.25, the stake after a reset too
    (0.1234, 50, [1, 2, 3], [5, 6, 7]),  # 1.234 at the start, 1.23 after a reset: the start is no reset
    (0.5, 100, [0.37, 2.01, 4.55, 4.56], [10, 20.01, 33.33]),  # goals on odd cents, some a cell apart
    (0.2, 100.0, [3.99, 1.07, 7.5], [15.5, 40]),  # goals in no order
])
def test_map_solves_one_column_per_loss_limit(base_unit, balance, goals, max_losses):
    result = chance_map(base_unit, balance, goals, max_losses)
    assert result.solved == len(result.max_losses)
    widest = max(result.goals)
    assert result.states == sum(exact_chance(base_unit, balance, widest, m).states for m in max_losses)
    assert_map_is_each_solve(result)


def test_map_of_loss_limits_alone_solves_each():
    # The widest loss limit's marks do not hold a narrower one's start: at
    # every mark its floor lies further off.
    result = chance_map(1, 1000, [40], [100, 200, 300])
    assert result.solved == 3
    assert result.chance[0] == tuple(exact_chance(1, 1000, 40, m).chance for m in (100, 200, 300))


def test_map_progress_and_refusals():
    seen = []
    result = chance_map(0.5, 100, [2, 4], [10, 20, 30], progress=lambda done, total: seen.append((done, total)))
    assert seen == [(i, 6) for i in range(1, 7)] and result.states > 0
    with pytest.raises(ValueError, match="at least one goal"):
        chance_map(1, 100, [], [10])
    with pytest.raises(ValueError, match="raise max_states"):
        chance_map(0.01, 1000, [40], [300])
    with pytest.raises(TypeError, match="a goal is of type Decimal"):
        chance_map(1, 100, [decimal.Decimal(4)], [10])
    # Entries that end at once (a loss limit below the first stake), beside the others.
    mixed = chance_map(1, 100, [2, 4], [5, 40])
    assert mixed.chance[0][0] == mixed.chance[1][0] == 0.0
    assert math.isclose(mixed.chance[1][1], exact_chance(1, 100, 4, 40).chance, rel_tol=1e-12)

