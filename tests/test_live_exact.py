"""The live session's exact figures on a fair wheel: the plain-Python
chain solve against the sum over every result sequence, against the
simulator's exact chance where the two sessions are the same, and against
Tolvane_Strategy itself, played at the stand-in table on seeded wheels."""

import math
import os
import types

import pytest

import Ostrel
import sim_reset
import Tolvane
import tolvane_analysis
from live_enumeration import enumerate_live, solve_live
from live_model import OUTCOMES, LiveSession, play, same_returns
from live_support import play_at_table
from tolvane_analysis import exact_chance, exact_live
from virtual_clock import VirtualClock

AGGRESSIVE = "Agressive"
CONSERVATIVE = "Conservative"


def assert_figures_close(got, expected):
    for o in OUTCOMES:
        assert abs(got.outcomes[o] - expected.outcomes[o]) <= 1e-12, o
        if expected.outcomes[o] > 1e-9:
            assert math.isclose(got.final_balance[o], expected.final_balance[o], rel_tol=1e-12), o
    for name in ("expected_rounds", "rounds_sd", "expected_final_balance"):
        assert math.isclose(getattr(got, name), getattr(expected, name), rel_tol=1e-12, abs_tol=1e-12), name
    assert got.expected_profit == pytest.approx(expected.expected_profit, rel=1e-10, abs=1e-11)


# Small sessions of both modes, some coming back to a state they were in (an
# exact return to the high, or the "Conservative" drop); a table limit of 10
# or 15 units per dozen ends some after two or three losses in a row; pairs
# that switch after every loss, after three, or never; one pair naming a
# dozen twice.
SMALL = [
    (1, 100, 10, 40, [1, 2, 0, 0, 0, AGGRESSIVE], None),
    (1, 100, 10, 40, [1, 2, 3, 2, 3, CONSERVATIVE], None),
    (1, 100, 20, 100, [2, 3, 0, 0, 0, AGGRESSIVE], None),
    (0.5, 50.0, 6, 40, [1, 2, 1, 2, 3, CONSERVATIVE], 15),
    (0.5, 50.0, 5, 30, [3, 1, 3, 1, 2, AGGRESSIVE], 10),
    (2, 200, 20, 100.0, [1, 1, 1, 2, 3, CONSERVATIVE], 25),
    (1, 100, 15, 80, [2, 3, 3, 1, 3, CONSERVATIVE], 10),
    (0.3, 30, 4.5, 25, [3, 2, 1, 1, 2, AGGRESSIVE], 15),
    # No round at all: the goal reached at the start, the first stake past the loss limit.
    (1, 100, 0, 40, [1, 2, 0, 0, 0, CONSERVATIVE], None),
    (1, 100, 10, 9.99, [1, 2, 0, 0, 0, CONSERVATIVE], None),
]


@pytest.mark.parametrize("session", SMALL)
def test_the_chain_equals_the_sum_over_every_result_sequence(session):
    walked = enumerate_live(*session, max_rounds=100)
    assert walked.cut <= 1e-14
    assert_figures_close(solve_live(*session), walked)
    assert_figures_close(solve_live(*session, exact=True), walked)
    assert sum(walked.outcomes.values()) == pytest.approx(1, abs=1e-14)


def test_limits_and_modes_that_bite_change_the_outcomes():
    # The table above would pass on a solve blind to the limit or the mode if
    # neither ever mattered in it; these show that both do.
    base = solve_live(0.5, 50.0, 6, 40, [1, 2, 1, 2, 3, AGGRESSIVE], None)
    limited = solve_live(0.5, 50.0, 6, 40, [1, 2, 1, 2, 3, AGGRESSIVE], 15)
    conservative = solve_live(0.5, 50.0, 6, 40, [1, 2, 1, 2, 3, CONSERVATIVE], None)
    assert base.outcomes["Table Limit"] == 0 < limited.outcomes["Table Limit"]
    assert limited.outcomes["Lost"] < base.outcomes["Lost"]
    assert conservative.expected_rounds > base.expected_rounds
    assert conservative.outcomes["Won"] != base.outcomes["Won"]


@pytest.mark.parametrize("settings, alike", [
    ([1, 2, 3, 2, 3, AGGRESSIVE], True),
    ([3, 1, 1, 2, 1, CONSERVATIVE], True),
    ([1, 2, 0, 1, 1, AGGRESSIVE], True),  # never switched to
    ([1, 1, 0, 0, 0, AGGRESSIVE], True),  # one pair only
    ([1, 2, 1, 1, 1, AGGRESSIVE], False),  # one dozen covered twice: half the numbers win
    ([3, 2, 2, 3, 3, CONSERVATIVE], False),
])
def test_the_pair_leaves_the_state_only_where_every_pair_returns_alike(settings, alike):
    session = (1, 100, 10, 80, settings, 20)
    assert all(same_returns(settings, step) for step in range(1, 12)) is alike
    kept = solve_live(*session, keep_pair=True)
    assert kept.pair_in_state
    dropped = solve_live(*session)
    assert dropped.pair_in_state is not alike
    if alike:
        assert_figures_close(dropped, kept)


def simulated_past_the_balance(session):
    """The simulator's exact figures for a loss limit above the balance, which
    the simulator and live play play and exact_chance refuses: the solve's own."""
    with pytest.raises(ValueError, match="no greater than the balance"):
        exact_chance(*session)
    chance, spins, balance, *_ = tolvane_analysis._exact.solve(*session, 10**8, "best", None, None, None)
    return types.SimpleNamespace(chance=chance, expected_spins=spins, expected_final_balance=balance)


# Without a table limit and outside the "Conservative" mode the live session
# plays the simulator's: where its unrounded first stake of 10 x base unit is
# already a whole number of cents, the two agree.
@pytest.mark.parametrize("session", [
    (1, 100, 20, 100), (0.5, 60, 4, 30), (2.5, 300, 20.5, 300), (0.3, 7, 1.5, 9), (2, 200.0, 10, 150),
])
@pytest.mark.parametrize("settings", [[1, 2, 0, 0, 0, AGGRESSIVE], [2, 3, 3, 1, 3, "conservative"]])
def test_without_limit_or_conservative_mode_it_is_the_simulators_session(session, settings):
    live = solve_live(*session, settings, None)
    simulated = exact_chance(*session) if session[3] <= session[1] else simulated_past_the_balance(session)
    assert abs(live.outcomes["Won"] - simulated.chance) <= 1e-12
    assert live.outcomes["Table Limit"] == 0
    assert math.isclose(live.expected_rounds, simulated.expected_spins, rel_tol=1e-12)
    assert math.isclose(live.expected_final_balance, simulated.expected_final_balance, rel_tol=1e-12)


def test_a_first_stake_that_is_not_whole_cents_parts_the_two():
    # The simulator's first stake 0.333 never fits above the loss limit 0.33;
    # live play charges 0.33 and plays.
    assert exact_chance(0.0333, 100, 1, 0.33).chance == 0
    assert solve_live(0.0333, 100, 1, 0.33, [1, 2, 0, 0, 0, AGGRESSIVE]).outcomes["Won"] > 0


# What live play refuses, in the order it refuses it: the base unit, then the
# settings list, then the money amounts as they are rounded (balance, loss
# limit, goal). Everything else in the settings is used, or fails, only in play.
@pytest.mark.parametrize("args", [
    (0, 100, 10, 40, [1, 2, 0, 0, 0, AGGRESSIVE]),
    (-0.0, 100, 10, 40, [1, 2, 0, 0, 0, AGGRESSIVE]),
    (False, 100, 10, 40, [1]),
    ("1", 100, 10, 40, [1]),
    (None, "100", 10, 40, [1, 2, 0, 0, 0, AGGRESSIVE]),
    (1, "100", 10, 40, [1, 2]),
    (1, 100, 10, 40, 5),
    (1, 100, 10, 40, None),
    (1, "100", None, [40], [1, 2, 0, 0, 0, AGGRESSIVE]),
    (1, 100, None, [40], [1, 2, 0, 0, 0, AGGRESSIVE]),
    (1, 100, None, 40, [1, 2, 0, 0, 0, AGGRESSIVE]),
])
def test_refused_as_live_play_refuses(args, tmp_path):
    base_unit, initial_balance, goal, max_loss, settings = args
    sim_reset.reset_all(out_dir=tmp_path)
    with pytest.raises(Exception) as live:
        Tolvane.Tolvane_Strategy("C", "T", "USD", base_unit, initial_balance, goal, max_loss, settings,
                                 "player@example.com", "v1", False)
    with pytest.raises(live.type) as model:
        LiveSession(*args)
    if live.type is not ValueError:
        assert str(model.value) == str(live.value)
    assert Ostrel.table.calls == []


# ---- the real thing ------------------------------------------------------------------------------


def exact_figures(base_unit, initial_balance, goal, max_loss, settings, table_limit):
    """The figures the sessions at the stand-in table are judged against:
    `outcomes` (outcome -> probability), `final_balance` and
    `final_balance_sd` (outcome -> mean and spread of the final balance
    within it, None where it never happens). The module's solve, which
    test_exact_live.py checks against the plain-Python chain; past the
    package's refusal where the loss limit passes the balance, which live
    play plays."""
    if max_loss <= initial_balance:
        return exact_live(base_unit, initial_balance, goal, max_loss, settings, table_limit)
    with pytest.raises(ValueError, match="no greater than the balance"):
        exact_live(base_unit, initial_balance, goal, max_loss, settings, table_limit)
    first, second, switch_after, first_after, second_after, mode = settings
    if not switch_after:
        first_after, second_after = first, second
    solved = tolvane_analysis._exact.solve_live(
        base_unit, initial_balance, goal, max_loss, table_limit, first, second, switch_after, first_after,
        second_after, mode == CONSERVATIVE, 10**8, "best", None, None, None)
    return tolvane_analysis._live_result(base_unit, initial_balance, goal, max_loss, tuple(settings), table_limit,
                                         solved)


SESSIONS = int(os.environ.get("TOLVANE_LIVE_SESSIONS", "150"))  # per parameter set
Z_999 = 3.2905267314919255  # two-sided 99.9% quantile of the normal distribution
CHI2_36_999 = 67.98534  # 99.9% quantile of the chi-square distribution with 36 degrees of freedom

# Short sessions at the stand-in table, both modes, ints and floats, base
# units 0.1 to 5; item 5 of max_bets that ends some after two, three or four
# losses in a row, and some that never bite: 500, the table's default, and 25,
# the per-dozen stake of step 5, which the (0.5, 100, 5, 60) session reaches
# (with 20 it ends there).
REAL = [
    (1, 100, 10, 40, [1, 2, 0, 0, 0, AGGRESSIVE], 500),
    (1, 100, 10, 40, [1, 2, 3, 2, 3, CONSERVATIVE], 500),
    (0.1, 10.0, 1, 7, [2, 3, 1, 1, 3, CONSERVATIVE], 10),
    (0.1, 10, 2, 7.0, [1, 3, 0, 0, 0, AGGRESSIVE], 10),
    (5, 1000, 50, 600, [3, 1, 1, 1, 2, AGGRESSIVE], 15),
    (2.5, 300.0, 25, 200, [1, 2, 3, 2, 3, CONSERVATIVE], 20),
    (0.5, 100, 5, 60, [1, 2, 0, 0, 0, CONSERVATIVE], 25),
    (0.5, 100, 5, 60, [1, 2, 0, 0, 0, CONSERVATIVE], 20),
    (1, 60, 8, 45, [2, 1, 1, 3, 3, AGGRESSIVE], 500),  # one dozen twice after every loss
    (0.2, 30, 2.4, 25, [3, 2, 3, 1, 2, CONSERVATIVE], 15),
    (3, 300, 30, 250, [1, 3, 0, 0, 0, CONSERVATIVE], 10),
    (1, 100, 5, 300, [1, 2, 1, 2, 3, AGGRESSIVE], 20),
    (0.5, 100, 5, 40, [1, 1, 0, 0, 0, CONSERVATIVE], 500),  # one dozen only
    (4, 500.0, 40, 300, [2, 3, 3, 1, 2, CONSERVATIVE], 25),
]


@pytest.fixture(scope="module")
def played(tmp_path_factory):
    """Per parameter set of REAL, its sessions at the stand-in table:
    [(outcome, final balance, rounds, numbers spun)]."""
    clock = VirtualClock()
    saved = Tolvane.time
    Tolvane.time = clock
    try:
        out_dir = tmp_path_factory.mktemp("live_exact")
        yield [[play_at_table(session, 100_000 * i + n, clock, out_dir) for n in range(SESSIONS)]
               for i, session in enumerate(REAL)]
    finally:
        Tolvane.time = saved
        sim_reset.reset_all()


def test_the_model_plays_every_session_as_the_table_did(played):
    for session, sessions in zip(REAL, played):
        for outcome, balance, rounds, spins in sessions:
            model = play(LiveSession(*session), spins)
            got = (model.outcome(), model.balance, type(model.balance), model.rounds)
            assert got == (outcome, balance, type(balance), rounds), (session, spins)
            assert rounds == len(spins)


def test_the_stand_in_wheel_is_fair(played):
    counts = [0] * 37
    for sessions in played:
        for *_, spins in sessions:
            for n in spins:
                counts[n] += 1
    expected = sum(counts) / 37
    chi2 = sum((c - expected) ** 2 / expected for c in counts)
    assert chi2 <= CHI2_36_999, f"chi-square {chi2:.1f} over 36 degrees of freedom: {counts}"


def binomial_tails(k, n, p):
    """P(X <= k) and P(X >= k) for X ~ Binomial(n, p)."""
    if p in (0, 1):
        at = n * p
        return float(k >= at), float(k <= at)
    pmf = [math.exp(math.lgamma(n + 1) - math.lgamma(i + 1) - math.lgamma(n - i + 1)
                    + i * math.log(p) + (n - i) * math.log1p(-p)) for i in range(n + 1)]
    return sum(pmf[:k + 1]), sum(pmf[k:])


def test_frequencies_and_mean_balances_lie_within_their_999_intervals(played):
    outside = []
    scores = []
    for session, sessions in zip(REAL, played):
        exact = exact_figures(*session)
        n = len(sessions)
        for o in OUTCOMES:
            p = exact.outcomes[o]
            balances = [b for outcome, b, *_ in sessions if outcome == o]
            k = len(balances)
            below, above = binomial_tails(k, n, p)
            z = (k - n * p) / math.sqrt(n * p * (1 - p)) if 0 < p < 1 else (0.0 if k == round(n * p) else math.inf)
            scores.append((session, o, "frequency", round(z, 2)))
            if min(below, above) < 0.0005:
                outside.append(scores[-1])
            if not k:
                continue
            mean, sd = exact.final_balance[o], exact.final_balance_sd[o]
            gap = sum(balances) / k - mean
            z = gap / (sd / math.sqrt(k)) if sd > 1e-9 else (0.0 if abs(gap) <= 1e-9 else math.inf)
            scores.append((session, o, "mean balance", round(z, 2)))
            if abs(z) > Z_999:
                outside.append(scores[-1])
    assert not outside, "outside the 99.9% interval:\n" + "\n".join(map(str, outside)) + (
        "\nall z-scores:\n" + "\n".join(map(str, scores)))
