"""The exact solve of the live session (tolvane_analysis.exact_live) against
the plain-Python live model of live_model.py: every result sequence summed,
and its chain solved; its input refused as live play refuses it."""

import decimal
import math
import pathlib
import subprocess
import sys

import pytest

import Tolvane
import tolvane_analysis
from live_enumeration import enumerate_live, solve_live
from live_support import live  # noqa: F401  (fixture)
from tolvane_analysis import OUTCOMES, LiveSettings, compare_base_units, exact_chance, exact_live

C, M = "Conservative", "Agressive"

# Small sessions of both modes; table limits that bite (10 to 25 units a
# dozen stops the progression by step 5 to 8) and that do not; switch_after
# 0, 1 and 3; pairs that return alike and pairs naming one dozen twice,
# whose returns differ and whose pair is then kept in the state.
SMALL = [
    (1, 100, 10, 30, [1, 2, 0, 1, 2, M], None),
    (1, 100, 10, 30, [1, 2, 0, 1, 2, C], None),
    (1, 100, 20, 60, [1, 2, 1, 2, 3, C], 10),
    (1, 100, 20, 60, [1, 2, 3, 1, 1, M], 25),
    (0.5, 100, 8, 25, [3, 1, 3, 2, 2, C], None),
    (1, 100, 20, 40, [2, 2, 1, 1, 3, C], 15),
    (2, 300, 30.5, 90, [2, 3, 3, 3, 2, M], 40),
    # "Lost" with more money than at the start, "Tied" and "Table Limit" all happen.
    (1, 100, 80, 30, [1, 2, 0, 1, 2, M], 15),
]


def close(got, expected, tolerance=1e-12):
    if expected is None:
        return got is None
    return abs(got - expected) <= tolerance * max(1.0, abs(expected))


def assert_same_figures(got, model):
    for o in OUTCOMES:
        assert close(got.outcomes[o], model.outcomes[o]), o
        assert close(got.final_balance[o], model.final_balance[o]), o
        # The model's spread is sqrt(E[b**2] - E[b]**2), which keeps about half the digits.
        if model.final_balance_sd[o] is not None:
            assert abs(got.final_balance_sd[o] ** 2 - model.final_balance_sd[o] ** 2) <= \
                1e-12 * model.final_balance[o] ** 2, o
    assert math.fsum(got.outcomes.values()) == pytest.approx(1, abs=1e-14)
    assert close(got.expected_rounds, model.expected_rounds)
    assert close(got.rounds_sd, model.rounds_sd, 1e-10)
    assert close(got.expected_final_balance, model.expected_final_balance)
    assert close(got.expected_profit, model.expected_profit)


@pytest.mark.parametrize("session", SMALL, ids=str)
def test_equals_the_sum_over_every_result_sequence(session):
    summed = enumerate_live(*session, max_rounds=300)
    assert summed.cut < 1e-13
    got = exact_live(*session)
    assert_same_figures(got, summed)
    assert got.pair_in_state == (session[4][0] == session[4][1] or session[4][3] == session[4][4])


@pytest.mark.parametrize("session", [
    *SMALL,
    # Cycles of the "Conservative" mode many states long, and a float session.
    (0.1, 20, 2, 6.5, [1, 3, 0, 2, 2, C], 45),
    (1, 200, 20, 60, [1, 2, 0, 1, 2, C], 40),
    # Parts of hundreds of states, whose walk puts a state's terms where
    # those of states every edge has read were: a place used again too soon
    # gives other figures, or a chain that never ends.
    (0.5, 200, 10, 40, [1, 2, 0, 2, 3, C], None),
    (1, 400, 30, 100, [1, 2, 0, 1, 2, C], 40),
], ids=str)
def test_equals_the_chain_solved_in_plain_python(session):
    model = solve_live(*session)
    got = exact_live(*session)
    assert_same_figures(got, model)
    assert got.pair_in_state == model.pair_in_state
    if not got.pair_in_state:  # the model keeps the whole run of losses, not its remainder
        # The search counts the states reached; the grid solves whole rows, some cells never reached.
        assert raw(*session, method="search")[6] == model.states
        assert got.states >= model.states


def raw(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, method="best", wheel=None):
    """The solve's own tuple, by one method, on the fair wheel or the odds `wheel` (a tuple of floats)."""
    first, second, switch_after, first_after, second_after, mode = settings
    if not switch_after:
        first_after, second_after = first, second
    return tolvane_analysis._exact.solve_live(
        base_unit, initial_balance, goal, max_loss, table_limit, first, second, switch_after, first_after,
        second_after, mode == C, 10**8, method, wheel, None, None)


# With pairs that return alike the session is solved on a grid of cents, in
# both modes: ints and floats, an int balance with a float base unit, table
# limits that bite and that do not, switches, odd cents.
GRID = [
    (1, 1000, 40, 300, [1, 2, 0, 1, 2, M], None),
    (1, 1000, 40, 300, [1, 2, 3, 2, 3, M], 25),
    (0.1, 200, 8, 60, [1, 3, 1, 2, 3, M], None),
    (0.1, 20, 2, 6.5, [1, 3, 0, 2, 2, M], 45),
    (5, 1000, 100, 500, [2, 3, 0, 1, 2, M], 100),
    (0.25, 50.5, 5.25, 20.75, [1, 2, 0, 1, 2, M], 30),
    (0.0333, 100, 1, 0.33, [1, 2, 0, 1, 2, M], None),
    (2.5, 300.3, 30.5, 90.25, [2, 3, 3, 1, 3, M], 40),
    (1, 100, 80, 30, [1, 2, 0, 1, 2, M], 15),
    # The "Conservative" drop: cycles within a mark, step 1 below the mark.
    (1, 1000, 40, 300, [1, 2, 0, 1, 2, C], None),
    (1, 1000, 40, 300, [1, 2, 1, 2, 3, C], 40),
    (0.1, 200, 8, 60, [1, 3, 3, 2, 3, C], None),
    (0.5, 100, 8, 25, [3, 1, 0, 1, 2, C], 30),
    (0.0333, 100, 1, 0.33, [1, 2, 0, 1, 2, C], None),
    (2.5, 300.3, 30.5, 90.25, [2, 3, 0, 1, 3, C], 25),
]


@pytest.mark.parametrize("session", GRID, ids=str)
def test_the_grid_equals_the_search_and_plays_every_state_as_the_rules(session):
    searched = raw(*session, method="search")
    checked = raw(*session, method="check")  # AssertionError where a state's round differs
    assert (checked[9], searched[9]) == ("grid", "search")

    def figures(solved):  # per outcome: chance, E[d; o], E[d**2; o]; the offset, E[rounds], E[rounds**2]
        return [*solved[0], *solved[1], *solved[2], *solved[3:6]]

    for got, expected in zip(figures(checked), figures(searched), strict=True):
        assert close(got, expected), (figures(checked), figures(searched))
    assert checked[6] >= searched[6]


# "Conservative" sessions whose marks hold parts of thousands of states with
# cycles: the grid names the states its drops land on as the unknowns, the
# search's walk finds its own; a table limit, a switch, a wider loss limit.
LARGE_CONSERVATIVE = [
    (0.5, 1000, 40, 300, [1, 2, 0, 2, 3, C], None),
    (0.5, 1000, 40, 300, [1, 2, 0, 1, 2, C], 100),
    (0.5, 1000, 100, 500, [2, 3, 2, 1, 3, C], 40),
]


@pytest.mark.parametrize("session", LARGE_CONSERVATIVE, ids=str)
def test_large_conservative_marks_on_the_grid_equal_the_search(session):
    searched = raw(*session, method="search")
    checked = raw(*session, method="check")
    assert (checked[9], searched[9]) == ("grid", "search")
    assert min(checked[7], searched[7]) > 500  # the most states in one part with cycles
    for got, expected in zip([*checked[0], *checked[1], *checked[2], *checked[3:6]],
                             [*searched[0], *searched[1], *searched[2], *searched[3:6]], strict=True):
        assert close(got, expected), (checked, searched)


# Figures of the grid's solve before it named the states drops land on (each
# part's walk then closed its cycles where it met them: 2.3 times the
# unknowns at base unit 0.1): per outcome chance, E[d; o], E[d**2; o], then
# E[rounds] and E[rounds**2].
BEFORE_NAMED_UNKNOWNS = [
    ((0.25, 1000, 40, 300, [1, 2, 0, 2, 3, C], None),
     [0.7737218692531211, 0.22627813074687914, 0.0, 0.0, 32.17285083381839, -51.5136449633716, 0.0, 0.0,
      1342.579275239301, 11988.353142472784, 0.0, 0.0, 69.48807196318253, 5378.888963337566]),
    ((0.2, 500, 50, 200, [1, 3, 3, 2, 3, C], None),
     [0.6362541977181099, 0.3637458022818904, 0.0, 0.0, 32.60418900118505, -53.293453690784986, 0.0, 0.0,
      1673.1445494023255, 8025.022526835592, 0.0, 0.0, 97.19746227791295, 10809.823398955528]),
]


@pytest.mark.slow
@pytest.mark.parametrize("session, before", BEFORE_NAMED_UNKNOWNS, ids=str)
def test_conservative_figures_are_those_of_the_solve_before(session, before):
    got = raw(*session, method="grid")
    assert got[9] == "grid"
    for g, b in zip([*got[0], *got[1], *got[2], got[4], got[5]], before, strict=True):
        assert close(g, b), (got, before)


# Sessions exact_live refuses (stakes of 0.00) that the solve still answers for.
REFUSED_LIVE = {(0.0004, 10, 1, 5, (1, 2, 0, 1, 2, M))}


@pytest.mark.parametrize("session, method", [
    ((1, 100, 10, 30, [1, 2, 0, 1, 2, M]), "grid"),
    ((1, 100, 10, 30, [1, 2, 0, 1, 2, C]), "grid"),
    ((1, 100, 10, 30, [1, 2, 3, 2, 3, M], 20), "grid"),  # a switch to a pair that returns alike
    ((0.0005, 10, 1, 5, [1, 2, 0, 1, 2, M]), "grid"),  # a first stake of 0.01
    ((1, 100, 20, 60, [1, 2, 3, 1, 1, M], 25), "search"),  # the pair is part of the state
    ((1, 100, 20, 60, [1, 2, 3, 1, 1, C], 25), "search"),
    ((0.0004, 10, 1, 5, [1, 2, 0, 1, 2, M]), "search"),  # stakes of 0.00: a loss moves no balance
    ((1, 2**40, 4, 40, [1, 2, 0, 1, 2, M]), "search"),  # past where the grid holds every cent
    ((1, 100, 10, 5, [1, 2, 0, 1, 2, M]), "grid"),  # ends at once, whichever the method
], ids=str)
def test_the_method_is_chosen_from_the_inputs(session, method):
    assert raw(*session)[9] == method
    if (*session[:4], tuple(session[4])) not in REFUSED_LIVE:
        assert exact_live(*session).method == method


@pytest.mark.parametrize("session", [
    (1, 100, 20, 60, [1, 2, 3, 1, 1, M], 25),
    (0.0004, 10, 1, 5, [1, 2, 0, 1, 2, M]),
    (1, 2**40, 4, 40, [1, 2, 0, 1, 2, M]),
], ids=str)
def test_a_grid_forced_on_a_session_it_cannot_hold_stops_with_an_error(session):
    # Each would give other figures than the rules' (the pair in force
    # forgotten, a loss that stays on its row, cents a double cannot hold).
    with pytest.raises(RuntimeError, match="the grid solve met a state off its grid"):
        raw(*session, method="grid")


# An independent enumeration of live play on a fair wheel, to 0.01 points.
@pytest.mark.parametrize("settings, table_limit, won, lost, table, rounds", [
    ([1, 2, 0, 1, 2, M], None, 79.00, 21.00, 0, 14.8),
    ([1, 2, 0, 1, 2, M], 100, 79.00, 21.00, 0, 14.8),
    ([1, 2, 0, 1, 2, M], 40, 77.88, 16.94, 5.18, 14.6),
    ([1, 2, 0, 1, 2, M], 25, 65.02, 0, 34.98, 12.2),
    ([1, 2, 0, 1, 2, C], None, 79.47, 20.53, 0, 18.6),
    ([1, 2, 0, 1, 2, C], 40, 78.65, 17.62, 3.73, 18.4),
])
def test_the_issues_figures(settings, table_limit, won, lost, table, rounds):
    got = exact_live(1, 1000, 40, 300, settings, table_limit)
    figures = [100 * got.outcomes[o] for o in ("Won", "Lost", "Table Limit")]
    assert figures == pytest.approx([won, lost, table], abs=0.005)
    assert got.expected_rounds == pytest.approx(rounds, abs=0.05)


def test_without_limit_or_conservative_mode_the_simulator_agrees():
    # Base unit 1 charges whole stakes: rounded or not, the same session.
    got = exact_live(1, 1000, 40, 300, [1, 2, 3, 2, 3, M])
    simulated = exact_chance(1, 1000, 40, 300)
    assert got.won == pytest.approx(simulated.chance, abs=1e-12)
    assert got.expected_rounds == pytest.approx(simulated.expected_spins, rel=1e-12)
    assert got.expected_final_balance == pytest.approx(simulated.expected_final_balance, rel=1e-12)


def test_a_stake_the_simulator_leaves_unrounded():
    # The simulator's first stake of 0.333 never fits 0.33; live play charges 0.33.
    got = exact_live(0.0333, 100, 1, 0.33, [1, 2, 0, 1, 2, C])
    assert exact_chance(0.0333, 100, 1, 0.33).chance == 0
    assert got.won > 0.05
    assert_same_figures(got, solve_live(0.0333, 100, 1, 0.33, [1, 2, 0, 1, 2, C]))


def test_result_is_read_only():
    got = exact_live(1, 100, 10, 30, [1, 2, 0, 1, 2, C], 25)
    with pytest.raises(AttributeError):
        got.states = 0
    with pytest.raises(TypeError):
        got.outcomes["Won"] = 1.0
    assert got.time_at_table(30) == (got.expected_rounds * 30, got.rounds_sd * 30)


def strategy_error(live, **args):
    """What Tolvane_Strategy raises on these arguments, its first rounds all losses."""
    live.reset(spins=[0] * 40)
    with pytest.raises(Exception) as info:
        live.play(**args)
    return info.type


@pytest.mark.parametrize("args", [
    dict(base_unit=0), dict(base_unit=-0.5), dict(base_unit="1"), dict(base_unit=None),
    dict(initial_balance="100"), dict(max_loss=None), dict(goal=[20]),
    dict(number=[1, 2, 0]), dict(number=None), dict(number=5),
])
def test_refused_as_live_play_refuses(live, args):  # noqa: F811
    expected = strategy_error(live, **args)
    full = {"base_unit": 1, "initial_balance": 100, "goal": 20, "max_loss": 50,
            "number": [1, 2, 0, 0, 0, M], **args}
    with pytest.raises(expected):
        exact_live(full["base_unit"], full["initial_balance"], full["goal"], full["max_loss"], full["number"])


@pytest.mark.parametrize("number", [[1, 4, 0, 1, 2, M], [0, 2, 0, 1, 2, M], [1, 2, 1, 3, 5, M], [2, 2, 3, 4, 1, M]])
def test_a_pair_the_rules_cannot_cover_is_refused_as_they_refuse_it(number):
    # The stand-in host refuses such a dozen when its chips are placed; the
    # module's own winning_numbers refuses it at the first loss.
    pairs = [number[:2]] + ([number[3:5]] if number[2] else [])
    with pytest.raises(KeyError) as expected:
        for first, second in pairs:
            Tolvane.winning_numbers(2, first, second)
    with pytest.raises(KeyError) as info:
        exact_live(1, 100, 10, 30, number)
    assert info.value.args == expected.value.args


def test_unused_pair_as_live_play_reads_it():
    # No switch: the pair after it is never covered.
    assert exact_live(1, 100, 10, 30, [1, 2, 0, 7, 9, M]).outcomes == \
        exact_live(1, 100, 10, 30, [1, 2, 0, 1, 2, M]).outcomes


@pytest.mark.parametrize("args, error, words", [
    ((decimal.Decimal("0.5"), 100, 4, 40, [1, 2, 0, 1, 2, C]), TypeError, "base_unit is of type Decimal"),
    ((1, 2**53, 4, 40, [1, 2, 0, 1, 2, C]), ValueError, "below 2**53"),
    ((1, 100, 4, 40, [1, 2, 0, 1, 2, C], "500"), TypeError, "table_limit is of type str"),
    ((1, 100, 4, 40, [1.0, 2, 0, 1, 2, C]), TypeError, "dozens given as ints"),
    ((1, 100, 4, 40, [1, 2, 3.0, 1, 2, C]), TypeError, "switch_after given as an int"),
    ((1, 100, 4, 40, 0), ValueError, "saved form"),
])
def test_other_input_gets_a_clear_error(args, error, words):
    with pytest.raises(error, match=words.replace("*", r"\*")):
        exact_live(*args)


def test_too_many_states_refused_before_solving():
    # The search (a pair naming one dozen twice) finds its states before solving them.
    needed = exact_live(1, 200, 20, 60, [1, 2, 3, 1, 1, C]).states
    with pytest.raises(ValueError, match=f"more than {needed - 1} states .* max_states is {needed - 1}"):
        exact_live(1, 200, 20, 60, [1, 2, 3, 1, 1, C], max_states=needed - 1)
    assert exact_live(1, 200, 20, 60, [1, 2, 3, 1, 1, C], max_states=needed).states == needed
    # On the grid the count is exact and known before any work: billions of cells, counted, not laid out.
    for mode in (M, C):
        needed = exact_live(1, 200, 20, 60, [1, 2, 0, 1, 2, mode]).states
        with pytest.raises(ValueError, match=f"has {needed} states .* max_states is {needed - 1}"):
            exact_live(1, 200, 20, 60, [1, 2, 0, 1, 2, mode], max_states=needed - 1)
    with pytest.raises(ValueError, match=r"has \d{11} states .* max_states is 500000000"):
        exact_live(0.01, 1000, 40, 300, [1, 2, 0, 1, 2, M])
    # A hundred million states at one mark: refused whatever max_states allows, not left to exhaust memory.
    with pytest.raises(ValueError, match=r"would hold [\d.]+ [MG]iB at once, more than the 1 GiB memory budget"):
        exact_live(0.01, 5000, 0.05, 1500, [1, 2, 0, 1, 2, M], max_states=10**15)


def test_comparison_for_the_live_session():
    # A limit of 10 units a dozen stops the smallest base unit's long progression.
    limit = LiveSettings([1, 2, 0, 1, 2, M], 10)
    got = compare_base_units([0.5, 1, 2, 50], 100, 20, 40, live=limit)
    for row in got.candidates:
        if row.suitable:
            assert row.live == exact_live(row.base_unit, 100, 20, 40, limit.settings, limit.table_limit)
        else:
            assert row.live is None
    suitable = [r for r in got.candidates if r.suitable]
    assert got.exact_choice is max(suitable, key=lambda r: r.live.won)
    # The table limit moves the choice away from the simulator's.
    assert got.exact_choice is not max(suitable, key=lambda r: r.exact.chance)
    with pytest.raises(TypeError):
        compare_base_units([1], 100, 20, 40, live=([1, 2, 0, 1, 2, M], 20))


INTERRUPTED = """
import sys
sys.path.insert(0, {here!r})
import interrupts, tolvane_analysis
def stop(*_):
    raise KeyboardInterrupt
try:
    with interrupts.after(0.3, stop):
        tolvane_analysis.exact_live({base_unit}, 1000, 40, 300, {settings!r}, max_states=10**9)
except KeyboardInterrupt:
    print("interrupted")
"""


# The search (a pair in the state) and the grid in both modes: seconds or more.
@pytest.mark.parametrize("settings, base_unit", [([1, 2, 3, 1, 1, C], 0.01), ([1, 2, 0, 1, 2, M], 0.05),
                                                 ([1, 2, 0, 1, 2, C], 0.1)])
def test_a_long_solve_ends_on_a_signal(settings, base_unit):
    code = INTERRUPTED.format(here=str(pathlib.Path(__file__).resolve().parent / "oracles"), settings=settings,
                              base_unit=base_unit)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert proc.stdout.strip() == "interrupted", proc.stderr


# Settings side by side: two modes, a limit that bites and one that does not, two pairs.
SIDE_BY_SIDE = [LiveSettings([first, second, 0, 2, 3, mode], limit)
                for mode in (C, M) for limit in (10, None) for first, second in ((1, 2), (2, 3))]


def test_comparison_of_live_settings_side_by_side():
    units = [0.5, 1, 50]
    got = compare_base_units(units, 100, 20, 40, live=SIDE_BY_SIDE)
    assert got.settings == tuple(SIDE_BY_SIDE) and got.live is None
    # One row per settings and base unit, settings by settings, each the solve of its own session.
    assert [(r.settings, r.base_unit) for r in got.candidates] == [(s, u) for s in SIDE_BY_SIDE for u in units]
    for row in got.candidates:
        expected = exact_live(row.base_unit, 100, 20, 40, row.settings.settings, row.settings.table_limit) \
            if row.suitable else None
        assert row.live == expected
        assert row.exact == (exact_chance(row.base_unit, 100, 20, 40) if row.suitable else None)
    suitable = [r for r in got.candidates if r.suitable]
    assert got.exact_choice is max(suitable, key=lambda r: r.live.won)
    assert got.exact_choice.settings.table_limit is None  # the limit of 10 stops the long progressions
    # The simulator's figures once per base unit.
    assert [r.base_unit for r in got.base_unit_rows] == units
    assert got.simulator_choice.base_unit == 0.5
    # A single LiveSettings, alone or in a list of one, is today's comparison.
    alone = compare_base_units(units, 100, 20, 40, live=SIDE_BY_SIDE[0])
    assert compare_base_units(units, 100, 20, 40, live=[SIDE_BY_SIDE[0]]) == alone
    assert alone.live is SIDE_BY_SIDE[0] and alone.candidates == got.candidates[:3]


@pytest.mark.parametrize("live, error, words", [
    ([SIDE_BY_SIDE[0], LiveSettings([1, 2, 0, 2, 3, M], 0)], ValueError, "table limit"),
    ([SIDE_BY_SIDE[0], LiveSettings([1, 2, 0, 2, 3, "Careful"])], ValueError, "Careful"),
    ([SIDE_BY_SIDE[0], LiveSettings([1, 4, 0, 2, 3, M])], KeyError, "4"),
    ([SIDE_BY_SIDE[0], ([1, 2, 0, 2, 3, M], 10)], TypeError, "a list of them"),
    ("Agressive", TypeError, "a list of them"),
    ([], ValueError, "at least one LiveSettings"),
])
def test_every_live_settings_is_refused_before_any_work(live, error, words, monkeypatch):
    def no_work(*_args, **_kwargs):
        raise AssertionError("solved before every settings was checked")

    monkeypatch.setattr(tolvane_analysis._exact, "solve", no_work)
    monkeypatch.setattr(tolvane_analysis._exact, "solve_live", no_work)
    with pytest.raises(error, match=words):
        compare_base_units([0.5, 1], 100, 20, 40, live=live)
