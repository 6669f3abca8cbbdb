"""The exact solve beside the estimate, in one run, on the same sessions.

For each session it prints the time of tolvane_analysis.exact_chance and of
one Tolvane_Percentage call (10000 sessions) with two wheels: the stand-in
host's seeded Percentages.spin_wheel, and a near-free one (the __next__ of an
iterator over the same numbers, drawn beforehand); their ratios to the exact
solve; the states solved and the time per state; and the solve's memory: a
child process's peak resident set above its peak after import (0 where the
solve fits in what the import had already mapped), beside what the most
states it holds at once (one mark's, 32 bytes each) take. Then the time of a 10 x 10 map,
beside the same entries solved one by one, and a map with threads=1
beside the same on every core. The full run adds how the cost
grows with the balance over the base unit. Timings are only printed, never
asserted: figures are noisy on a busy machine, so run it twice. Then the
same for the live session's solve (exact_live) in both modes, with a table
limit and without. The full run adds the "Conservative" mode at base unit 0.1,
and the map a player moves over at base unit 0.1 and the least loss limit
for a target there, for both sessions, each as estimates of one session's
time, with "met" or "NOT met". Last, the final balance and rounds
distributions (the forward walk, with its band) beside the session's own
solve, and two sessions in a row per start balance solved, with the ratios:
the target is at most twice the solve. Then how soon cancel= and Ctrl-C end
long calls with two busy processes a core beside them: the target is 100 ms.
"""

from __future__ import annotations

import _thread
import argparse
import math
import pathlib
import statistics
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host_sim"))
sys.path.insert(0, str(ROOT / "tests" / "oracles"))

import Percentages  # noqa: E402
import Tolvane  # noqa: E402
import gil_gaps  # noqa: E402  (the tests' busy processes)
import tolvane_analysis  # noqa: E402

SESSIONS = [(1, 1000, 40, 300), (0.1, 1000, 40, 300), (0.01, 100, 4, 40), (0.05, 1000, 40, 300)]
QUICK = SESSIONS[:2]
# The exact solve should take at most a tenth of one estimate on the stand-in's wheel here.
TARGETS = {(0.1, 1000, 40, 300), (0.01, 100, 4, 40)}
MAP = (1, 1000, range(10, 101, 10), range(50, 501, 50))
# Base unit 1, goal 4% and loss limit 30% of the balance: balance / base unit grows.
SCALE = [(1, b, b // 25, b * 3 // 10) for b in (100, 250, 500, 1000, 2000, 4000)]
SEED = 20240611

PEAK = """
import resource, sys, tolvane_analysis
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
tolvane_analysis.exact_chance(*{args!r})
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def peak_kib(args) -> str:
    try:
        import resource  # noqa: F401  (POSIX only)
    except ImportError:
        return "n/a"
    # From this folder: the source tree's package folder holds no built module.
    done = subprocess.run([sys.executable, "-c", PEAK.format(args=args)], capture_output=True, text=True,
                          check=True, cwd=pathlib.Path(__file__).parent)
    return f"+{int(done.stdout)} KiB"


def best_time(fn, repeat):
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def estimate_times(session):
    """One estimate on the stand-in's seeded wheel, then one on a near-free
    wheel replaying the numbers it drew."""
    wheel = Percentages.spin_wheel
    Percentages.seed(SEED)
    drawn = []

    def recording():
        value = wheel()
        drawn.append(value)
        return value

    Percentages.spin_wheel = recording
    try:
        Tolvane.Tolvane_Percentage(*session, None, True)
        Percentages.seed(SEED)
        Percentages.spin_wheel = wheel
        stand_in, _ = best_time(lambda: Tolvane.Tolvane_Percentage(*session, None, True), 1)
        Percentages.spin_wheel = iter(drawn).__next__
        free, _ = best_time(lambda: Tolvane.Tolvane_Percentage(*session, None, True), 1)
    finally:
        Percentages.spin_wheel = wheel
    return stand_in, free


def sessions_table(sessions, repeat):
    print(f"{'session (base unit, balance, goal, loss limit)':<34} {'exact':>9} {'estimate':>9} {'ratio':>6} "
          f"{'free wheel':>10} {'ratio':>6} {'states':>10} {'ns/state':>8} {'peak RSS':>11} {'one mark':>9} "
          f"{'chance':>10}")
    missed = []
    for session in sessions:
        exact_time, exact = best_time(lambda: tolvane_analysis.exact_chance(*session), repeat)
        stand_in, free = estimate_times(session)
        held = tolvane_analysis._exact.solve(*session, tolvane_analysis.DEFAULT_MAX_STATES, "best", None, None, None)[5]
        if session in TARGETS and exact_time > stand_in / 10:
            missed.append(session)
        print(f"{str(session):<34} {1000 * exact_time:7.1f}ms {1000 * stand_in:7.0f}ms {stand_in / exact_time:5.1f}x "
              f"{1000 * free:8.0f}ms {free / exact_time:5.1f}x {exact.states:>10} "
              f"{1e9 * exact_time / max(exact.states, 1):8.1f} {peak_kib(session):>11} {held * 32 // 1024:>5} KiB "
              f"{exact.chance:10.8f}")
    shown = [s for s in sessions if s in TARGETS]
    if shown:
        print(f"target: the exact solve within a tenth of one estimate on the stand-in's wheel for "
              f"{', '.join(map(str, shown))}: {'met' if not missed else 'NOT met for ' + ', '.join(map(str, missed))}")


def map_times(shape, repeat):
    unit, balance, goals, losses = shape
    map_time, result = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, losses), repeat)
    one_by_one, _ = best_time(lambda: [tolvane_analysis.exact_chance(unit, balance, g, m)
                                       for g in goals for m in losses], 1)
    entries = len(goals) * len(losses)
    print(f"map of {len(goals)} goals x {len(losses)} loss limits at base unit {unit}, balance {balance}: "
          f"{1000 * map_time:.1f} ms ({result.solved} of {entries} entries solved, the rest given by their "
          f"column's solve); the same entries one by one: {1000 * one_by_one:.1f} ms ({one_by_one / map_time:.1f}x)")


# The map of a host's scale: base unit 0.1, goals 10 to 100, loss limits 100 to 1000.
THREADS_MAP = (0.1, 1000, range(10, 101, 10), range(100, 1001, 100))


def threads_ratio(shape, repeat):
    """The map on the calling thread's one worker beside the map on every core."""
    unit, balance, goals, losses = shape
    cores = tolvane_analysis.default_threads()
    one, alone = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, losses, threads=1), repeat)
    every, spread = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, losses), repeat)
    assert alone == spread, "the map differs with the count of threads"
    # The widest column alone: its marks' passes are spread over the workers as the map's are.
    widest_one, _ = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, [max(losses)], threads=1),
                              repeat)
    widest_every, _ = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, [max(losses)]), repeat)
    target = 0.6 * cores
    print(f"map of {len(goals)} x {len(losses)} at base unit {unit}, balance {balance}: threads=1 "
          f"{1000 * one:.0f} ms, {cores} threads {1000 * every:.0f} ms: {one / every:.1f}x; target at least "
          f"{target:.1f}x (0.6 x {cores} cores, on an idle machine): {'met' if one / every >= target else 'NOT met'}; "
          f"its widest column alone: threads=1 {1000 * widest_one:.0f} ms, {cores} threads "
          f"{1000 * widest_every:.0f} ms ({widest_one / widest_every:.1f}x)")


def tenths(amount: int) -> list[int]:
    """A tenth to ten tenths of a whole amount, each rounded up to a whole unit:
    never 0, so a small balance's map is still a map of sessions."""
    return [-(-amount * k // 10) for k in range(1, 11)]


def scale_table(repeat):
    print("how the cost grows with the balance over the base unit (base unit 1, goal 4%, loss limit 30%):")
    print(f"{'balance / base unit':>20} {'states':>11} {'exact':>10} {'ns/state':>8} {'held':>7} {'map 10x10':>10}")
    for unit, balance, goal, max_loss in SCALE:
        solve_time, exact = best_time(lambda: tolvane_analysis.exact_chance(unit, balance, goal, max_loss), repeat)
        held = tolvane_analysis._exact.solve(unit, balance, goal, max_loss, tolvane_analysis.DEFAULT_MAX_STATES,
                                                "best", None, None, None)[5]
        goals, losses = tenths(goal), tenths(max_loss)
        map_time, _ = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, losses), 1)
        print(f"{balance // unit:>20} {exact.states:>11} {1000 * solve_time:8.1f}ms "
              f"{1e9 * solve_time / max(exact.states, 1):8.1f} {held:>7} {1000 * map_time:8.1f}ms")


# The map a player moves over: base unit 0.1, balance 1000, goals 10 to 100,
# loss limits 100 to 1000; each beside one estimate of (0.1, 1000, 40, 300).
GOAL_MAP = (0.1, 1000, list(range(10, 101, 10)), list(range(100, 1001, 100)))
GOAL_MAP_ESTIMATE = (0.1, 1000, 40, 300)
GOAL_MAP_LIVE = tolvane_analysis.LiveSettings([1, 2, 0, 2, 3, "Conservative"], 100)


def within(label: str, took: float, estimate: float, estimates: int) -> None:
    print(f"{label:<58} {took:8.2f}s {took / estimate:6.2f} estimates "
          f"(target at most {estimates}: {'met' if took <= estimates * estimate else 'NOT met'})")


def goal_map_bench(live_too: bool) -> None:
    """The map and the least loss limit, the way the command line's `map`
    runs them (the map, then loss_limits_for over its goals for --target),
    and loss_limit_for alone, on every core and on one."""
    unit, balance, goals, losses = GOAL_MAP
    Percentages.seed(1)
    estimate, _ = best_time(lambda: Tolvane.Tolvane_Percentage(*GOAL_MAP_ESTIMATE, None, True), 1)
    print(f"\n10 x 10 map at base unit {unit}, balance {balance} (goals {goals[0]} to {goals[-1]}, loss limits "
          f"{losses[0]} to {losses[-1]}); one estimate of {GOAL_MAP_ESTIMATE}: {estimate:.2f}s")
    sessions = [("simulator", None), ("live, Conservative, table limit 100", GOAL_MAP_LIVE)]
    if not live_too:
        print("(the live rows: with --live-conservative; each of their entries and probes is a "
              "\"Conservative\" solve of its own, minutes each at this base unit)")
        sessions = sessions[:1]
    for name, live in sessions:
        took, result = best_time(lambda: tolvane_analysis.chance_map(unit, balance, goals, losses, live=live), 1)
        within(f"map, {name} ({result.solved} solves)", took, estimate, 1)
        search, found = best_time(lambda: tolvane_analysis.loss_limits_for(0.8, result), 1)
        limit = "none" if found[-1] is None else found[-1].max_loss
        within(f"map --target 0.8, {name} (at goal {goals[-1]}: {limit})", took + search, estimate, 2)
    for threads in (None, 1):
        took, found = best_time(lambda: tolvane_analysis.loss_limit_for(0.8, unit, balance, 100, threads=threads), 1)
        within(f"loss_limit_for(0.8, {unit}, {balance}, 100) = {found.max_loss}"
               f"{'' if threads is None else ', threads=1'}", took, estimate, 1)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two sessions and the map only")
    parser.add_argument("--live-conservative", action="store_true",
                        help="also the live \"Conservative\" map at base unit 0.1 (hours today)")
    args = parser.parse_args(argv)
    repeat = 1 if args.quick else 3
    sessions_table(QUICK if args.quick else SESSIONS, repeat)
    map_times(MAP, repeat)
    threads_ratio(MAP if args.quick else THREADS_MAP, 1)
    if not args.quick:
        scale_table(repeat)
    live_bench(args.quick)
    if not args.quick:  # minutes
        conservative_bench()
        goal_map_bench(args.live_conservative)
    distribution_bench(args.quick)
    latency_bench(args.quick)
    return 0


# The live session: the two modes, with the table limit of 100 units a dozen and without one.
LIVE_SESSIONS = [
    ((1, 1000, 40, 300), [1, 2, 0, 1, 2, mode], limit)
    for mode in ("Agressive", "Conservative") for limit in (None, 100)
] + [((0.1, 1000, 40, 300), [1, 2, 0, 1, 2, "Agressive"], None)]


def live_bench(quick: bool) -> None:
    """exact_live's time beside one estimate of the same money arguments."""
    sessions = LIVE_SESSIONS[:2] if quick else LIVE_SESSIONS
    print(f"\n{'live session (base unit, balance, goal, loss limit), mode, table limit':<62} {'exact':>9} "
          f"{'estimate':>9} {'ratio':>6} {'states':>8} {'Won':>8}")
    slower = []
    for money, settings, limit in sessions:
        solve = lambda: tolvane_analysis.exact_live(*money, settings, limit, max_states=20_000_000)  # noqa: E731
        exact_time, exact = best_time(solve, 1 if quick or money[0] < 1 else 3)
        Percentages.seed(1)
        estimate_time, _ = best_time(lambda: Tolvane.Tolvane_Percentage(*money, None, True), 1)
        if exact_time >= estimate_time:
            slower.append((money, settings[5], limit))
        label = f"{money}, {settings[5]}, {'none' if limit is None else limit}"
        print(f"{label:<62} {1000 * exact_time:7.1f}ms {1000 * estimate_time:7.1f}ms "
              f"{estimate_time / exact_time:5.1f}x {exact.states:>8} {exact.won:8.6f}")
    print(f"target: the live solve faster than one estimate on each: "
          f"{'met' if not slower else 'NOT met for ' + '; '.join(map(str, slower))}")


# Sessions of both kinds whose distributions are timed beside their solve.
DISTRIBUTION_SESSIONS = [
    ((1, 100, 10, 50), None, None),
    ((1, 1000, 40, 300), None, None),
    ((1, 1000, 40, 300), [1, 2, 0, 1, 2, "Agressive"], None),
    ((1, 1000, 40, 300), [1, 2, 0, 1, 2, "Conservative"], 100),
    ((0.1, 1000, 40, 300), None, None),
    ((0.1, 1000, 40, 300), [1, 2, 0, 1, 2, "Agressive"], None),
]
# A series reaching more starts than this is timed up to its refusal past
# them (thousands of starts of the largest sessions take minutes): its time
# over the starts it found the final balances of.
SERIES_TIMED_STARTS = 60


def distribution_bench(quick: bool) -> None:
    """The final balances, the rounds with the band, and a 2-session series
    per start, each as its time over the session's own solve (best of
    several, each on a fresh result)."""
    print(f"\n{'distributions (base unit, balance, goal, loss limit), live settings, table':<66} {'solve':>9} "
          f"{'balances':>9} {'rounds':>9} {'per start':>9}  ratios over the solve")
    over: dict[str, list[str]] = {"final balances": [], "rounds and band": [], "series per start": []}
    for money, settings, limit in DISTRIBUTION_SESSIONS[:2] if quick else DISTRIBUTION_SESSIONS:
        def solve():
            if settings is None:
                return tolvane_analysis.exact_chance(*money, max_states=20_000_000)
            return tolvane_analysis.exact_live(*money, settings, limit, max_states=20_000_000)

        def after_solve(part, repeat):
            best, value = math.inf, None
            for _ in range(repeat):
                result = solve()
                start = time.perf_counter()
                value = part(result)
                best = min(best, time.perf_counter() - start)
            return best, value

        repeat = 1 if quick or money[0] < 1 else 3
        solve_time, _ = best_time(solve, repeat)
        balances_time, _ = after_solve(lambda r: r.final_balances, repeat)
        try:
            rounds_time, _ = after_solve(lambda r: r.distribution(band=True).still_playing, 1)
        except ValueError as refused:
            rounds_time, refusal = math.inf, str(refused)
        live = None if settings is None else tolvane_analysis.LiveSettings(settings, limit)
        def series():
            try:
                return tolvane_analysis.exact_series(*money, 2, live=live, max_starts=SERIES_TIMED_STARTS).starts
            except ValueError as refused:
                assert "distinct start balances" in str(refused), refused
                return SERIES_TIMED_STARTS

        series_time, starts = best_time(series, repeat)
        per_start = series_time / starts
        label = f"{money}, {settings}, {limit}"
        ratios = {"final balances": balances_time / solve_time, "rounds and band": rounds_time / solve_time,
                  "series per start": per_start / solve_time}
        for name, ratio in ratios.items():
            if ratio > 2:
                over[name].append(label)
        shown = [f"{r:.1f}x" if math.isfinite(r) else "refused" for r in ratios.values()]
        rounds_shown = f"{1000 * rounds_time:7.1f}ms" if math.isfinite(rounds_time) else f"{'refused':>9}"
        print(f"{label:<66} {1000 * solve_time:7.1f}ms {1000 * balances_time:7.1f}ms {rounds_shown} "
              f"{1000 * per_start:7.1f}ms  {' / '.join(shown)} ({starts} starts)")
        if not math.isfinite(rounds_time):
            print(f"  rounds refused: {refusal}")
    for name, sessions in over.items():
        print(f"target: {name} at most twice the solve: "
              f"{'met' if not sessions else 'NOT met for ' + '; '.join(sessions)}")


# The "Conservative" mode at the smallest base unit of the stand-in host's
# candidates: tens of seconds, so the full run alone.
CONSERVATIVE = ((0.1, 1000, 40, 300), [1, 2, 0, 2, 3, "Conservative"])


def conservative_bench() -> None:
    """exact_live in the "Conservative" mode against one estimate of the same
    money arguments, measured in the same run; the target is the estimate's time."""
    money, settings = CONSERVATIVE
    exact_time, exact = best_time(lambda: tolvane_analysis.exact_live(*money, settings, max_states=30_000_000), 1)
    Percentages.seed(1)
    estimate_time, _ = best_time(lambda: Tolvane.Tolvane_Percentage(*money, None, True), 1)
    print(f"\n{money}, {settings[5]}: exact_live {exact_time:.2f} s ({exact.states} states), one estimate "
          f"{estimate_time:.2f} s: {exact_time / estimate_time:.1f} estimates")
    print(f"target: at most one estimate: {'met' if exact_time <= estimate_time else 'NOT met'}")


# Calls of billions of states, far longer than any turn: each is ended.
LONG_CALLS = {
    "exact_chance(0.05, 1000, 100, 1000)": lambda **kw: tolvane_analysis.exact_chance(
        0.05, 1000, 100, 1000, max_states=10**12, **kw),
    "exact_live(0.05, 1000, 40, 300), Agressive": lambda **kw: tolvane_analysis.exact_live(
        0.05, 1000, 40, 300, [1, 2, 0, 1, 2, "Agressive"], max_states=10**12, **kw),
    "exact_live(0.1, 1000, 40, 300), Conservative": lambda **kw: tolvane_analysis.exact_live(
        0.1, 1000, 40, 300, [1, 2, 0, 2, 3, "Conservative"], max_states=10**12, **kw),
    "chance_map at 0.05, 10 x 10, every core": lambda progress, **kw: tolvane_analysis.chance_map(
        0.05, 1000, range(10, 101, 10), range(100, 1001, 100), max_states=10**12, states_progress=progress, **kw),
    "chance_map, live, 2 x 2, every core": lambda progress, **kw: tolvane_analysis.chance_map(
        0.05, 1000, [40, 30], [300, 290], live=tolvane_analysis.LiveSettings([1, 2, 0, 1, 2, "Agressive"]),
        max_states=10**12, states_progress=progress, **kw),
    "loss_limit_for(0.8, 0.05, 1000, 100), every core": lambda progress, **kw: tolvane_analysis.loss_limit_for(
        0.8, 0.05, 1000, 100, max_states=10**12, states_progress=progress, **kw),
}
LATENCY_TARGET = 0.100


def ended_after(call, end, delay: float) -> float:
    """Seconds from end(), called from another thread `delay` after the
    call's first progress, to the call's Cancelled or KeyboardInterrupt."""
    started, at = threading.Event(), []

    def helper():
        started.wait()
        time.sleep(delay)
        at.append(time.perf_counter())
        end()

    thread = threading.Thread(target=helper, daemon=True)
    thread.start()
    try:
        call(lambda solved, total: started.set())
    except (tolvane_analysis.Cancelled, KeyboardInterrupt):
        ended = time.perf_counter()
    else:
        raise RuntimeError("a long call ended by itself")
    thread.join()
    return ended - at[0]


def latency_bench(quick: bool) -> None:
    """Each long call ended, at several points of its work, by cancel= set
    from another thread and by Ctrl-C (interrupt_main(), as a console's
    Ctrl-C trips it), two busy processes a core beside it: the most and the
    median time from the flag or the interrupt to the call's exception."""
    calls = list(LONG_CALLS.items())[:2] if quick else list(LONG_CALLS.items())
    turns = 3 if quick else 8
    busy = 2 * tolvane_analysis.default_threads()
    worst = 0.0
    with gil_gaps.busy_processes(busy, seconds=3600):
        # What any thread's wake meets here: the call's waiting thread wakes as often.
        overslept = []
        for _ in range(200 if quick else 600):
            start = time.perf_counter()
            time.sleep(0.005)
            overslept.append(time.perf_counter() - start - 0.005)
        print(f"\nCtrl-C and cancel= to the call's end, {busy} busy processes beside it, {turns} turns each (a 5 ms "
              f"time.sleep there oversleeps {1000 * statistics.median(overslept):.1f} ms at the median, "
              f"{1000 * max(overslept):.1f} ms at most):")
        print(f"{'long call':<50} {'cancel= most':>13} {'median':>8} {'Ctrl-C most':>13} {'median':>8}")
        for name, call in calls:
            shown = []
            for cancelled in (True, False):
                took = []
                for turn in range(turns):
                    flag = threading.Event()
                    took.append(ended_after(lambda progress: call(progress=progress, cancel=flag),
                                            flag.set if cancelled else _thread.interrupt_main, 0.05 + 0.11 * turn))
                worst = max(worst, *took)
                shown.append(f"{1000 * max(took):11.1f}ms {1000 * statistics.median(took):6.1f}ms")
            print(f"{name:<50} {shown[0]} {shown[1]}")
    print(f"target: every call ended within {1000 * LATENCY_TARGET:.0f} ms: "
          f"{'met' if worst <= LATENCY_TARGET else 'NOT met'} (at most {1000 * worst:.1f} ms)")


if __name__ == "__main__":
    sys.exit(main())
