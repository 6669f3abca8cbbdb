"""Speed of the offline analysis, measured side by side in one run.

For a few realistic sessions it times Tolvane_Percentage against
  * the same estimate written in plain Python (what the host runs without
    the module), and
  * the floor: as many calls of the wheel as the estimate made, back to back
    from C,
each with two wheels: random.randint(0, 36) on a seeded random.Random, and a
near-free one (the __next__ of an iterator over numbers drawn beforehand).
Both implementations see the same spins, so their estimates and spin counts
must agree; a disagreement ends the run with status 1. Timings are only
printed, never asserted.
"""

from __future__ import annotations

import argparse
import collections
import gc
import itertools
import pathlib
import random
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host_sim"))
sys.path.insert(0, str(ROOT / "tests" / "oracles"))

import Tolvane  # noqa: E402
import reference_model  # noqa: E402

Percentages = Tolvane.Percentages

# --- the estimate in plain Python: the rules' own model -------------------


def python_estimate(case):
    """The estimate in plain Python, from the one model of the rules, over
    the wheel bound in Percentages when it starts."""
    spin_wheel = Percentages.spin_wheel
    return reference_model.percentage(*case, lambda *a: reference_model.simulator(*a, spin_wheel))


# --- measurement -----------------------------------------------------------

# (base unit, balance, goal, loss limit): sessions of 15 to 35 spins on average.
CASES = [
    (0.1, 100, 10, 50),
    (0.2, 500.0, 20.0, 150.5),
    (1, 1000, 40, 300),
]
SEED = 20240611


def randint_wheel(seed):
    randint = random.Random(seed).randint

    def spin_wheel():
        return randint(0, 36)

    return spin_wheel


def drawn_spins(case, seed):
    """The numbers one estimate draws from the seeded randint wheel."""
    randint = random.Random(seed).randint
    drawn = []

    def spin_wheel():
        value = randint(0, 36)
        drawn.append(value)
        return value

    Percentages.spin_wheel = spin_wheel
    estimate = Tolvane.Tolvane_Percentage(*case, None, True)
    return estimate, drawn


def timed(fn):
    gc.disable()
    try:
        start = time.perf_counter_ns()
        value = fn()
        return time.perf_counter_ns() - start, value
    finally:
        gc.enable()


def module_run(case, wheel):
    Percentages.spin_wheel = wheel
    return timed(lambda: Tolvane.Tolvane_Percentage(*case, None, True))


def python_run(case, wheel):
    Percentages.spin_wheel = wheel
    return timed(lambda: python_estimate(case))


def floor_run(wheel, n):
    return timed(lambda: collections.deque(itertools.starmap(wheel, itertools.repeat((), n)), 0))


def measure(case, repeats, python_repeats):
    expected, drawn = drawn_spins(case, SEED)
    n = len(drawn)
    wheels = {
        "randint": lambda: randint_wheel(SEED),
        "near-free": lambda: iter(drawn).__next__,
    }
    best = collections.defaultdict(lambda: float("inf"))
    ok = True
    for rep in range(repeats):
        for wheel_name, make in wheels.items():
            runs = [("module", lambda: module_run(case, make())), ("floor", lambda: floor_run(make(), n))]
            if rep < python_repeats:
                runs.append(("python", lambda: python_run(case, make())))
            for what, run in runs:
                elapsed, value = run()
                best[wheel_name, what] = min(best[wheel_name, what], elapsed)
                if what != "floor" and value != expected:
                    print(f"  MISMATCH {what} with {wheel_name}: {value} != {expected}")
                    ok = False
    return expected, n, best, ok


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="one case, one pass: a smoke run")
    parser.add_argument("--repeats", type=int, default=5, help="timed passes per measurement")
    args = parser.parse_args(argv)
    cases = CASES[:1] if args.quick else CASES
    repeats = 1 if args.quick else args.repeats
    python_repeats = 1 if args.quick else 2
    saved = Percentages.__dict__.get("spin_wheel")
    all_ok = True
    try:
        for case in cases:
            estimate, n, best, ok = measure(case, repeats, python_repeats)
            all_ok &= ok
            bu, ib, goal, ml = case
            print(f"base unit {bu}, balance {ib}, goal {goal}, loss limit {ml}: "
                  f"estimate {estimate}%, {n} spins ({n / 10000:.1f} per session)")
            for wheel in ("near-free", "randint"):
                mod, flo, py = (best[wheel, w] / n for w in ("module", "floor", "python"))
                print(f"  {wheel:9} wheel: module {mod:7.1f} ns/spin, floor {flo:6.1f}, "
                      f"plain Python {py:7.1f}; module/floor {mod / flo:5.2f}, python/module {py / mod:5.1f}")
                if wheel == "near-free":
                    verdicts = [(f"python/module >= 30 ({py / mod:.1f})", py / mod >= 30),
                                (f"module - floor <= 60 ns ({mod - flo:.1f})", mod - flo <= 60)]
                else:
                    verdicts = [(f"module/floor <= 1.2 ({mod / flo:.2f})", mod / flo <= 1.2)]
                for text, met in verdicts:
                    print(f"    target {text}: {'met' if met else 'NOT met'}")
    finally:
        if saved is None:
            Percentages.__dict__.pop("spin_wheel", None)
        else:
            Percentages.spin_wheel = saved
    if not all_ok:
        print("the module and the plain-Python estimate disagree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
