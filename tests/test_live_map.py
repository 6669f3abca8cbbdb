"""The map and the least loss limit of the live session: each entry the
live solve's own figures, and a search that finds the least loss limit
whose chance of "Won" reaches a target."""

import math
import operator

import pytest

from tolvane_analysis import LiveSettings, chance_map, exact_chance, exact_live, loss_limit_for

C, A = "Conservative", "Agressive"


# Both modes; table limits that stop some sessions; a switch of the pair,
# and a pair naming a dozen twice (its pair kept in the state); goals on
# odd cents. Outside the "Conservative" mode one solve per loss limit gives
# its column (the same equations summed in another order: equal to 1e-12);
# in it each entry is its own solve.
@pytest.mark.parametrize("base_unit, balance, goals, max_losses, settings, table_limit", [
    (1, 100, [5, 10], [20, 40, 60], [1, 2, 0, 2, 3, A], 10),
    (0.5, 100.0, [4, 6.5], [15, 33.5, 80], [1, 2, 0, 2, 3, C], 25),
    (2, 300, [20, 30.5], [60, 90], [2, 3, 3, 3, 2, A], 40),
    (1, 100, [10], [30, 60], [1, 2, 3, 1, 1, C], 15),
    (1, 100, [10, 20], [30, 60], [1, 2, 1, 2, 3, C], None),
    (0.5, 100, [6.37, 2.01, 4.5], [12.5, 40.01, 75], [1, 2, 3, 2, 3, A], 20),
    (0.1, 50, [0.33, 1.49, 2], [7.77, 20], [2, 3, 0, 2, 3, A], 8),
    (1, 100, [3.01, 7], [25, 50], [1, 2, 3, 1, 1, A], 15),  # the pair kept in the state: the search
])
def test_the_live_map_is_the_live_solve_entry_by_entry(base_unit, balance, goals, max_losses, settings,
                                                        table_limit):
    live = LiveSettings(settings, table_limit)
    seen = []
    got = chance_map(base_unit, balance, goals, max_losses, live=live,
                     progress=lambda done, total: seen.append((done, total)))
    total = len(goals) * len(max_losses)
    assert seen == [(i, total) for i in range(1, total + 1)]
    assert got.live is live
    states = solves = 0
    for i, goal in enumerate(goals):
        for j, max_loss in enumerate(max_losses):
            one = exact_live(base_unit, balance, goal, max_loss, settings, table_limit)
            by_column = one.method == "grid" and settings[5] == A
            if by_column:
                same = lambda a, b: math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)  # noqa: E731
            else:
                same = operator.eq
            assert same(got.chance[i][j], one.won)
            assert all(same(got.outcomes[i][j][o], p) for o, p in one.outcomes.items())
            assert same(got.expected_profit[i][j], one.expected_profit)
            assert same(got.expected_spins[i][j], one.expected_rounds)
            if not by_column or goal == max(goals):
                states += one.states
                solves += 1
    assert got.states == states and got.solved == solves
    with pytest.raises(TypeError):
        got.outcomes[0][0]["Won"] = 1.0


def test_the_simulators_map_names_no_live_session():
    got = chance_map(1, 100, [4], [40])
    assert got.live is None and got.outcomes is None
    assert got.chance[0][0] == exact_chance(1, 100, 4, 40).chance


# The loss limit enters live play's round in the loop test alone: a session
# that reached the goal within a smaller limit plays the same rounds within
# a larger one, whatever the mode, the switch and the table's limit.
@pytest.mark.parametrize("base_unit, balance, goal, limits, settings, table_limit", [
    (0.5, 100, 4, [x * 0.37 for x in range(1, 271)], [1, 2, 0, 2, 3, C], 25),
    (0.5, 100, 4, [x * 0.37 for x in range(1, 271)], [1, 2, 3, 2, 3, A], 25),
    (1, 100, 10, range(1, 101), [1, 2, 3, 1, 1, C], 15),
    (2, 300, 30.5, [x * 3.01 for x in range(1, 100)], [2, 3, 3, 3, 2, A], 15),
    (1, 1000, 40, range(5, 1001, 25), [1, 2, 0, 1, 2, C], 40),
])
def test_a_larger_loss_limit_never_lowers_the_chance_of_won(base_unit, balance, goal, limits, settings,
                                                            table_limit):
    # The first limit lies below the first stake: no round, no chance.
    got = chance_map(base_unit, balance, [goal], limits, live=LiveSettings(settings, table_limit))
    chances = got.chance[0]
    assert all(a <= b for a, b in zip(chances, chances[1:]))
    assert chances[0] == 0 and chances[-1] > 0.5
    assert got.outcomes[0][-1]["Table Limit"] > 0  # the table's limit stops some sessions


# Each with the tick the search counts in; the table's limit stops some
# sessions at the limit found in most.
@pytest.mark.parametrize("target, session, settings, table_limit, tick", [
    (0.9, (0.2, 100, 4), [1, 2, 0, 2, 3, C], 100, 0.01),
    (0.8, (0.5, 100, 4), [1, 2, 0, 2, 3, C], 25, 0.01),
    (0.75, (1, 1000, 40), [1, 2, 0, 2, 3, C], 40, 1),
    (0.6, (1, 1000, 40), [1, 2, 3, 2, 3, A], 25, 1),
    (0.5, (1, 100, 10), [1, 2, 3, 1, 1, C], 15, 1),
    (0.6, (2, 300.0, 30), [2, 3, 3, 3, 2, A], 40, 0.01),
    pytest.param(0.72, (0.2, 500, 20), [1, 2, 0, 2, 3, C], 100, 0.01, marks=pytest.mark.slow),
])
def test_least_loss_limit_for_a_chance_of_won(target, session, settings, table_limit, tick):
    live = LiveSettings(settings, table_limit)
    found = loss_limit_for(target, *session, live=live)
    assert found == exact_live(*session, found.max_loss, settings, table_limit)
    assert found.won >= target
    below = found.max_loss - 1 if tick == 1 else round(found.max_loss - tick, 2)
    assert exact_live(*session, below, settings, table_limit).won < target
    assert type(found.max_loss) is (int if tick == 1 else float)


def test_at_a_table_with_a_limit_the_simulators_loss_limit_falls_short():
    # The simulator's session reaches 80% with a loss limit of 179; at a
    # table of 100 units a dozen the live session stops at its limit a
    # quarter of the time and reaches 80% with no loss limit at all.
    live = LiveSettings([1, 2, 0, 2, 3, C], 100)
    assert loss_limit_for(0.8, 0.2, 500, 20).max_loss == 179
    at_179 = chance_map(0.2, 500, [20], [179], live=live).outcomes[0][0]
    assert round(at_179["Won"], 4) == 0.7219 and round(at_179["Table Limit"], 4) == 0.2545
    assert loss_limit_for(0.8, 0.2, 500, 20, live=live) is None


def test_live_must_be_the_live_settings():
    for call in (lambda: chance_map(1, 100, [4], [40], live=([1, 2, 0, 2, 3, C], 25)),
                 lambda: loss_limit_for(0.5, 1, 100, 4, live=[1, 2, 0, 2, 3, C])):
        with pytest.raises(TypeError, match="live must be a LiveSettings"):
            call()
