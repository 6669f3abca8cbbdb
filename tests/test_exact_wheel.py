"""The exact solves on a wheel whose numbers do not come up alike: a wheel of
ones is the fair wheel to the bit; an unfair wheel's figures against the
plain-Python chains, against the estimate and against live play at a
stand-in table drawing with those odds; a wheel that cannot be one refused."""

import math
import os

import pytest

import Percentages
import sim_common
import Tolvane
from exact_enumeration import chain_values
from live_enumeration import solve_live
from live_support import play_at_table
from test_exact import REFERENCE
from test_exact_live import GRID, raw
from test_live_exact import SMALL
from tolvane_analysis import (OUTCOMES, SESSIONS, LiveSettings, _exact, chance_map, compare_base_units, exact_chance,
                              exact_live, loss_limit_for, wilson_interval)
from virtual_clock import VirtualClock

A, C = "Agressive", "Conservative"
Z_999 = 3.2905267314919255  # two-sided 99.9% quantile of the normal distribution
ONES = (1.0,) * 37
TWOS = (2.0,) * 37  # a power of two times the ones: every weight and the total scale exactly


def odds(default=1.0, **by_numbers):
    """37 odds: `default`, and `by_numbers` as {"n0": w, "d3": w, "c2": w}
    for number 0, dozen 3, column 2 (later keys win)."""
    w = [default] * 37
    for key, value in by_numbers.items():
        kind, k = key[0], int(key[1:])
        for n in range(37):
            if (kind == "n" and n == k) or (kind == "d" and n and (n - 1) // 12 + 1 == k) or (
                    kind == "c" and n and (n - 1) % 3 + 1 == k):
                w[n] = value
    return tuple(w)


HEAVY_ZERO = odds(n0=8.0)
HEAVY_THIRD = odds(d3=4.0)
NO_ZERO = odds(2.0, d3=1.0, n0=0.0)  # dozens 1 and 2 twice as likely, zero never
NO_MIDDLE = odds(c2=0.0, n0=5.0)  # the middle column never, zero five times as likely
UNFAIR = [HEAVY_ZERO, HEAVY_THIRD, NO_ZERO, NO_MIDDLE]


# ---- a wheel of ones is the fair wheel -----------------------------------------------------------


def test_a_wheel_of_ones_solves_the_simulated_sessions_to_the_bit():
    paths = set()
    for session, *_ in REFERENCE:
        for method in ("best", "search"):
            fair = _exact.solve(*session, 50_000_000, method, None, None, None)
            paths.add(fair[6] if fair[3] else "no spin")
            assert _exact.solve(*session, 50_000_000, method, ONES, None, None) == fair, session
            assert _exact.solve(*session, 50_000_000, method, TWOS, None, None) == fair, session
        assert _exact.check(*session, 50_000_000, ONES, None, None) == _exact.check(*session, 50_000_000, None, None, None), session
    assert paths == {"grid", "search", "no spin"}  # the grid, the search and sessions that end at once


@pytest.mark.parametrize("session", GRID + SMALL, ids=str)
def test_a_wheel_of_ones_solves_the_live_sessions_to_the_bit(session):
    for method in ("best", "search", "check"):
        fair = raw(*session, method=method)
        assert raw(*session, method=method, wheel=ONES) == fair, method
        assert raw(*session, method=method, wheel=TWOS) == fair, method


def test_a_wheel_of_ones_maps_to_the_bit():
    for unit, balance in ((1, 100), (0.5, 100.0), (0.1, 20)):
        args = (unit, balance, [2, 4, 8, 12], [10, 20, 40, 60], 10**8, None)
        assert _exact.map(*args, ONES, 2, None, None) == _exact.map(*args, None, 1, None, None)


def test_numbers_all_alike_are_the_fair_wheel():
    """Any one odds for every number: the fair wheel's figures, results and all."""
    for alike in ([1] * 37, [3] * 37, [0.1] * 37):
        assert exact_chance(0.5, 100, 8, 60, wheel=alike) == exact_chance(0.5, 100, 8, 60)
        settings = [1, 2, 3, 2, 3, C]
        assert exact_live(1, 100, 10, 40, settings, 25, wheel=alike) == exact_live(1, 100, 10, 40, settings, 25)
        assert chance_map(1, 100, [4, 8], [20, 40], wheel=alike) == chance_map(1, 100, [4, 8], [20, 40])
        assert loss_limit_for(0.7, 1, 100, 8, wheel=alike) == loss_limit_for(0.7, 1, 100, 8)
    assert exact_chance(0.5, 100, 8, 60, wheel=[3] * 37).wheel is None


# ---- an unfair wheel, exactly ----------------------------------------------------------------------


def close(got, expected):
    return math.isclose(got, expected, rel_tol=1e-12, abs_tol=1e-12)


@pytest.mark.parametrize("wheel", UNFAIR, ids=["heavy zero", "heavy third", "no zero", "no middle"])
@pytest.mark.parametrize("session", [(1, 100, 10, 40), (0.5, 100, 8, 60), (0.25, 40, 1, 15), (1, 80.0, 10, 40.0),
                                     (2, 100, 10.5, 80)], ids=str)
def test_the_simulated_session_equals_the_plain_chain(session, wheel):
    exact = exact_chance(*session, wheel=wheel)
    chance, spins, balance, _ = chain_values(*session, odds=wheel)
    assert close(exact.chance, chance) and close(exact.expected_spins, spins)
    assert close(exact.expected_final_balance, balance)
    assert exact.wheel == wheel
    assert abs(exact.chance - exact_chance(*session).chance) > 0.01  # the wheel is not ignored


@pytest.mark.parametrize("wheel", UNFAIR, ids=["heavy zero", "heavy third", "no zero", "no middle"])
@pytest.mark.parametrize("session", SMALL[:8], ids=str)  # those that play a round
def test_the_live_session_equals_the_plain_chain(session, wheel):
    exact = exact_live(*session, wheel=wheel)
    expected = solve_live(*session, odds=wheel)
    for o in OUTCOMES:
        assert close(exact.outcomes[o], expected.outcomes[o]), o
        if expected.outcomes[o] > 1e-9:
            assert math.isclose(exact.final_balance[o], expected.final_balance[o], rel_tol=1e-12), o
    assert close(exact.expected_rounds, expected.expected_rounds)
    assert math.isclose(exact.rounds_sd, expected.rounds_sd, rel_tol=1e-10, abs_tol=1e-12)


@pytest.mark.parametrize("wheel", [HEAVY_ZERO, NO_ZERO], ids=["heavy zero", "no zero"])
def test_the_map_solves_a_column_per_loss_limit_on_the_same_wheel(wheel):
    # The play never reads its goal on any wheel: one solve per loss limit gives its column.
    result = chance_map(1, 1000.0, range(10, 61, 10), range(10, 61, 10), wheel=wheel)
    assert result.solved == 6 and result.wheel == wheel
    for i, goal in enumerate(result.goals):
        for j, max_loss in enumerate(result.max_losses):
            one = exact_chance(1, 1000.0, goal, max_loss, wheel=wheel)
            assert abs(result.chance[i][j] - one.chance) <= 1e-15
            assert math.isclose(result.expected_spins[i][j], one.expected_spins, rel_tol=1e-13)
            assert math.isclose(result.expected_profit[i][j], one.expected_profit, rel_tol=1e-11, abs_tol=1e-11)


@pytest.mark.parametrize("target, session, wheel", [
    (0.6, (1, 100, 8), HEAVY_ZERO), (0.9, (0.5, 100.0, 8), NO_ZERO), (0.25, (1, 100, 10), HEAVY_THIRD),
])
def test_the_least_loss_limit_on_a_wheel(target, session, wheel):
    found = loss_limit_for(target, *session, wheel=wheel)
    tick = 1 if isinstance(session[1], int) else 0.01
    assert found.chance >= target and found.wheel == wheel
    assert exact_chance(*session, round(found.max_loss - tick, 2), wheel=wheel).chance < target
    fair = loss_limit_for(target, *session)  # the wheel moves the limit
    assert fair is None or fair.max_loss != found.max_loss


def test_the_live_map_and_least_loss_limit_on_a_wheel_of_the_dozens_in_play():
    # Dozen 3 and zero alone come up: the live session on dozens 2 and 3 can win, the simulator's could not.
    live = LiveSettings([2, 3, 0, 0, 0, C], 25)
    result = chance_map(1, 100, [5, 10], [20, 40, 60], live=live, wheel=NO_DOZENS_1_2)
    assert result.wheel == NO_DOZENS_1_2
    for i, goal in enumerate(result.goals):
        for j, max_loss in enumerate(result.max_losses):
            one = exact_live(1, 100, goal, max_loss, live.settings, 25, wheel=NO_DOZENS_1_2)
            assert (result.chance[i][j], result.outcomes[i][j]) == (one.won, one.outcomes)
    found = loss_limit_for(0.6, 1, 100, 10, live=live, wheel=NO_DOZENS_1_2)
    assert found.won >= 0.6 > exact_live(1, 100, 10, found.max_loss - 1, live.settings, 25, wheel=NO_DOZENS_1_2).won
    assert found.wheel == NO_DOZENS_1_2
    with pytest.raises(ValueError, match="dozen 1 or 2"):
        chance_map(1, 100, [5], [20], wheel=NO_DOZENS_1_2)


def figures(solved):  # per outcome: chance, E[d; o], E[d**2; o]; the offset, E[rounds], E[rounds**2]
    return [*solved[0], *solved[1], *solved[2], *solved[3:6]]


@pytest.mark.parametrize("wheel", UNFAIR, ids=["heavy zero", "heavy third", "no zero", "no middle"])
@pytest.mark.parametrize("session", GRID[::2], ids=str)
def test_the_live_grid_equals_the_search_and_plays_every_state_as_the_rules(session, wheel):
    searched = raw(*session, method="search", wheel=wheel)
    checked = raw(*session, method="check", wheel=wheel)
    assert (checked[9] == "grid") == (not checked[8])  # on the grid wherever the pairs return alike on this wheel
    for got, expected in zip(figures(checked), figures(searched), strict=True):
        assert math.isclose(got, expected, rel_tol=1e-11, abs_tol=1e-12), (figures(checked), figures(searched))


# Whether the pair is part of the state on the fair wheel, with dozen 3 and
# with dozen 1 four times as likely, and with a heavy zero.
@pytest.mark.parametrize("settings, kept", [
    ([1, 2, 0, 2, 3, A], (False, False, False, False)),  # no switch
    ([1, 2, 3, 2, 1, A], (False, False, False, False)),  # the same two dozens
    ([1, 2, 3, 2, 3, A], (False, True, True, False)),  # dozens 1 and 3 alike on the fair wheel only
    ([1, 3, 3, 2, 3, C], (False, False, True, False)),  # dozens 1 and 2 alike on these wheels but one
    ([1, 2, 3, 1, 1, A], (True, True, True, True)),  # one dozen against two
])
def test_the_pair_stays_out_of_the_state_only_where_both_pairs_return_alike_on_the_wheel(settings, kept):
    wheels = (None, HEAVY_THIRD, odds(d1=4.0), HEAVY_ZERO)
    assert tuple(exact_live(1, 100, 10, 40, settings, wheel=w).pair_in_state for w in wheels) == kept


# ---- the estimate and live play on a stand-in wheel with those odds -------------------------------


# Sessions and wheels that move the exact figure well away from the fair wheel's.
ESTIMATED = [
    ((1, 100, 10, 40), HEAVY_ZERO),
    ((0.5, 100, 8, 60), HEAVY_THIRD),
    ((0.1, 100, 4, 40), NO_ZERO),
    ((1, 100, 20, 100), odds(d3=3.0, c2=0.0)),
]


def test_the_estimate_on_a_wheel_with_those_odds_lies_within_its_999_interval():
    outside = []
    try:
        for seed, (session, wheel) in enumerate(ESTIMATED):
            p = exact_chance(*session, wheel=wheel).chance
            Percentages.reset(seed)
            Percentages.set_odds(wheel)
            successes = round(Tolvane.Tolvane_Percentage(*session, None, True) * SESSIONS / 100)
            low, high = wilson_interval(successes, SESSIONS, Z_999)
            fair = exact_chance(*session).chance
            if not low <= p <= high or low <= fair <= high:
                outside.append((session, p, fair, successes))
    finally:
        Percentages.reset()
    assert not outside, f"exact (wheel, fair) against the estimate's 99.9% interval: {outside}"


LIVE_SESSIONS = int(os.environ.get("TOLVANE_LIVE_SESSIONS", "150")) * 5  # per parameter set
PLAYED = [
    ((1, 100, 10, 40, [1, 2, 3, 2, 3, C], 500), HEAVY_THIRD),
    ((0.5, 100, 5, 60, [1, 2, 0, 0, 0, C], 20), HEAVY_ZERO),
    ((1, 60, 8, 45, [2, 1, 1, 3, 3, A], 500), NO_ZERO),
    ((0.2, 30, 2.4, 25, [3, 2, 3, 1, 2, C], 15), HEAVY_THIRD),
]


@pytest.fixture(scope="module")
def played(tmp_path_factory):
    """Per entry of PLAYED, its sessions at a stand-in table drawing with its odds."""
    clock = VirtualClock()
    saved = Tolvane.time
    Tolvane.time = clock
    try:
        out_dir = tmp_path_factory.mktemp("live_wheel")
        yield [[play_at_table(session, 100_000 * i + n, clock, out_dir, odds=wheel) for n in range(LIVE_SESSIONS)]
               for i, (session, wheel) in enumerate(PLAYED)]
    finally:
        Tolvane.time = saved
        import sim_reset

        sim_reset.reset_all()


def test_live_play_on_a_wheel_with_those_odds_wins_within_its_999_interval(played):
    outside = []
    for (session, wheel), sessions in zip(PLAYED, played):
        p = exact_live(*session, wheel=wheel).won
        fair = exact_live(*session).won
        won = sum(outcome == "Won" for outcome, *_ in sessions)
        low, high = wilson_interval(won, len(sessions), Z_999)
        if not low <= p <= high or low <= fair <= high:
            outside.append((session, p, fair, won, len(sessions)))
    assert not outside, f"exact Won (wheel, fair) against live play's 99.9% interval: {outside}"


def test_the_stand_in_wheels_draw_with_their_odds(played):
    """No number without odds ever comes up, and the others as often as their odds say (chi-square, 99.9%)."""
    for (_, wheel), sessions in zip(PLAYED, played):
        counts = [0] * 37
        for *_, spins in sessions:
            for n in spins:
                counts[n] += 1
        assert all(counts[n] == 0 for n in range(37) if wheel[n] == 0)
        drawn, total = sum(counts), sum(wheel)
        chi2 = sum((counts[n] - drawn * wheel[n] / total) ** 2 / (drawn * wheel[n] / total)
                   for n in range(37) if wheel[n] > 0)
        assert chi2 <= 67.98534, (wheel, counts)  # 99.9% of chi-square with at most 36 degrees of freedom


def test_the_offline_wheel_draws_with_its_odds_and_forgets_them_on_reset():
    wheel = odds(0.0, n7=1.0, n30=3.0)
    try:
        Percentages.reset(5)
        Percentages.set_odds(wheel)
        drawn = [Percentages.spin_wheel() for _ in range(4000)]
        assert set(drawn) == {7, 30}
        assert abs(drawn.count(30) / 4000 - 0.75) < 3.3 * math.sqrt(0.75 * 0.25 / 4000)
        Percentages.reset(5)
        assert len({Percentages.spin_wheel() for _ in range(4000)}) == 37
    finally:
        Percentages.reset()


@pytest.mark.parametrize("bad", [[1.0] * 36, [1.0] * 36 + [-1.0], [1.0] * 36 + [math.nan], [0] * 37,
                                 [1.0] * 36 + ["1"], [True] * 37])
def test_the_stand_in_wheels_refuse_odds_that_are_not_a_wheel(bad):
    with pytest.raises(ValueError, match="wheel"):
        sim_common.odds_draw(bad, lambda: 0.5)
    with pytest.raises(ValueError, match="wheel"):
        Percentages.set_odds(bad)


# ---- a wheel refused before any work ---------------------------------------------------------------


NO_DOZENS_1_2 = odds(0.0, d3=1.0, n0=1.0)


@pytest.mark.parametrize("wheel, error, words", [
    ([1.0] * 36, ValueError, "odds of the 37 numbers 0 to 36; got 36"),
    (iter(lambda: 1.0, None), ValueError, "got more than 37"),
    (5, TypeError, "wheel as None or the odds of 0 to 36; got int"),
    ([1.0] * 36 + ["1"], TypeError, "number 36's are of type str"),
    ([1.0] * 36 + [True], TypeError, "number 36's are of type bool"),
    ([1.0] * 36 + [math.inf], ValueError, "number 36's are inf"),
    ([1.0] * 36 + [math.nan], ValueError, "number 36's are nan"),
    ([-1.0] + [1.0] * 36, ValueError, "number 0's are -1.0"),
    ([1.0] * 36 + [10**400], ValueError, "number 36's are inf"),
    ([1.0] * 36 + [-3], ValueError, "number 36's are -3.0"),
    ([0] * 37, ValueError, "no number of dozen 1 or 2 has odds above 0"),
    (NO_DOZENS_1_2, ValueError, "no number of dozen 1 or 2 has odds above 0"),
])
def test_a_wheel_that_is_not_one_is_refused_naming_it(wheel, error, words):
    calls = [
        lambda w: exact_chance(1, 1000, 40, 300, wheel=w),
        lambda w: chance_map(1, 1000, [40], [300], wheel=w),
        lambda w: loss_limit_for(0.5, 1, 1000, 40, wheel=w),
        lambda w: compare_base_units([1], 1000, 40, 300, wheel=w),
        lambda w: exact_live(1, 1000, 40, 300, [1, 2, 0, 0, 0, A], wheel=w),
    ]
    for call in calls:
        with pytest.raises(error, match="wheel") as info:
            call(list(wheel) if isinstance(wheel, tuple) else wheel)
        assert words in str(info.value)


def test_the_winning_numbers_are_those_of_the_dozens_in_play():
    # Dozen 3 alone has odds: the live session on dozens 2 and 3 can win, the simulator's cannot.
    assert exact_live(1, 100, 10, 40, [2, 3, 0, 0, 0, A], wheel=NO_DOZENS_1_2).won > 0
    with pytest.raises(ValueError, match="dozen 1 or 2"):
        exact_live(1, 100, 10, 40, [1, 2, 0, 0, 0, A], wheel=NO_DOZENS_1_2)
    # After a switch to dozens 1 and 3 (two losses, within a loss limit that lasts) it can win again.
    assert exact_live(1, 1000, 10, 400, [1, 2, 2, 1, 3, A], wheel=NO_DOZENS_1_2).won > 0.99
    with pytest.raises(ValueError, match="dozen 1 or 2"):
        compare_base_units([1], 100, 10, 40, live=None, wheel=NO_DOZENS_1_2)


@pytest.mark.parametrize("wheel, error", [
    ([1.0] * 37, TypeError), ((1.0,) * 36, TypeError), ((1,) * 37, TypeError), ((1.0,) * 36 + (-0.5,), ValueError),
    ((0.0,) * 37, ValueError), ((1.0,) * 36 + (math.inf,), ValueError),
])
def test_the_solves_take_a_wheel_only_as_a_tuple_of_37_odds(wheel, error):
    with pytest.raises(error, match="wheel"):
        _exact.solve(1, 100, 4, 40, 10**6, "best", wheel, None, None)
    with pytest.raises(error, match="wheel"):
        _exact.map(1, 100, [4], [40], 10**6, None, wheel, 1, None, None)
    with pytest.raises(error, match="wheel"):
        _exact.solve_live(1, 100, 4, 40, None, 1, 2, 0, 1, 2, False, 10**6, "best", wheel, None, None)
