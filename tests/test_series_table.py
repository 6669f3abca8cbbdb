"""Sessions in a row played by live play at the stand-in table (a virtual
clock, the stand-in's seeded wheel), each from the balance the last one
ended with, against exact_series: the frequencies of ruin and of ending
below the start within their 99.9% Wilson intervals."""

import os

import pytest

import Ostrel
import sim_reset
import Tolvane
from tolvane_analysis import LiveSettings, exact_series, wilson_interval
from virtual_clock import VirtualClock

SERIES = int(os.environ.get("TOLVANE_SERIES_PLAYED", "400"))  # per parameter set
Z_999 = 3.2905267314919255  # two-sided 99.9% quantile of the normal distribution
C, M = "Conservative", "Agressive"

# (base unit, balance, goal, loss limit, settings, table limit), sessions in
# a row: sets where ruin and ending below the start both happen often enough
# to be seen in a few hundred series; both modes, a limit that bites.
SETS = [
    ((1, 60, 10, 40, [1, 2, 0, 0, 0, M], 10), 3),
    ((1, 50, 8, 30, [1, 2, 1, 2, 3, C], 500), 3),
    ((0.5, 40, 6, 25, [2, 3, 0, 0, 0, C], 15), 4),
]


def played_series(session, sessions, seed, clock, out_dir):
    """(stopped before the last session, final balance) of one series at the table."""
    base_unit, balance, goal, max_loss, settings, limit = session
    for k in range(sessions):
        if balance < max_loss:
            return True, balance
        table = sim_reset.reset_all(seed + k, casino="C", table_name="T", currency="USD", out_dir=out_dir,
                                    max_bets=[0.1, 100, 200, 300, 400, limit, 1000])
        Ostrel.script("send_email", lambda *args, **kwargs: None)  # not what is measured
        clock.sleeps.clear()
        Tolvane.Tolvane_Strategy("C", "T", "USD", base_unit, balance, goal, max_loss, list(settings),
                                 "player@example.com", "v1", False)
        (record,) = table.saved_records
        balance = record[6]
    return False, balance


@pytest.mark.slow
@pytest.mark.parametrize("session, sessions", SETS, ids=str)
def test_series_at_the_table_lie_within_the_999_intervals_of_the_exact_series(session, sessions, tmp_path):
    clock = VirtualClock()
    saved = Tolvane.time
    Tolvane.time = clock
    try:
        runs = [played_series(session, sessions, 1_000 * n, clock, tmp_path) for n in range(SERIES)]
    finally:
        Tolvane.time = saved
        sim_reset.reset_all()
    exact = exact_series(*session[:4], sessions, live=LiveSettings(session[4], session[5]))
    start = round(session[1], 2)
    for name, successes, p in (("stopped early", sum(s for s, _ in runs), exact.stopped_early),
                               ("below the start", sum(b < start for _, b in runs), exact.below_start)):
        low, high = wilson_interval(successes, SERIES, Z_999)
        assert low <= p <= high, (name, successes, SERIES, p)
    assert 0.02 < exact.stopped_early < 0.98  # a set that tells something
