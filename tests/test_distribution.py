"""A session's final balance and rounds distributions (final_balances,
rounds_over and the quantiles of exact_chance's and exact_live's results)
against a plain-Python forward walk of the rules' models, and an evening of
sessions in a row (exact_series) against the same walks session by session."""

import math

import pytest

import forward_walk
from tolvane_analysis import LiveSettings, _exact, exact_chance, exact_live, exact_series

C, M = "Conservative", "Agressive"

# Both modes; table limits that bite (10 and 25 units a dozen stop the
# progression by step 5 to 8) and that do not; a pair naming one dozen
# twice (its pair kept in the state, solved by the search); "Tied" and
# "Table Limit" endings; floats.
LIVE = [
    (1, 100, 10, 50, [1, 2, 0, 1, 2, M], None),
    (1, 100, 10, 50, [1, 2, 0, 1, 2, C], 1000),
    (1, 100, 20, 60, [1, 2, 1, 2, 3, C], 10),
    (1, 100, 12, 40, [1, 2, 3, 1, 1, M], 25),
    (0.5, 60, 6, 30, [2, 3, 2, 1, 3, M], 15),
    (1, 100, 80, 30, [1, 2, 0, 1, 2, M], 15),
]
SIMULATED = [(1, 100, 10, 50), (0.5, 60, 6, 30), (0.3, 40, 5, 20), (2, 150, 25, 70)]
# Weighted wheels: zero three times as likely as the rest; the third dozen
# never, and the first twice as likely.
ZERO_HEAVY = (3.0,) + (1.0,) * 36
FIRST_HEAVY = (1.0,) + (2.0,) * 12 + (1.0,) * 12 + (0.0,) * 12
WHEELS = [None, ZERO_HEAVY, FIRST_HEAVY]


def assert_close(got, expected, tolerance=1e-12):
    assert abs(got - expected) <= tolerance, (got, expected)


def assert_same_ends(got, expected):
    assert set(got) == {k for k, p in expected.items() if p > 0}
    for k, p in expected.items():
        assert_close(got.get(k, 0.0), p)


def assert_same_rounds(result, still):
    walk = result.distribution()
    # The two walks stop at the first round below 2**-70: within a round of each other.
    assert abs(len(walk.still_playing) - len(still)) <= 1
    for n, p in enumerate(still):
        if n < len(walk.still_playing):
            assert_close(result.rounds_over(n), p)
    assert walk.unsettled < 2.0 ** -70
    # E[rounds] is the sum over n of P(rounds > n).
    assert_close(math.fsum(walk.still_playing), result.expected_rounds if hasattr(result, "expected_rounds")
                 else result.expected_spins, 1e-10)


LIVE_WALKED = [(s, None) for s in LIVE] + [(LIVE[1], ZERO_HEAVY), (LIVE[2], FIRST_HEAVY), (LIVE[3], ZERO_HEAVY),
                                           (LIVE[0], ZERO_HEAVY), (LIVE[5], FIRST_HEAVY), (LIVE[4], ZERO_HEAVY)]


@pytest.mark.parametrize("session, wheel", LIVE_WALKED, ids=str)
def test_live_distributions_equal_a_forward_walk_of_the_model(session, wheel):
    ends, still = forward_walk.walk_live(*session, wheel)
    result = exact_live(*session, wheel=wheel)
    got = {(o, b): p for o, b, p in result.final_balances}
    assert_same_ends(got, ends)
    assert [(o, b) for o, b, _ in result.final_balances] == sorted(
        got, key=lambda k: (["Won", "Lost", "Tied", "Table Limit"].index(k[0]), k[1]))
    # The grid's flow sums each end's chance over its paths in another order than the walk: to a few roundings of 1.
    assert math.fsum(p for _, _, p in result.final_balances) == pytest.approx(1, abs=1e-14)
    assert_close(math.fsum(b * p for _, b, p in result.final_balances), result.expected_final_balance, 1e-10)
    for outcome, p in result.outcomes.items():
        assert_close(math.fsum(q for o, _, q in result.final_balances if o == outcome), p)
    assert_same_rounds(result, still)


def flowed(result, wheel=None):
    """The grid's flow of the result's session (None where it walks), and the compiled walk's ends."""
    from tolvane_analysis import LiveResult, distribution
    walk_of = distribution.walk_live if isinstance(result, LiveResult) else distribution.walk_simulated
    s = walk_of(result, False)._session
    ends = _exact.ends(*s.args, s.bound, wheel, None, None)
    return ends, _exact.walk(*s.args, s.bound, False, wheel, None, None)[0]


# The grid's sessions outside the "Conservative" mode, each of both plays:
# weighted wheels, a table limit that bites ("Table Limit" and "Tied"
# endings), floats, a start that is not a reset (the simulator's unrounded
# first stake), sessions too long for the plain model (the compiled walk alone).
FLOWED = [
    ("live", (1, 100, 80, 30, [1, 2, 0, 1, 2, M], 15), FIRST_HEAVY),
    ("live", (0.5, 60, 6, 30, [2, 3, 2, 1, 3, M], 15), ZERO_HEAVY),
    ("live", (1, 1000, 40, 300, [1, 2, 0, 1, 2, M], 40), None),
    ("live", (1, 1000, 40, 300, [1, 2, 0, 1, 2, M], None), ZERO_HEAVY),
    ("simulated", (0.3, 40, 5, 20), FIRST_HEAVY),
    ("simulated", (1, 1000, 40, 300), ZERO_HEAVY),
    ("simulated", (2.5, 500.5, 60, 200), None),
]


@pytest.mark.parametrize("play, session, wheel", FLOWED, ids=str)
def test_the_grids_flow_gives_the_walks_ends(play, session, wheel):
    result = (exact_live if play == "live" else exact_chance)(*session, wheel=wheel)
    assert result.method == "grid"
    flow, walk = flowed(result, wheel)
    assert flow is not None and [(o, b) for o, b, _ in flow] == [(o, b) for o, b, _ in walk]
    assert [type(b) for _, b, _ in flow] == [type(b) for _, b, _ in walk]
    for (_, _, p), (_, _, q) in zip(flow, walk):
        assert_close(p, q)
    assert math.fsum(p for _, _, p in flow) == pytest.approx(1, abs=1e-14)
    assert_close(math.fsum(b * p for _, b, p in flow), result.expected_final_balance, 1e-9)


@pytest.mark.parametrize("result, flows", [(exact_live(*LIVE[1]), False), (exact_live(*LIVE[3]), False),
                                           (exact_chance(20, 100, 10, 50), True)],
                         ids=["conservative", "search", "ends at once"])
def test_the_others_are_walked(result, flows):
    flow, walk = flowed(result)
    assert flow == (walk if flows else None)


def test_final_balances_never_walk(monkeypatch):
    from tolvane_analysis import distribution

    def refused(*args):
        raise AssertionError("walked")

    monkeypatch.setattr(distribution._exact, "walk", refused)
    live = exact_live(*LIVE[5])
    assert live.final_balances and live.balance_quantile(0.5) in {b for _, b, _ in live.final_balances}
    assert exact_chance(*SIMULATED[0]).final_balances
    assert exact_series(*SIMULATED[0], 2).final_balances
    with pytest.raises(AssertionError, match="walked"):
        live.rounds_over(1)


# Walked on the grid's layout (the first five, a "Conservative" session
# among them) and by the states found (pairs that return differently).
BANDED = [("live", LIVE[5], FIRST_HEAVY), ("live", LIVE[4], None), ("simulated", SIMULATED[2], ZERO_HEAVY),
          ("simulated", SIMULATED[1], None), ("live", LIVE[2], None), ("live", LIVE[3], None)]


@pytest.mark.parametrize("play, session, wheel", BANDED, ids=str)
def test_the_band_is_the_models(play, session, wheel):
    bands = []
    if play == "live":
        _, still = forward_walk.walk_live(*session, wheel, bands=bands)
        walk = exact_live(*session, wheel=wheel).distribution(band=True)
    else:
        _, still = forward_walk.walk_simulated(*session, wheel, bands=bands)
        walk = exact_chance(*session, wheel=wheel).distribution(band=True)
    assert len(walk.band) == len(walk.still_playing) - 1
    assert walk.band[:len(bands)] == tuple(bands[:len(walk.band)])


# "Conservative" sessions the grid solves, walked over its marks' chains:
# int and float base units, a table limit that bites, weighted wheels.
CHAINED = [
    ((1, 100, 20, 60, [1, 2, 1, 2, 3, C], 10), None),
    ((1, 80, 12, 40, [1, 2, 0, 1, 2, C], None), ZERO_HEAVY),
    ((0.5, 40, 5, 20, [2, 3, 2, 1, 3, C], 15), None),
    ((0.3, 40, 5, 20, [1, 2, 0, 1, 2, C], None), FIRST_HEAVY),
]


@pytest.mark.parametrize("session, wheel", CHAINED, ids=str)
def test_conservative_walks_on_the_grid_equal_the_models(session, wheel):
    bands = []
    ends, still = forward_walk.walk_live(*session, wheel, bands=bands)
    result = exact_live(*session, wheel=wheel)
    assert result.method == "grid"
    walk = result.distribution(band=True)
    got = {(o, b): p for o, b, p in walk.ends}
    assert_same_ends(got, ends)
    assert sorted(type(b).__name__ for o, b in got) == sorted(type(b).__name__ for (o, b), p in ends.items() if p > 0)
    assert_same_rounds(result, still)
    assert walk.band[:len(bands)] == tuple(bands[:len(walk.band)])


# Loss limits deep enough below the marks that most of a row's states lose
# onto the next row and win up their own row, beyond the model's reach:
# against the solve of the same chains.
DEEP = [((1, 200, 30, 150, [1, 2, 0, 1, 2, C], None), ZERO_HEAVY), ((0.5, 500, 20, 150, [2, 3, 2, 1, 3, C], 40), None)]


@pytest.mark.parametrize("session, wheel", DEEP, ids=str)
def test_deep_conservative_walks_give_the_solves_figures(session, wheel):
    result = exact_live(*session, wheel=wheel)
    assert result.method == "grid"
    walk = result.distribution()
    assert math.fsum(p for _, _, p in walk.ends) == pytest.approx(1, abs=1e-13)
    for outcome, p in result.outcomes.items():
        assert_close(math.fsum(q for o, _, q in walk.ends if o == outcome), p)
    assert_close(math.fsum(b * p for _, b, p in walk.ends), result.expected_final_balance, 1e-9)
    assert walk.unsettled < 2.0 ** -70
    assert_close(math.fsum(walk.still_playing), result.expected_rounds, 1e-10)


def test_a_table_limit_that_bites_ends_sessions_by_it():
    result = exact_live(*LIVE[2])
    assert {o for o, _, _ in result.final_balances} >= {"Won", "Lost", "Table Limit"}
    assert exact_live(*LIVE[1]).outcomes["Table Limit"] == 0


@pytest.mark.parametrize("session, wheel", [(s, None) for s in SIMULATED] + [(SIMULATED[1], ZERO_HEAVY),
                                                                             (SIMULATED[2], FIRST_HEAVY)], ids=str)
def test_simulated_distributions_equal_a_forward_walk_of_the_model(session, wheel):
    ends, still = forward_walk.walk_simulated(*session, wheel)
    result = exact_chance(*session, wheel=wheel)
    merged = {}
    for (_, b), p in ends.items():
        merged[b] = merged.get(b, 0.0) + p
    assert_same_ends(dict(result.final_balances), merged)
    balances = [b for b, _ in result.final_balances]
    assert balances == sorted(balances)
    assert all(type(b) is type(session[1] + session[0]) for b in balances)  # ints stay ints
    assert_close(math.fsum(b * p for b, p in result.final_balances), result.expected_final_balance, 1e-10)
    assert_close(math.fsum(p for b, p in result.final_balances if b >= session[1] + session[2]), result.chance)
    assert_same_rounds(result, still)


@pytest.mark.parametrize("q", [0, 0.1, 0.5, 0.9, 1])
def test_quantiles_are_the_least_value_whose_cumulative_chance_reaches_q(q):
    result = exact_live(*LIVE[2])
    ends = sorted((b, p) for _, b, p in result.final_balances)
    balance = result.balance_quantile(q)
    assert math.fsum(p for b, p in ends if b <= balance) >= q - 1e-15
    assert math.fsum(p for b, p in ends if b < balance) < q or q == 0 and balance == ends[0][0]
    if q < 1:
        n = result.rounds_quantile(q)
        assert 1 - result.rounds_over(n) >= q
        assert n == 0 or 1 - result.rounds_over(n - 1) < q
        assert result.time_quantiles(40, [q]) == (n * 40,)


def test_what_the_walk_cannot_tell_is_refused():
    # Without "Conservative" every round moves the balance or the step on:
    # the longest session has an end, and past it nothing plays.
    bounded = exact_live(*LIVE[0])
    longest = len(bounded.distribution().still_playing) - 1
    assert bounded.rounds_quantile(1) == longest and bounded.rounds_over(longest + 5) == 0.0
    assert bounded.rounds_over(longest - 1) > 0
    # Its drops make this "Conservative" session's rounds unbounded.
    result = exact_live(*LIVE[2])
    walked = len(result.distribution().still_playing)
    assert result.distribution().unsettled > 0
    with pytest.raises(ValueError, match="rounds_quantile"):
        result.rounds_quantile(1)
    with pytest.raises(ValueError, match="not known exactly"):
        result.rounds_over(walked + 5)
    for bad in (-0.1, 1.5, math.nan):
        with pytest.raises(ValueError, match="share from 0 to 1"):
            result.balance_quantile(bad)
    with pytest.raises(ValueError, match="0 rounds or more"):
        result.rounds_over(-1)


def test_a_session_too_long_to_walk_is_refused(monkeypatch):
    import tolvane_analysis.distribution as distribution
    monkeypatch.setattr(distribution, "WALK_FLOOR", 50)
    monkeypatch.setattr(distribution, "WALK_FACTOR", 1)
    # Its drops keep its walk going for more states than it has.
    with pytest.raises(ValueError, match="too long to walk its rounds exactly"):
        exact_live(*LIVE[2]).final_balances


def test_the_band_holds_the_balances_still_playing():
    result = exact_live(*LIVE[1])
    walk = result.distribution(band=True)
    assert result.distribution() is walk  # kept
    assert len(walk.band) == len(walk.still_playing) - 1
    assert walk.band[0] == (100, 100, 100)
    for low, median, high in walk.band:
        assert 50 <= low <= median <= high < 110


def test_a_start_that_ends_at_once_is_its_own_end():
    result = exact_chance(20, 100, 10, 50)  # the first stake, 200, is past the loss limit
    assert result.final_balances == ((100, 1.0),)
    assert result.rounds_over(0) == 0.0 and result.rounds_quantile(1) == 0


SERIES = [
    ((1, 100, 10, 50), None, None),
    ((1, 60, 10, 30), None, ZERO_HEAVY),
    ((1, 50, 8, 30), ([1, 2, 1, 2, 3, C], None), None),
    ((1, 60, 10, 40), ([1, 2, 0, 1, 2, M], 10), None),
    ((1, 60, 10, 40), ([1, 2, 0, 1, 2, M], 10), FIRST_HEAVY),
]


def series_of(money, live, wheel, sessions):
    return exact_series(*money, sessions, live=None if live is None else LiveSettings(*live), wheel=wheel)


@pytest.mark.parametrize("money, live, wheel", SERIES, ids=str)
def test_one_session_is_the_session_itself(money, live, wheel):
    series = series_of(money, live, wheel, 1)
    if live is None:
        session = exact_chance(*money, wheel=wheel).final_balances
    else:
        merged = {}
        for _, b, p in exact_live(*money, *live, wheel=wheel).final_balances:
            merged[b] = merged.get(b, 0.0) + p
        session = tuple(sorted(merged.items()))
    assert series.final_balances == session
    assert (series.stopped_early, series.expected_sessions) == (0.0, 1.0)
    assert_close(series.expected_profit, math.fsum(b * p for b, p in session) - money[1])


@pytest.mark.parametrize("money, live, wheel", SERIES, ids=str)
def test_three_sessions_equal_the_models_sessions_in_a_row(money, live, wheel):
    settings = None if live is None else live[0]
    limit = None if live is None else live[1]
    final, early, played = forward_walk.series(*money, 3, settings, limit, wheel)
    series = series_of(money, live, wheel, 3)
    assert series.wheel == wheel
    assert_same_ends(dict(series.final_balances), final)
    assert_close(series.stopped_early, early)
    assert_close(series.expected_sessions, played)
    assert_close(series.below_start, math.fsum(p for b, p in final.items() if b < money[1]))
    assert_close(series.expected_profit, math.fsum(b * p for b, p in final.items()) - money[1], 1e-10)
    assert 0 < series.stopped_early < 1  # the sets are chosen for ruin to happen and not for sure


def test_series_refusals():
    with pytest.raises(ValueError, match="distinct start balances"):
        exact_series(1, 100, 10, 50, 3, max_starts=5)
    with pytest.raises(ValueError, match="1 session or more"):
        exact_series(1, 100, 10, 50, 0)
    with pytest.raises(ValueError, match="odds"):
        exact_series(1, 100, 10, 50, 2, wheel=(1.0,) * 36 + (-1.0,))
    with pytest.raises(ValueError, match="loss limit"):
        exact_series(1, 100, 10, 150, 2)  # the first session's own refusal


PNG = b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("result", [exact_live(*LIVE[2]), exact_chance(*SIMULATED[1])], ids=["live", "simulated"])
def test_the_session_charts_are_written(tmp_path, result):
    from tolvane_analysis import chart
    for write in (chart.write_distribution_chart, chart.write_band_chart):
        written = write(result, tmp_path / write.__name__)
        assert written == tmp_path / f"{write.__name__}.png"
        assert written.read_bytes()[:8] == PNG and written.stat().st_size > 10000


def run_cli(*args):
    import subprocess
    import sys
    return subprocess.run([sys.executable, "-m", "tolvane_analysis", *args], capture_output=True, text=True,
                          timeout=300)


def test_the_series_command_prints_the_series_figures():
    proc = run_cli("series", "--balance", "60", "--goal", "10", "--max-loss", "40", "--base-unit", "1",
                   "--sessions", "3", "--live", "--table-limit", "10")
    assert proc.returncode == 0, proc.stderr
    series = exact_series(1, 60, 10, 40, 3, live=LiveSettings([1, 2, 0, 2, 3, M], 10))
    lines = proc.stdout.splitlines()
    assert f"stopped early (ruin): {100 * series.stopped_early:6.2f} %" in lines
    assert f"ending below the start: {100 * series.below_start:6.2f} %" in lines
    assert f"expected sessions played: {series.expected_sessions:.4f}" in lines
    assert f"expected profit: {series.expected_profit:.4f}" in lines
    refused = run_cli("series", "--balance", "60", "--goal", "10", "--max-loss", "40", "--base-unit", "1",
                      "--sessions", "3", "--max-starts", "2")
    assert refused.returncode == 2 and refused.stderr.startswith("error: ") and "max_starts" in refused.stderr


def test_the_comparison_draws_the_exact_choices_session_charts(tmp_path):
    proc = run_cli("--balance", "60", "--goal", "6", "--max-loss", "30", "--base-units", "0.5,1,100", "--quiet",
                   "--live", "--table-limit", "15", "--distribution-chart", str(tmp_path / "d"),
                   "--band-chart", str(tmp_path / "b.png"))
    assert proc.returncode == 0, proc.stderr
    best = max((0.5, 1), key=lambda u: exact_live(u, 60, 6, 30, [1, 2, 0, 2, 3, M], 15).won)
    assert f"distribution chart of base unit {best} written to {tmp_path / 'd.png'}" in proc.stdout.splitlines()
    assert f"band chart of base unit {best} written to {tmp_path / 'b.png'}" in proc.stdout.splitlines()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["b.png", "d.png"]


def test_a_replaced_result_walks_its_own_session():
    import dataclasses
    result = exact_chance(*SIMULATED[0])
    result.final_balances
    wider = dataclasses.replace(result, max_loss=60)
    assert wider.final_balances == exact_chance(1, 100, 10, 60).final_balances != result.final_balances
