"""Chip sets, exact chip breakdowns and split-placement plans of the simulated table.

All arithmetic is done in integer cents; floats only appear at the boundary.
"""

from __future__ import annotations

import functools
import math
from typing import Iterable, Sequence

from sim_common import is_number

# Chip values and offered base units per currency. Whole values are ints so
# that a breakdown's keys read naturally (5, not 5.0).
_DECIMAL_CHIPS = (0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 50, 100, 500, 1000)
_DECIMAL_UNITS = (0.1, 0.2, 0.5, 1, 2, 5)
_KRONA_CHIPS = (1, 2, 5, 10, 20, 50, 100, 250, 500, 1000, 5000, 10000)
_KRONA_UNITS = (1, 2, 5, 10, 20, 50)
_YEN_CHIPS = (10, 20, 50, 100, 200, 500, 1000, 2500, 5000, 10000, 50000, 100000)
_YEN_UNITS = (10, 20, 50, 100, 200, 500)

DEFAULT_CHIPS: dict[str, tuple] = {
    **{c: _DECIMAL_CHIPS for c in ("USD", "EUR", "GBP", "CAD", "AUD", "CHF", "NZD")},
    **{c: _KRONA_CHIPS for c in ("SEK", "NOK", "DKK")},
    "JPY": _YEN_CHIPS,
}
DEFAULT_BASE_UNITS: dict[str, tuple] = {
    **{c: _DECIMAL_UNITS for c in ("USD", "EUR", "GBP", "CAD", "AUD", "CHF", "NZD")},
    **{c: _KRONA_UNITS for c in ("SEK", "NOK", "DKK")},
    "JPY": _YEN_UNITS,
}

OLD_WAY = "Old way"
PLACEMENT_MODES = ("auto", "old", "plans")

# Above this many smallest units a search table would be too slow for a stand-in.
_SEARCH_LIMIT = 200_000


def to_cents(amount, what: str = "amount") -> int:
    """Convert a money amount (int or float) to whole cents.

    Raises TypeError for a non-number (bools included) and ValueError for a
    negative, non-finite or not-whole-cent amount (e.g. 0.105).
    """
    if not is_number(amount):
        raise TypeError(f"{what} must be an int or float, not {type(amount).__name__}: {amount!r}")
    if not math.isfinite(amount):
        raise ValueError(f"{what} must be finite: {amount!r}")
    if amount < 0:
        raise ValueError(f"{what} must not be negative: {amount!r}")
    if isinstance(amount, int):
        return amount * 100
    scaled = amount * 100
    cents = round(scaled)
    # Float money such as 0.7 * 14 is a hair off whole cents; anything more is not money.
    if abs(scaled - cents) > 1e-6 + 1e-12 * abs(scaled):
        raise ValueError(f"{what} {amount!r} is not a whole number of cents")
    return cents


def money(cents: int) -> float:
    """Whole cents back to a money float (500 -> 5.0)."""
    return cents / 100


class ChipSet:
    """The chips of one currency: values as given, in cents, and the unit (their gcd)."""

    def __init__(self, values: Iterable):
        values = list(values)
        if not values:
            raise ValueError("a chip set needs at least one chip")
        cents = [to_cents(v, "chip value") for v in values]
        if any(c == 0 for c in cents):
            raise ValueError("chip values must be positive")
        if len(set(cents)) != len(cents):
            raise ValueError(f"duplicate chip values in {values!r}")
        order = sorted(range(len(values)), key=lambda i: -cents[i])
        self.values = tuple(values[i] for i in order)   # largest first
        self.cents = tuple(cents[i] for i in order)
        self.unit = functools.reduce(math.gcd, self.cents)
        self.units = tuple(c // self.unit for c in self.cents)
        self._by_cents = dict(zip(self.cents, self.values))

    def value_of(self, cents: int):
        """The chip value object for a number of cents, or None if no such chip."""
        return self._by_cents.get(cents)

    def __repr__(self) -> str:
        return f"ChipSet({list(self.values)!r})"


@functools.lru_cache(maxsize=None)
def _is_canonical(units: tuple) -> bool:
    """Whether largest-first always gives the fewest chips (needs a 1-unit chip).

    A counterexample, if any, lies below the sum of the two largest chips.
    """
    if units[-1] != 1:
        return False
    if len(units) < 3:
        return True
    bound = units[0] + units[1]
    best = _min_chip_table(units, bound)
    return all(sum(_greedy(units, v)) == best[v] for v in range(1, bound + 1))


def _greedy(units: tuple, amount: int) -> list[int]:
    counts = []
    for u in units:
        counts.append(amount // u)
        amount %= u
    return counts


def _min_chip_table(units: tuple, limit: int) -> list[float]:
    inf = math.inf
    best = [0] + [inf] * limit
    for v in range(1, limit + 1):
        m = inf
        for u in units:
            if u <= v and best[v - u] + 1 < m:
                m = best[v - u] + 1
        best[v] = m
    return best


@functools.lru_cache(maxsize=4096)
def _breakdown_units(units: tuple, amount: int) -> tuple | None:
    """Chip counts (aligned with ``units``) making ``amount`` exactly, or None."""
    if _is_canonical(units):
        return tuple(_greedy(units, amount))
    if amount > _SEARCH_LIMIT:
        raise ValueError(f"amount of {amount} chip units is too large for the simulated table")
    best = _min_chip_table(units, amount)
    if best[amount] == math.inf:
        return None
    counts = dict.fromkeys(units, 0)
    v = amount
    while v:
        u = next(u for u in units if u <= v and best[v - u] == best[v] - 1)
        counts[u] += 1
        v -= u
    return tuple(counts[u] for u in units)


def breakdown(chips: ChipSet, amount, currency="") -> dict:
    """Chip value -> count making up ``amount`` exactly, largest chip first.

    Uses the fewest chips; zero counts are left out; 0 gives ``{}``.
    ValueError when the amount cannot be made exactly from these chips.
    """
    cents = to_cents(amount)
    if cents % chips.unit:
        raise ValueError(_cannot_make(amount, chips, currency))
    counts = _breakdown_units(chips.units, cents // chips.unit)
    if counts is None:
        raise ValueError(_cannot_make(amount, chips, currency))
    return {value: count for value, count in zip(chips.values, counts) if count}


def _cannot_make(amount, chips: ChipSet, currency) -> str:
    what = f"{amount!r} {currency}" if currency not in ("", None) else repr(amount)
    return f"{what} cannot be made exactly from the chips {list(chips.values)!r}"


def old_way_clicks(counts: dict, n: int) -> int:
    """Clicks of the plain placement on n splits: per chip value one selection
    and count x n chip clicks."""
    return sum(1 + count * n for count in counts.values() if count)


def plan_clicks(bets: Sequence, doubles: Sequence, n: int) -> int:
    """Clicks of a plan: per non-zero bet one selection and n chip clicks, plus each double press."""
    return sum(1 + n for b in bets if b != 0) + sum(doubles)


@functools.lru_cache(maxsize=4096)
def _best_plan_units(units: tuple, n: int, target: int) -> tuple[int, tuple] | None:
    """Cheapest sequence of (add one chip on every split, then double d times)
    reaching ``target`` units per split: (clicks, ((chip_units, d), ...))."""
    inf = math.inf
    cost = [0] + [inf] * target
    back: list = [None] * (target + 1)
    add_cost = 1 + n
    for v in range(1, target + 1):
        best, how = inf, None
        # Smallest first, so that among equal plans the last chip added is the
        # smallest and the plan reads largest chip first.
        for u in reversed(units):
            if u <= v and cost[v - u] + add_cost < best:
                best, how = cost[v - u] + add_cost, u
        # A double must be strictly cheaper: presses are the slowest clicks.
        if v % 2 == 0 and cost[v // 2] + 1 < best:
            best, how = cost[v // 2] + 1, 0
        cost[v], back[v] = best, how
    if cost[target] == inf:
        return None
    ops = []
    v = target
    while v:
        how = back[v]
        ops.append(how)
        v = v // 2 if how == 0 else v - how
    steps: list[list[int]] = []
    for how in reversed(ops):
        if how == 0:
            steps[-1][1] += 1
        else:
            steps.append([how, 0])
    return cost[target], tuple((u, d) for u, d in steps)


def placement(chips: ChipSet, n, total, mode: str = "auto", currency=""):
    """The split-placement answer for ``n`` splits worth ``total`` in all.

    Returns ``"Old way"`` or ``(bets, doubles)``: two equal-length lists such
    that placing chip ``bets[i]`` once on every split (none when 0), then
    pressing double ``doubles[i]`` times, for i in order, on an empty layout
    leaves exactly total / n on each split.

    mode "auto": a plan only when it takes fewer clicks than the plain way;
    "plans": always the cheapest plan; "old": always "Old way".
    """
    if not isinstance(n, int) or isinstance(n, bool):
        raise TypeError(f"number of splits must be an int, not {type(n).__name__}: {n!r}")
    if n < 1:
        raise ValueError(f"number of splits must be at least 1: {n!r}")
    total_cents = to_cents(total, "total split amount")
    if total_cents % n:
        raise ValueError(f"total {total!r} cannot be shared equally in whole cents over {n} splits")
    per_cents = total_cents // n
    if per_cents == 0:
        raise ValueError("total split amount must be positive")
    plain = breakdown(chips, money(per_cents), currency)  # also proves the amount can be made
    if mode == "old":
        return OLD_WAY
    units = per_cents // chips.unit
    if units > _SEARCH_LIMIT:
        if mode == "plans":
            raise ValueError(f"{total!r} is too large for a placement plan on the simulated table")
        return OLD_WAY
    found = _best_plan_units(chips.units, n, units)
    assert found is not None  # the plain breakdown exists, so a chip-only plan does
    clicks, steps = found
    if mode == "auto" and clicks >= old_way_clicks(plain, n):
        return OLD_WAY
    bets = [chips.value_of(u * chips.unit) for u, _ in steps]
    doubles = [d for _, d in steps]
    return bets, doubles
