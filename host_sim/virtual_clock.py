"""A virtual clock to install in place of the ``time`` module, so nothing sleeps for real.

    clock = VirtualClock()
    with clock.installed(Tolvane):      # Tolvane.time is the clock inside
        Tolvane.Tolvane_Strategy(...)
    clock.sleeps                         # [0.01, 0.05, 0.05, ...]

``sleep`` advances the virtual time and records the pause (also in the shared
journal, between the host calls around it); hooks run on every sleep so a
test can make the outside world change during a pause.
"""

from __future__ import annotations

import contextlib
import math
from typing import Callable

import sim_common
from sim_common import is_number


class VirtualClock:
    """Virtual ``time``: ``time()``, ``sleep()``, ``monotonic()``, ``perf_counter()``
    and their ``_ns`` forms, all reading one virtual timeline.

    ``start``: the value ``time()`` starts at (seconds since the epoch).
    ``tick``: seconds added after every reading, to model work taking time.
    ``journal``: whether sleeps go into the shared journal as ``time.sleep``.
    """

    def __init__(self, start: float = 1_700_000_000.0, *, tick: float = 0.0, journal: bool = True):
        self._now = float(start)
        self._start = float(start)
        self.tick = tick
        self.journal = journal
        self.sleeps: list[float] = []
        self.reads = 0
        self._hooks: list[Callable[[float, "VirtualClock"], None]] = []

    # -- readings --
    def _read(self) -> float:
        now = self._now
        self.reads += 1
        self._now += self.tick
        return now

    def time(self) -> float:
        """Virtual seconds since the epoch (a float)."""
        return self._read()

    def time_ns(self) -> int:
        """``time()`` in whole nanoseconds."""
        return int(self._read() * 1e9)

    def monotonic(self) -> float:
        """Virtual seconds since the clock was made."""
        return self._read() - self._start

    perf_counter = monotonic

    def monotonic_ns(self) -> int:
        """``monotonic()`` in whole nanoseconds."""
        return int(self.monotonic() * 1e9)

    perf_counter_ns = monotonic_ns

    # -- passing time --
    def sleep(self, seconds) -> None:
        """Advance by ``seconds`` (int or float, >= 0) and record the pause.

        Same refusals as the real one: TypeError for a non-number, ValueError
        for a negative or NaN length.
        """
        if not is_number(seconds):
            raise TypeError(f"'{type(seconds).__name__}' object cannot be interpreted as an integer")
        if math.isnan(seconds) or seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.sleeps.append(seconds)
        if self.journal:
            sim_common.record("time", "sleep", (seconds,))
        self._now += seconds
        for hook in list(self._hooks):
            hook(seconds, self)

    def advance(self, seconds: float) -> None:
        """Move the time forward without recording a sleep."""
        if seconds < 0:
            raise ValueError("the virtual clock does not run backwards")
        self._now += seconds

    def on_sleep(self, hook: Callable[[float, "VirtualClock"], None]) -> None:
        """Call ``hook(seconds, clock)`` after every sleep."""
        self._hooks.append(hook)

    @property
    def total_slept(self) -> float:
        """Sum of all recorded sleeps."""
        return math.fsum(self.sleeps)

    @property
    def now(self) -> float:
        """The current virtual time, without counting a reading."""
        return self._now

    @contextlib.contextmanager
    def installed(self, *modules, name: str = "time"):
        """Bind the clock as attribute ``name`` of each module for the block,
        restoring the previous bindings afterwards."""
        saved = [(m, getattr(m, name)) for m in modules]
        try:
            for m in modules:
                setattr(m, name, self)
            yield self
        finally:
            for m, old in saved:
                setattr(m, name, old)
