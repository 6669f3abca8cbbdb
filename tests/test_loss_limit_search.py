"""The least loss limit's search: the least tick that reaches the target,
whatever the probes and however many a round solves; every goal of a map
searched at once gives each goal's own loss_limit_for."""

import dataclasses
import math
import random

import pytest

from tolvane_analysis import (LiveSettings, _exact, _search, chance_map, exact_chance, exact_live, loss_limit_for,
                              loss_limits_for)

A, C = "Agressive", "Conservative"


def stepped(seed: int, top: int) -> list[float]:
    """A chance over ticks 0 to top that never falls: flat runs (the cells
    of the balances), steps at uneven places, a long run of 0 first."""
    rng = random.Random(seed)
    chances, c = [], 0.0
    start = rng.randrange(top // 3)
    for t in range(top + 1):
        if t > start and rng.random() < 0.2:
            c = min(1.0, c + rng.random() * 2 / top)
        chances.append(c)
    return chances


def least(chances: list[float], target: float) -> int | None:
    return next((t for t in range(1, len(chances)) if chances[t] >= target), None)


def searched(chances_by_search, target, threads, known=None):
    """least_ticks over the tables, its probes counted."""
    asked = []

    def solve(asks):
        asked.append(len(asks))
        return [(chances_by_search[i][t], (i, t)) for i, t in asks]

    brackets = []
    for i, chances in enumerate(chances_by_search):
        b = _search.Bracket(0, len(chances) - 1, True, {0: 0.0}, grain=3)
        for tick in (known or {}).get(i, ()):
            if chances[tick] >= target:
                b.high, b.top_open = min(b.high, tick), False
            else:
                b.low = max(b.low, tick)
            b.chances[tick] = chances[tick]
        brackets.append(b)
    return _search.least_ticks(brackets, target, threads, solve), asked


@pytest.mark.parametrize("threads", [1, 2, 3, 8, 30])
def test_the_search_finds_the_least_tick_that_reaches(threads):
    for seed in range(40):
        chances = stepped(seed, 500 + 37 * seed)
        for target in (chances[-1], chances[-1] / 2, chances[-1] + 1e-3, 1e-9, chances[len(chances) // 2]):
            found, asked = searched([chances], target, threads)
            want = least(chances, target)
            assert (None if found[0] is None else found[0][1]) == want, (seed, target)
            # At most `threads` probes a round, and whatever the guesses,
            # rounds bounded as an even split's, a third as sharp.
            count = _search.share(threads, 1)
            assert max(asked) <= threads
            assert len(asked) <= 3 * math.ceil(math.log(len(chances), count + 1)) + 3


def test_searches_at_once_each_find_their_own_tick():
    # Several searches sharing rounds, some bracketed by known ticks (a map's
    # columns), one that no tick reaches.
    tables = [stepped(seed, 300 + 50 * seed) for seed in range(6)]
    target = 0.5 * min(t[-1] for t in tables)
    known = {i: [len(t) // 4, len(t) // 2, 3 * len(t) // 4] for i, t in enumerate(tables) if i % 2}
    tables.append([0.0] * 50)
    for threads in (1, 4, 8):
        found, _ = searched(tables, target, threads, known)
        assert [None if f is None else f[1] for f in found] == [least(t, target) for t in tables]


# The simulator's answer comes from the marks its probes passed: its own
# solve's figures summed in another order, the rest of its result alike.
SUMMED = ("chance", "expected_spins", "expected_final_balance")


def assert_own_solve(found, own):
    for name in SUMMED:
        assert getattr(found, name) == pytest.approx(getattr(own, name), rel=1e-12, abs=1e-12), name
    assert dataclasses.replace(found, **{name: getattr(own, name) for name in SUMMED}) == own


def all_ticks(session, top, whole, live=None):
    """The exact chance at every tick up to `top`, each its own solve."""
    limits = [t if whole else round(t / 100, 2) for t in range(1, top + 1)]
    if live is None:
        solved = _exact.solve_many([(*session, m) for m in limits], [], None, 10**9, None, 8, None, None)[0]
        return [0.0] + [s[0] for s in solved]
    return [0.0] + [exact_live(*session, m, *live).won for m in limits]


# Whole units and cents; an answer on a cent past a cell (the loop test's
# float sum); a target no limit reaches.
@pytest.mark.parametrize("session, top, whole, targets", [
    ((1, 100, 10), 100, True, [0.3, 0.8, 0.85, 0.99]),
    ((2, 60, 6), 60, True, [0.5, 0.75]),
    ((0.5, 12.0, 1), 1200, False, [0.5, 0.8, 0.9]),
    ((0.1, 8, 0.5), 800, False, [0.6, 0.85, 0.95]),
])
def test_the_least_loss_limit_is_the_least_tick_whose_solve_reaches(session, top, whole, targets):
    chances = all_ticks(session, top, whole)
    for target in targets:
        want = least(chances, target)
        for threads in (1, 3, 8):
            found = loss_limit_for(target, *session, threads=threads)
            if want is None:
                assert found is None
                continue
            assert found.max_loss == (want if whole else round(want / 100, 2))
            assert_own_solve(found, exact_chance(*session, found.max_loss))


def test_the_live_least_loss_limit_is_the_least_tick_whose_solve_reaches():
    session, live = (1, 60, 6), ([1, 2, 0, 2, 3, C], 20)
    chances = all_ticks(session, 60, True, live)
    for target in (0.3, 0.5, 0.7):
        want = least(chances, target)
        assert want is not None
        for threads in (1, 8):
            found = loss_limit_for(target, *session, live=LiveSettings(*live), threads=threads)
            assert found.max_loss == want and found == exact_live(*session, found.max_loss, *live)


# Columns that are ticks and columns that are not (7.5 units, a thousandth),
# columns past `upper`, a last goal no limit reaches (short), the live session.
@pytest.mark.parametrize("base_unit, balance, goals, max_losses, live, target, upper, short", [
    (1, 100, [2, 4, 10, 50], [10, 7.5, 30, 60, 100], None, 0.8, None, True),
    (0.5, 100.0, [3, 4.5, 8], [12.5, 20.001, 40, 99.99], None, 0.75, 60, False),
    (0.1, 50, [1, 2.5], [5, 10, 20, 50], None, 0.9, None, True),
    (0.1, 50, [0.5, 1], [5, 10, 20, 50], None, 0.9, None, False),
    (1, 100, [5, 10], [20, 40, 60], LiveSettings([1, 2, 0, 2, 3, A], 10), 0.6, None, False),
    (0.5, 100.0, [4, 6.5], [15, 33.5, 80], LiveSettings([1, 2, 0, 2, 3, C], 25), 0.7, None, False),
])
def test_every_goal_of_a_map_at_once_is_each_goals_own_search(base_unit, balance, goals, max_losses, live, target,
                                                            upper, short):
    mapped = chance_map(base_unit, balance, goals, max_losses, live=live)
    alone = tuple(loss_limit_for(target, base_unit, balance, g, live=live, upper=upper, threads=1) for g in goals)
    for threads in (1, 8):
        assert loss_limits_for(target, mapped, upper=upper, threads=threads) == alone
    assert (alone[-1] is None) == short and all(a is not None for a in alone[:-1])


def test_a_target_a_map_entry_misses_by_a_rounding_is_searched_by_the_solves():
    # The map sums a column's equations in another order: where its entry
    # falls a rounding short of the entry's own solve, a target on the solve
    # is reached there, whatever the map says.
    goals, losses = [2, 4, 6, 8, 10], [10, 20, 30, 40, 50, 60]
    mapped = chance_map(1, 100, goals, losses)
    short = [(i, exact_chance(1, 100, g, m).chance) for i, g in enumerate(goals) for j, m in enumerate(losses)
             if mapped.chance[i][j] < exact_chance(1, 100, g, m).chance]
    assert len(short) >= 3
    for i, target in short:
        assert loss_limits_for(target, mapped)[i] == loss_limit_for(target, 1, 100, goals[i])


def test_each_goals_probes_stay_between_the_map_columns_around_its_limit(monkeypatch):
    goals, losses = [2, 4, 6, 8], [10, 20, 30, 40, 50, 60, 70]
    mapped = chance_map(0.5, 100.0, goals, losses)
    asked = []
    solve_many, limit_chances = _exact.solve_many, _exact.limit_chances

    def recording(sessions, *rest):
        asked.extend((goal, max_loss) for _, _, goal, max_loss in sessions)
        return solve_many(sessions, *rest)

    def recording_chances(cache, sessions, *rest):
        asked.extend(sessions)
        return limit_chances(cache, sessions, *rest)

    monkeypatch.setattr(_exact, "solve_many", recording)
    monkeypatch.setattr(_exact, "limit_chances", recording_chances)
    found = loss_limits_for(0.7, mapped)
    for i, goal in enumerate(goals):
        above = min(m for m, c in zip(losses, mapped.chance[i]) if c >= 0.7)
        below = max((m for m, c in zip(losses, mapped.chance[i]) if c < 0.7), default=0)
        probes = [m for g, m in asked if g == goal]
        assert probes and all(below < m <= above for m in probes) and found[i].max_loss in probes


def test_the_map_search_reports_goals_and_refuses_as_loss_limit_for():
    mapped = chance_map(1, 100, [2, 4, 6], [20, 40])
    heard = []
    loss_limits_for(0.7, mapped, progress=lambda done, total: heard.append((done, total)))
    assert heard == [(1, 3), (2, 3), (3, 3)]
    with pytest.raises(TypeError, match="takes a ChanceMap"):
        loss_limits_for(0.7, [mapped])
    for bad in (-0.1, 1.5, math.nan):
        with pytest.raises(ValueError, match="a chance from 0 to 1"):
            loss_limits_for(bad, mapped)
    with pytest.raises(ValueError, match=r"loss limit \(upper\) no greater than the balance"):
        loss_limits_for(0.7, mapped, upper=200)
    with pytest.raises(ValueError, match="threads must be 1 or more"):
        loss_limits_for(0.7, mapped, threads=0)


# ---- the probes' chances from marks shared between loss limits ------------------------------------

# A wheel whose numbers come up unlike: the zero and the first dozen more often.
WEIGHTED = tuple(3.0 if n == 0 else 1.5 if 1 <= n <= 12 else 1.0 for n in range(37))


def own_won(session, goal, max_loss, live, wheel):
    """The chance of "Won" of the session's own solve, and whether its start plays."""
    if live is None:
        solved = exact_chance(*session[:2], goal, max_loss, wheel=wheel)
        return solved.chance, solved.states > 0
    solved = exact_live(*session[:2], goal, max_loss, *live, wheel=wheel)
    return solved.won, solved.states > 0


def cache_for(session, goal, top, live, wheel):
    if live is None:
        return _exact.limit_cache(*session[:2], goal, top, None, 1, 2, 0, 1, 2, False, True, wheel)
    settings, table_limit = live
    pairs = settings[:5]
    return _exact.limit_cache(*session[:2], goal, top, table_limit, *pairs, settings[5] == C, False, wheel)


# Floors on and between cells (whole units, cents, a base unit that is not a
# cell), an int session and float ones, a table limit that bites, a
# weighted wheel, several goals through one cache: each limit's chance
# from the shared marks is its own solve's, in any batch and order.
@pytest.mark.parametrize("session, goals, limits, live, wheel", [
    ((1, 100), [10, 4], range(1, 101), None, None),
    ((1, 300), [20, 12], range(1, 301), None, None),
    ((0.1, 8), [0.5, 0.3], [t / 100 for t in range(1, 801, 7)], None, None),
    ((0.1, 60.0), [2, 1.5], [t / 100 for t in range(1, 6001, 37)], None, None),
    ((1, 200), [10, 6], range(1, 201), ([1, 2, 0, 2, 3, A], 40), WEIGHTED),
    ((0.5, 12.0), [1, 2.5], [t / 100 for t in range(3, 1201, 13)], None, WEIGHTED),
    ((1, 60), [6, 10], range(1, 61), ([1, 2, 0, 2, 3, A], 8), None),
    ((0.5, 40.0), [3], [t / 100 for t in range(5, 4001, 29)], ([1, 3, 2, 2, 1, A], 6), WEIGHTED),
])
def test_the_shared_marks_give_each_limits_own_chance(session, goals, limits, live, wheel):
    limits = list(limits)
    want = {(g, m): own_won(session, g, m, live, wheel) for g in goals for m in limits}
    cache = cache_for(session, max(goals), limits[-1], live, wheel)
    rng = random.Random(len(limits))
    asks = list(want)
    rng.shuffle(asks)
    got = {}
    for k in range(0, len(asks), 9):  # batches that find ever more of their marks kept
        batch = asks[k:k + 9]
        got.update(zip(batch, _exact.limit_chances(cache, batch, 10**9, 1 + k % 4, None, None)))
    # A start that ends at once is left to its own solve.
    assert all(math.isnan(got[a]) != want[a][1] for a in asks)
    assert sum(want[a][1] for a in asks) > len(asks) / 2
    assert all(abs(got[a] - want[a][0]) < 1e-12 for a in asks if want[a][1]), [(a, got[a], want[a]) for a in asks]
    # Any count of workers sums the same marks in the same order.
    again = _exact.limit_chances(cache_for(session, max(goals), limits[-1], live, wheel), asks, 10**9, 8, None, None)
    assert [c for c in again if not math.isnan(c)] == [got[a] for a in asks if not math.isnan(got[a])]
    if live is None:  # and the simulator's other figures, from the marks kept
        some = asks[::7]
        for (goal, max_loss), folded in zip(some, _exact.limit_figures(cache, some, 10**9, 2, None, None)):
            own = _exact.solve(*session, goal, max_loss, 10**9, "best", wheel, None, None)
            assert (folded is None) == (own[3] == 0)
            if folded is not None:
                assert folded[:3] == pytest.approx(own[:3], rel=1e-12, abs=1e-12) and folded[3:] == own[3:]


def test_sessions_the_shared_marks_do_not_hold_are_left_to_their_own_solve():
    simulated = cache_for((1, 100), 10, 50, None, None)
    # A limit past the cache's span, a start that ends at once (a limit below the first stake), one within it.
    got = _exact.limit_chances(simulated, [(10, 60), (10, 5), (10, 40)], 10**9, 2, None, None)
    assert math.isnan(got[0]) and math.isnan(got[1])
    assert got[2] == pytest.approx(own_won((1, 100), 10, 40, None, None)[0], abs=1e-12)
    conservative = cache_for((1, 60), 6, 60, ([1, 2, 0, 2, 3, C], 20), None)
    assert all(math.isnan(c) for c in _exact.limit_chances(conservative, [(6, 30), (6, 60)], 10**9, 2, None, None))
    with pytest.raises(ValueError, match="max_states"):
        _exact.limit_chances(simulated, [(10, 40)], 5, 1, None, None)
    # What is not a cache, or not a session, is refused.
    with pytest.raises(ValueError, match="PyCapsule"):
        _exact.limit_chances(object(), [(10, 40)], 10**9, 1, None, None)
    with pytest.raises(ValueError, match=r"\(goal, max_loss\)"):
        _exact.limit_figures(simulated, [(10,)], 10**9, 1, None, None)
