"""The host's other Python threads beside the module's long loops, with the
cores kept busy: they get the GIL as often as beside the same work in plain
Python, and an interrupt_main() from one of them ends the loop (see
gil_gaps.py for the loops and the measure)."""

import os

import pytest

import gil_gaps

# The sanitizers slow the module's C++ several times over and not the
# interpreter, so a timing comparison there says nothing of the shipped build;
# the interrupt tests of test_robustness.py still run there.
pytestmark = pytest.mark.skipif(os.environ.get("TOLVANE_SANITIZED") == "1",
                                reason="gaps are compared on unsanitized builds only")

# Five turns of a tenth of a second each, the module's and plain Python's
# taking turns; a turn's longest gap is compared by the median of the five,
# which one stall of the machine's cannot move.
ROUNDS, SECONDS = 5, 0.1
# Where plain Python's gaps are short, the module's may still take this long.
FLOOR = 0.020
# On cores shared with other work the medians still stray now and then: a
# comparison that fails is taken again. A loop that hands the GIL over too
# seldom fails every time: with a release every two switch intervals, the
# estimates' gaps were 5 to 10 times plain Python's.
ATTEMPTS = 3


@pytest.fixture(scope="module")
def busy_cores():
    with gil_gaps.busy_processes(gil_gaps.loaded_count()):
        yield


@pytest.mark.parametrize("module, plain", list(gil_gaps.LOOPS.values()), ids=list(gil_gaps.LOOPS))
def test_other_threads_run_beside_a_long_loop_as_beside_python(busy_cores, module, plain, tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    interrupts = []
    with gil_gaps.installed(monkeypatch.setattr, tmp_path):
        for _ in range(ATTEMPTS):
            got, python = gil_gaps.compare(module, plain, ROUNDS, SECONDS)
            interrupts += [g.interrupted_in for g in got]
            ours, theirs = gil_gaps.median_longest(got), gil_gaps.median_longest(python)
            if ours <= max(1.5 * theirs, FLOOR):
                break
    report = "\n".join([f"module:       {g}" for g in got] + [f"plain Python: {g}" for g in python])
    assert ours <= max(1.5 * theirs, FLOOR), report
    # The ticker's interrupt_main() ended every loop, and soon.
    assert max(interrupts) < 1.0, report


# Beside an exact call, which waits with the GIL released while its workers
# solve, the ticker runs as beside time.sleep: the longest gaps alike, within
# a few milliseconds, on busy cores too.
WITHIN = 0.005


@pytest.mark.parametrize("name", gil_gaps.RELEASED)
def test_other_threads_run_beside_an_exact_call_as_beside_sleep(busy_cores, name, tmp_path, monkeypatch):
    module, _ = gil_gaps.LOOPS[name]
    monkeypatch.setenv("APPDATA", str(tmp_path))
    with gil_gaps.installed(monkeypatch.setattr, tmp_path):
        for _ in range(ATTEMPTS):
            got, asleep = gil_gaps.compare(module, gil_gaps.sleeping, ROUNDS, SECONDS)
            ours, theirs = gil_gaps.median_longest(got), gil_gaps.median_longest(asleep)
            if ours <= theirs + WITHIN:
                break
    report = "\n".join([f"exact call: {g}" for g in got] + [f"time.sleep: {g}" for g in asleep])
    assert ours <= theirs + WITHIN, report
    assert max(g.interrupted_in for g in got) < 1.0, report
