"""Stand-in for the host's wheel simulator used by offline analysis.

``spin_wheel()`` draws 0 to 36 from a seedable ``random.Random`` (seed 0 at
import, so runs repeat), after any scripted numbers: each number alike, or
with the odds given to ``set_odds``. It is kept cheap: the win-probability
estimate calls it hundreds of thousands of times. This wheel is separate
from the live table's wheel in ``Ostrel``.
"""

from __future__ import annotations

import collections
import random

import sim_common

_rng = random.Random(0)
_random = _rng.random
_odds_draw = None  # the draw with odds, None while every number comes up alike
_queue: collections.deque = collections.deque()
draws = 0
"""Number of ``spin_wheel`` calls since the last ``reset``."""


def spin_wheel():
    """The winning number of one simulated spin: the next scripted value if
    any (an exception among them is raised), else a uniform draw 0 to 36."""
    global draws
    draws += 1
    if _queue:
        value = _queue.popleft()
        if isinstance(value, BaseException) or (
                isinstance(value, type) and issubclass(value, BaseException)):
            raise value
        return value
    if _odds_draw is not None:
        return _odds_draw()
    # int(random() * 37) is uniform up to 2**-53 and several times faster than randrange.
    return int(_random() * 37)


def set_odds(odds) -> None:
    """Draw number n with odds[n] / sum(odds) from now on (37 finite
    numbers, 0 or more, some above 0); None: each number alike again."""
    global _odds_draw
    _odds_draw = None if odds is None else sim_common.odds_draw(odds, _random)


def seed(n=0) -> None:
    """Re-seed the wheel (``None``: from the operating system)."""
    _rng.seed(n)


def script(numbers) -> None:
    """Queue values for the next spins, before the random draws. Values are
    returned as given (0 to 36 normally; anything else for error tests)."""
    _queue.extend(numbers)


def scripted_left() -> int:
    """How many scripted values are still queued."""
    return len(_queue)


def reset(seed_value=0) -> None:
    """Drop the scripted values and the odds, zero ``draws`` and re-seed."""
    global draws, _odds_draw
    _queue.clear()
    draws = 0
    _odds_draw = None
    _rng.seed(seed_value)
