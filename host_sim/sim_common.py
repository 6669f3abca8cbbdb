"""Pieces shared by the host stand-ins: one event journal and the output folder.

The journal lets a test check the order of events across the stand-ins
(a table click, then a pause of the virtual clock, then a graph update ...),
which no single module's own log can show.
"""

from __future__ import annotations

import bisect
import itertools
import math
import os
import pathlib
from typing import Any, Callable, NamedTuple

REPO_ROOT = pathlib.Path(__file__).resolve().parent.parent

# Set by set_out_dir(); None means the environment variable or the default.
_out_dir: pathlib.Path | None = None
# The next number to try for each (folder, stem, suffix) of numbered_path().
_next_index: dict[tuple, int] = {}


class Event(NamedTuple):
    """One journal entry: which stand-in (``"Ostrel"``, ``"Live_Graph"``,
    ``"pyautogui"``, ``"time"``), the operation name, its arguments."""

    source: str
    name: str
    args: tuple
    kwargs: dict

    @property
    def qualname(self) -> str:
        return f"{self.source}.{self.name}"


journal: list[Event] = []


def record(source: str, name: str, args: tuple = (), kwargs: dict | None = None) -> Event:
    """Append one event to the shared journal and return it."""
    event = Event(source, name, tuple(args), dict(kwargs or {}))
    journal.append(event)
    return event


def clear_journal() -> None:
    """Forget every journal entry (the list object stays the same)."""
    journal.clear()


def journal_names() -> list[str]:
    """The journal as ``"source.name"`` texts, e.g. ``["Ostrel.can_I_bet", "time.sleep"]``."""
    return [event.qualname for event in journal]


def set_out_dir(path: str | os.PathLike | None) -> None:
    """Choose the folder the stand-ins write their files into.

    ``None`` returns to the default: the environment variable ``HOST_SIM_OUT``
    if set, else ``out/host_sim`` under the repository (ignored by git).
    """
    global _out_dir
    _out_dir = None if path is None else pathlib.Path(path)
    # Numbering looks again for the first unused name (files may have gone),
    # so a host that empties its folder reuses its names.
    _next_index.clear()


def out_dir(create: bool = True) -> pathlib.Path:
    """The output folder now in force, created on demand."""
    path = _out_dir
    if path is None:
        env = os.environ.get("HOST_SIM_OUT")
        path = pathlib.Path(env) if env else REPO_ROOT / "out" / "host_sim"
    if create:
        path.mkdir(parents=True, exist_ok=True)
    return path


def numbered_path(stem: str, suffix: str) -> pathlib.Path:
    """The first unused ``<stem>_NNNN<suffix>`` in the output folder (never overwrites)."""
    folder = out_dir()
    key = (str(folder), stem, suffix)
    index = _next_index.get(key, 1)
    while (folder / f"{stem}_{index:04d}{suffix}").exists():
        index += 1
    _next_index[key] = index + 1
    return folder / f"{stem}_{index:04d}{suffix}"


def is_number(value: Any) -> bool:
    """True for an int or float that is not a bool (the host's plain numbers)."""
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def odds_draw(odds, random: Callable[[], float]) -> Callable[[], int]:
    """A draw of 0 to 36 with relative `odds` (37 finite numbers, 0 or more,
    some above 0): number n with odds[n] / sum(odds), from `random`, uniform
    on [0, 1). A wheel whose numbers do not come up alike, for both wheels."""
    weights = list(odds)
    if len(weights) != 37 or not all(is_number(w) and math.isfinite(w) and w >= 0 for w in weights):
        raise ValueError(f"the odds of a wheel are 37 finite numbers, 0 or more: {odds!r}")
    if not any(weights):
        raise ValueError("a wheel needs some number with odds above 0")
    cumulative = list(itertools.accumulate(float(w) for w in weights))
    total = cumulative[-1]
    # random() * total can round up to total: that draw goes to the last number with odds.
    last = max(n for n, w in enumerate(weights) if w > 0)
    return lambda: min(bisect.bisect_right(cumulative, random() * total), last)
