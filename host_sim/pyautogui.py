"""Stand-in for the screen-automation package: only the screen size.

``size()`` answers a configurable (width, height), default (1920, 1080), as a
named pair that unpacks to two ints. Each call is counted and journalled so a
test can check that live play reads the size once per session.
"""

from __future__ import annotations

from typing import NamedTuple

import sim_common

DEFAULT_SIZE = (1920, 1080)


class Size(NamedTuple):
    """Screen size in pixels; unpacks as ``width, height``."""

    width: int
    height: int


_size = Size(*DEFAULT_SIZE)
size_calls = 0


def size() -> Size:
    """The screen size in pixels, ``Size(width, height)``."""
    global size_calls
    size_calls += 1
    sim_common.record("pyautogui", "size")
    return _size


def set_size(width: int, height: int) -> None:
    """Choose the screen size that ``size()`` reports (positive ints)."""
    global _size
    for value, what in ((width, "width"), (height, "height")):
        if not isinstance(value, int) or isinstance(value, bool) or value <= 0:
            raise ValueError(f"screen {what} must be a positive int: {value!r}")
    _size = Size(width, height)


def current_size() -> Size:
    """The configured size, without counting a call (for the other stand-ins)."""
    return _size


def reset(width: int = DEFAULT_SIZE[0], height: int = DEFAULT_SIZE[1]) -> None:
    """Back to a given (default 1920x1080) size and a zero call count."""
    global size_calls
    set_size(width, height)
    size_calls = 0
