"""How long another Python thread waits for the GIL beside a long loop: a
ticker thread that wakes every millisecond records the longest gap between
its wakes while the main thread runs a loop that only an interrupt ends, the
module's or the same work in plain Python. The ticker ends the loop itself
with _thread.interrupt_main(), as the host's timers do.

    python gil_gaps.py [--busy N] [--rounds R] [--seconds S]

prints the longest gap of each turn of each loop, the module's beside plain
Python's, with N busy processes of its own on the cores (default: none).
"""

import _thread
import contextlib
import dataclasses
import itertools
import os
import pathlib
import random
import signal
import statistics
import subprocess
import sys
import threading
import time
import types

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [p for p in (str(HERE), str(HERE.parent.parent / "host_sim")) if p not in sys.path]

import Tolvane  # noqa: E402
import exact_enumeration  # noqa: E402
import interrupts  # noqa: E402
import live_reference  # noqa: E402
import reference_model  # noqa: E402
import tolvane_analysis  # noqa: E402
from virtual_clock import VirtualClock  # noqa: E402

# A loop that has not ended this long after the ticker's interrupt, or that
# the ticker never gets to interrupt, is ended by a signal of the system's.
STUCK_AFTER = 30.0


class Stopped(Exception):
    pass


def _stop(signum, frame):
    raise Stopped


@dataclasses.dataclass
class Gaps:
    longest: float  # seconds between two wakes of the ticker, at most
    wakes: int
    ran: float  # seconds the loop ran, to its end
    interrupted_in: float  # seconds from interrupt_main() to the loop's end; inf if it never came

    def __str__(self):
        return (f"longest gap {self.longest * 1000:6.1f} ms, {self.wakes:4d} wakes in {self.ran * 1000:5.0f} ms, "
                f"interrupted in {self.interrupted_in * 1000:5.1f} ms")


class Ticker(threading.Thread):
    def __init__(self, interrupt_after):
        super().__init__(daemon=True)
        self.interrupt_after = interrupt_after
        self.done = threading.Event()
        self.longest = 0.0
        self.wakes = 0
        self.interrupted_at = None

    def run(self):
        start = last = time.perf_counter()
        while not self.done.is_set():
            time.sleep(0.001)
            now = time.perf_counter()
            self.longest = max(self.longest, now - last)
            last = now
            self.wakes += 1
            if self.interrupted_at is None and now - start >= self.interrupt_after:
                self.interrupted_at = time.perf_counter()
                _thread.interrupt_main()


def measure(loop, seconds):
    """Runs `loop()`, which never ends by itself, beside a ticker that
    interrupts it after `seconds`."""
    while True:
        gaps = _turn(loop, seconds)
        if gaps is not None:
            return gaps


def _turn(loop, seconds):
    # None where the interrupt came before the loop began: on busy cores the
    # main thread can wait that long to return from starting the ticker, and
    # such a turn measured nothing of the loop.
    previous = signal.signal(signal.SIGINT, _stop)
    ticker = Ticker(seconds)
    try:
        # On Windows this guard's signal is SIGINT too: the same handler.
        with interrupts.after(seconds + STUCK_AFTER, _stop):
            start = time.perf_counter()
            began = False
            try:
                ticker.start()
                began = True
                loop()
            except Stopped:
                if not began:
                    return None
            else:
                raise AssertionError(f"{loop.__name__} ended by itself")
            end = time.perf_counter()
    finally:
        ticker.done.set()
        ticker.join()
        signal.signal(signal.SIGINT, previous)
    at = ticker.interrupted_at
    return Gaps(ticker.longest, ticker.wakes, end - start, end - at if at is not None else float("inf"))


# ---- the loops: the module's, and the same work in plain Python --------------------

# A wheel in C: no Python code runs inside the module's estimates.
def c_wheel():
    return itertools.cycle(random.Random(1).choices(range(37), k=9973)).__next__


ESTIMATE = (1, 1000, 100, 500)


def estimates_module():
    while True:
        Tolvane.Tolvane_Percentage(*ESTIMATE, None, True)


def estimates_plain():
    wheel = c_wheel()

    def session(*args):
        return reference_model.simulator(*args, wheel)

    while True:
        reference_model.percentage(*ESTIMATE, session)


# With a replaced gain the walk goes step by step: 10**32 steps.
WALK = (0.01, 10**30)
GAIN = types.SimpleNamespace(min_profit_net_on_step=abs)


def walk_module():
    Tolvane.conservative_step(*WALK)


def walk_plain():
    reference_model.conservative_step(*WALK, GAIN)


# Live play with its settings asked of the saved form, whose file stays empty.
LIVE = ("c", "t", "EUR", 1, 100, 20, 50, 0, "to", "v", False)


def polling_module():
    Tolvane.Tolvane_Strategy(*LIVE)


def polling_plain():
    live_reference.Tolvane_Strategy(*LIVE)


# Billions of states: the solve runs for many seconds, far past a turn.
SESSION = (0.05, 1000, 100, 1000)


def exact_module():
    tolvane_analysis.exact_chance(*SESSION, max_states=10**12)


def exact_plain():
    exact_enumeration.chain_values(*SESSION)


# The live session's solve, on the grid in both modes and by the search over
# its states (a pair naming one dozen twice): seconds of work or more. The
# "Conservative" mode's parts grow fast as the base unit shrinks. Beside
# plain Python's exact solve: the live model's solve allocates so much that
# the interrupt can land in a gc callback and be lost, as plain Python loses it.
def live_exact(base_unit, settings):
    def module():
        tolvane_analysis.exact_live(base_unit, 1000, 40, 300, settings, max_states=10**12)

    return module, exact_plain


# A map on every core: its workers' solves beside the calling thread's wait.
def map_module():
    tolvane_analysis.chance_map(0.05, 1000, [100, 90, 80], [1000, 990, 980], max_states=10**12)


# What the exact calls' waits are measured against: the calling thread asleep.
def sleeping():
    while True:
        time.sleep(1.0)


# The calls that solve on workers while the calling thread waits, GIL released.
RELEASED = ("exact solve", "live exact solve, grid", "live exact solve, grid, Conservative",
            "live exact solve, search", "exact map, every core")

LOOPS = {
    "C-wheel estimates": (estimates_module, estimates_plain),
    "conservative_step walk": (walk_module, walk_plain),
    "empty settings file polled": (polling_module, polling_plain),
    "exact solve": (exact_module, exact_plain),
    "live exact solve, grid": live_exact(0.05, [1, 2, 0, 1, 2, "Agressive"]),
    "live exact solve, grid, Conservative": live_exact(0.25, [1, 2, 0, 1, 2, "Conservative"]),
    "live exact solve, search": live_exact(0.05, [1, 2, 3, 1, 1, "Conservative"]),
    "exact map, every core": (map_module, exact_plain),
}


@contextlib.contextmanager
def installed(setattr, appdata):
    """What the loops need, put in place with `setattr(obj, name, value)`
    (a test's monkeypatch.setattr, or one that is undone here); APPDATA is
    the caller's to set to `appdata`."""
    setattr(Tolvane, "Percentages", types.SimpleNamespace(spin_wheel=c_wheel()))
    setattr(Tolvane, "min_profit_net_on_step", GAIN.min_profit_net_on_step)
    for module in (Tolvane, live_reference):
        setattr(module, "time", VirtualClock())
    settings = pathlib.Path(appdata) / "Pellora_Roulette" / "form_data.txt"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("")
    yield


@contextlib.contextmanager
def busy_processes(count, seconds=120):
    """`count` processes that keep a core busy each, for at most `seconds`,
    all running once this is entered and ended when it is left."""
    spin = ("import sys, time\nend = time.monotonic() + float(sys.argv[1])\nprint('ready', flush=True)\n"
            "while time.monotonic() < end:\n    pass\n")
    procs = []
    try:
        for _ in range(count):
            procs.append(subprocess.Popen([sys.executable, "-c", spin, str(seconds)], stdout=subprocess.PIPE,
                                          stdin=subprocess.DEVNULL, text=True))
        for p in procs:
            if p.stdout.readline().strip() != "ready":
                raise RuntimeError("a busy process did not start")
        yield procs
    finally:
        for p in procs:
            p.kill()
        for p in procs:
            p.wait()
            p.stdout.close()


def loaded_count():
    """Two busy processes a core, at most 8."""
    return min(2 * (os.cpu_count() or 1), 8)


def compare(module, plain, rounds, seconds):
    """Each loop `rounds` times for `seconds`, the two taking turns (ABBA),
    so that both meet the same load: ([module's Gaps], [plain Python's])."""
    got = {module: [], plain: []}
    for i in range(rounds):
        for loop in ((module, plain) if i % 2 == 0 else (plain, module)):
            got[loop].append(measure(loop, seconds))
    return got[module], got[plain]


def median_longest(gaps):
    return statistics.median(g.longest for g in gaps)


def main(argv):
    import argparse
    import tempfile

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--busy", type=int, default=0, help="busy processes of its own (default 0)")
    parser.add_argument("--rounds", type=int, default=5, help="turns of each loop (default 5)")
    parser.add_argument("--seconds", type=float, default=0.1, help="how long each turn runs (default 0.1)")
    args = parser.parse_args(argv)
    undo = []

    def set_for_now(obj, name, value):
        undo.append((obj, name, getattr(obj, name)))
        setattr(obj, name, value)

    def ms(values):
        return " ".join(f"{v * 1000:5.1f}" for v in values)

    with tempfile.TemporaryDirectory() as appdata, installed(set_for_now, appdata), \
            busy_processes(args.busy):
        os.environ["APPDATA"] = appdata
        try:
            for name, (module, plain) in LOOPS.items():
                print(f"{name}: each turn's longest gap (ms); their median; interrupt_main() to the end")
                for who, gaps in zip(("module", "plain Python"), compare(module, plain, args.rounds, args.seconds)):
                    print(f"  {who:12s} {ms(g.longest for g in gaps)}  median {median_longest(gaps) * 1000:5.1f}"
                          f"  interrupted in at most {max(g.interrupted_in for g in gaps) * 1000:5.1f}", flush=True)
        finally:
            for obj, attr, value in reversed(undo):
                setattr(obj, attr, value)


if __name__ == "__main__":
    main(sys.argv[1:])
