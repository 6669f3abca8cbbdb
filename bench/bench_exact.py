"""The exact solve beside the estimate, in one run, on the same sessions.

For each session it prints the time of tolvane_analysis.exact_chance and of
one Tolvane_Percentage call (10000 sessions on the stand-in wheel), the
states solved, the solve's peak memory (a child process's peak resident set
above its peak after import; the solve holds one mark's states at a time,
and how many that is at most is shown beside it), and how many simulated sessions an estimate
would need for the exact figure's precision. The demo's own sessions (balance
100, goal 4, loss limit 40, the stand-in's base units for its casino) must
solve faster than one estimate; the run says whether they do and never fails
on a timing. Then the same for the live session's solve (exact_live) in both
modes, with a table limit and without.
"""

from __future__ import annotations

import argparse
import math
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host_sim"))

import Ostrel  # noqa: E402
import Percentages  # noqa: E402
import Tolvane  # noqa: E402
import tolvane_analysis  # noqa: E402

Z_95 = 1.959963984540054
# The tests hold the exact chance to 1e-12 of every spin sequence's sum.
EXACT_PRECISION = 1e-12
DEMO = (100, 4, 40)
EXAMPLE = (1, 1000, 40, 300)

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


def sessions_needed(p: float, half_width: float) -> float:
    """Simulated sessions for a 95% interval of +-half_width around p."""
    return p * (1 - p) * (Z_95 / half_width) ** 2


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two demo sessions and the example only")
    args = parser.parse_args(argv)

    units = Ostrel.get_base_units("Demo Casino", "Roulette 1", "EUR")
    demo = [(u, *DEMO) for u in units if tolvane_analysis.unsuitable_because(u, *DEMO) == ""]
    sessions = (demo[:2] if args.quick else demo) + [EXAMPLE]
    repeat = 1 if args.quick else 3

    print(f"{'session (base unit, balance, goal, loss limit)':<40} {'exact':>9} {'estimate':>9} {'ratio':>6} "
          f"{'states':>8} {'peak RSS':>9} {'held':>6} {'chance':>10}  sessions for +-1e-12 / +-0.01 pp")
    slower = []
    for session in sessions:
        exact_time, exact = best_time(lambda: tolvane_analysis.exact_chance(*session), repeat)
        Percentages.seed(1)
        estimate_time, _ = best_time(lambda: Tolvane.Tolvane_Percentage(*session, None, True), 1)
        ratio = estimate_time / exact_time
        held = tolvane_analysis._exact.solve(*session, tolvane_analysis.DEFAULT_MAX_STATES)[5]
        if session in demo and exact_time >= estimate_time:
            slower.append(session)
        print(f"{str(session):<40} {1000 * exact_time:7.1f}ms {1000 * estimate_time:7.1f}ms {ratio:5.1f}x "
              f"{exact.states:>8} {peak_kib(session):>9} {held:>6} {exact.chance:10.8f}  "
              f"{sessions_needed(exact.chance, EXACT_PRECISION):.1e} / "
              f"{sessions_needed(exact.chance, 1e-4):.1e}")
    print(f"target: the exact solve faster than one estimate on the demo's sessions: "
          f"{'met' if not slower else 'NOT met for ' + ', '.join(map(str, slower))}")
    live_bench(args.quick)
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
          f"{'estimate':>9} {'ratio':>6} {'states':>8} {'cycle':>6} {'Won':>8}")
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
              f"{estimate_time / exact_time:5.1f}x {exact.states:>8} {exact.largest_part:>6} {exact.won:8.6f}")
    print(f"target: the live solve faster than one estimate on each: "
          f"{'met' if not slower else 'NOT met for ' + '; '.join(map(str, slower))}")


if __name__ == "__main__":
    sys.exit(main())
