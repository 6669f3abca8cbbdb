"""The exact solves on worker threads: the same figures whatever the count
of threads, and a long call ended by cancel= from another thread or by
Ctrl-C (interrupt_main), after which the next call works."""

import _thread
import threading

import pytest

import tolvane_analysis
from tolvane_analysis import (Cancelled, LiveSettings, chance_map, compare_base_units, exact_chance, exact_live,
                              loss_limit_for, loss_limits_for)

A, C = "Agressive", "Conservative"

# Maps whose entries are read off each other's marks (goals and loss limits
# a cent-step apart), a live map, a comparison of both sessions, the least
# loss limit of each: each call with one worker, then with several.
SEVERAL = {
    "map, marks reused": lambda threads: chance_map(1, 100, [2, 4, 6, 8], [20, 22, 24, 26, 60], threads=threads),
    "map, search entries": lambda threads: chance_map(1, 100, [5, 10], [20, 40], threads=threads),
    "map on a wheel of its own": lambda threads: chance_map(1, 100, [2, 4, 6], [20, 22, 60], wheel=(1.0,) * 36 + (3.0,),
                                                            threads=threads),
    "live map": lambda threads: chance_map(0.5, 100.0, [4, 6.5], [15, 33.5, 80],
                                           live=LiveSettings([1, 2, 0, 2, 3, C], 25), threads=threads),
    # One column, its hundreds of marks passed on every worker: more than up to three workers pass ahead of the fold.
    "map of one column": lambda threads: chance_map(0.1, 100, [2.5, 7, 40], [40], threads=threads),
    "live map of one column": lambda threads: chance_map(0.1, 100.0, [4, 9.5, 30], [33.5],
                                                         live=LiveSettings([1, 2, 0, 2, 3, A], 25), threads=threads),
    "comparison": lambda threads: compare_base_units([0.5, 1, 2, 500], 100, 20, 60,
                                                     live=LiveSettings([1, 2, 1, 2, 3, A], 25), threads=threads),
    "least loss limit": lambda threads: loss_limit_for(0.8, 1, 100, 10, threads=threads),
    "least loss limit, live": lambda threads: loss_limit_for(0.7, 1, 100, 10, live=LiveSettings([1, 2, 0, 2, 3, A]),
                                                             threads=threads),
}


@pytest.mark.parametrize("call", list(SEVERAL.values()), ids=list(SEVERAL))
def test_the_figures_are_the_same_for_any_count_of_threads(call):
    one = call(1)
    assert one is not None
    for threads in (2, 3, 8):
        assert call(threads) == one  # floats compared exactly


@pytest.mark.parametrize("threads", [1, 2, 8])
def test_a_failing_map_fails_as_one_thread_taking_its_columns_in_order(threads):
    # The first column solves (its marks on the workers); of the two refused
    # after it, the first in order is named.
    with pytest.raises(ValueError, match="has 10271760 states"):
        chance_map(0.1, 1000, [40, 30], [100, 300, 200], max_states=3 * 10**6, threads=threads)


def test_threads_must_be_one_or_more():
    with pytest.raises(ValueError, match="threads must be 1 or more"):
        chance_map(1, 100, [2], [20], threads=0)


def test_the_default_is_every_core_the_process_may_use():
    assert tolvane_analysis.default_threads() >= 1


# Billions of states on the grid: each runs far longer than any test unless ended.
def long_map(**kw):
    return chance_map(0.05, 1000, [100, 90], [1000, 990], threads=2, **kw)


def long_live_map(**kw):
    return chance_map(0.05, 1000, [40, 30], [300, 290], live=LiveSettings([1, 2, 0, 1, 2, A]), threads=2, **kw)


# A walk of the rounds of 170 thousand states over 224 rounds: most of a second.
LONG_WALKED = exact_live(0.5, 1000, 40, 300, [1, 2, 0, 1, 2, A])


def long_walk(**kw):
    from tolvane_analysis import distribution
    return distribution.walk_live(LONG_WALKED, False, **kw).still_playing


# A map at once, whose goals' searches are not: their first round solves the whole balance.
QUICK_MAP = chance_map(0.05, 1000, [100, 90], [1])

LONG = {
    "solve": lambda **kw: exact_chance(0.05, 1000, 100, 1000, max_states=10**12, **kw),
    "least loss limit": lambda progress, **kw: loss_limit_for(0.9, 0.05, 1000, 100, max_states=10**12, threads=2,
                                                              states_progress=progress, **kw),
    "a map's least loss limits": lambda progress, **kw: loss_limits_for(0.9, QUICK_MAP, max_states=10**12,
                                                                        threads=2, states_progress=progress, **kw),
    "live solve": lambda **kw: exact_live(0.05, 1000, 40, 300, [1, 2, 0, 1, 2, A], max_states=10**12, **kw),
    "map": lambda progress, **kw: long_map(states_progress=progress, max_states=10**12, **kw),
    "live map": lambda progress, **kw: long_live_map(states_progress=progress, max_states=10**12, **kw),
    "map of one column": lambda progress, **kw: chance_map(0.05, 1000, [100, 90], [1000], threads=8,
                                                           states_progress=progress, max_states=10**12, **kw),
    "walk": long_walk,
}

# How long the helper waits for the first report: only a call that never reports fails here.
REPORTS_WITHIN = 10.0


def ended_from_a_thread(call, end, expected):
    """Runs call() until a helper thread, once the call reports its first
    states, calls end(); the last (done, total) it reported."""
    started, reports = threading.Event(), []

    def helper():
        if started.wait(REPORTS_WITHIN):
            end()

    def progress(done, total):
        reports.append((done, total))
        started.set()

    thread = threading.Thread(target=helper, daemon=True)
    thread.start()
    try:
        with pytest.raises(expected):
            call(progress=progress)
    finally:
        started.set()
        thread.join()
    assert reports, "the call never reported its states"
    return reports[-1]


@pytest.mark.parametrize("call", list(LONG.values()), ids=list(LONG))
def test_cancel_from_another_thread_ends_a_long_call(call):
    flag = threading.Event()
    done, total = ended_from_a_thread(lambda progress: call(progress=progress, cancel=flag), flag.set, Cancelled)
    assert done < total  # ended while at work, not once done
    assert issubclass(Cancelled, Exception) and Cancelled.__module__ == "tolvane_analysis"
    # Nothing of the ended call is left behind: the next one solves.
    assert exact_chance(1, 100, 20, 100) == exact_chance(1, 100, 20, 100)
    with pytest.raises(Cancelled):
        exact_chance(1, 100, 20, 100, cancel=flag)  # a set flag refuses at once


@pytest.mark.parametrize("call", list(LONG.values()), ids=list(LONG))
def test_ctrl_c_ends_a_long_call(call):
    done, total = ended_from_a_thread(call, _thread.interrupt_main, KeyboardInterrupt)
    assert done < total  # ended while at work, not once done
    assert exact_chance(1, 100, 20, 100).chance == exact_chance(1, 100, 20, 100, cancel=threading.Event()).chance


def test_a_cancelled_walk_leaves_the_next_to_walk():
    # The flag is set as the walk first reports, and seen at the next poll: no clock.
    flag = threading.Event()
    with pytest.raises(Cancelled):
        long_walk(cancel=flag, progress=lambda walked, total: flag.set())
    seen = []
    assert long_walk(progress=lambda walked, total: seen.append((walked, total)))[-1] < 2.0 ** -70
    assert seen[-1][0] == seen[-1][1] and [w for w, _ in seen] == sorted(w for w, _ in seen)


def test_progress_hears_a_single_solve_as_it_goes():
    seen = []
    result = exact_chance(0.5, 1000, 40, 300, progress=lambda solved, total: seen.append((solved, total)))
    assert result.method == "grid" and seen
    totals = {total for _, total in seen}
    assert totals == {seen[-1][1]} and seen[-1][0] == seen[-1][1]
    assert [solved for solved, _ in seen] == sorted(solved for solved, _ in seen)
