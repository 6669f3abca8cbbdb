"""What can be a session: the refusals every exact solve makes before any work.

Each rule is one function of one argument (the loss limit's also of the
balance); `refuse_unless_session` applies those an entry point names. The
values are ints and floats by now (the simulator's own checks and the type
checks come first, in its order), so a comparison runs no foreign code.
`wheel_odds` checks a wheel, which may be any iterable yet.
"""

from __future__ import annotations

import itertools
import math
from typing import Any, Iterable, Optional, TypeAlias

from . import _exact

Money: TypeAlias = float | int  # an amount as the host passes it: an int stays an int

MODES = ("Conservative", "Agressive")  # the host form's two modes, in its own spelling

NO_LIMIT = math.inf  # a table limit no step reaches: the table never stops the session

# Past this a float holds no cents, nor even every unit: the solves take ints below it only, and floats alike.
EXACT_RANGE = 2.0**53

NUMBERS = 37  # 0 to 36 on the single-zero wheel
SIMULATOR_DOZENS = (1, 2)  # the dozens the simulated session bets on


def _finite(value: object) -> bool:
    return type(value) is int or (type(value) is float and math.isfinite(value))


def _held(function: str, value: Money, what: str, name: str) -> None:
    if type(value) is float and not abs(value) < EXACT_RANGE:
        raise ValueError(f"{function}() solves amounts below 2**53 in magnitude; {what} ({name}) is {value!r}")


def _positive_amount(function: str, value: Money, what: str, name: str) -> None:
    # The session plays round(x, 2): 0.001 is a goal of 0.
    if not (_finite(value) and round(value, 2) > 0):
        cents = f" ({round(value, 2)!r} to the cent)" if _finite(value) and value > 0 else ""
        raise ValueError(f"{function}() needs a finite {what} ({name}) greater than 0, got {value!r}{cents}")
    _held(function, value, what, name)


def _apart(function: str, value: Money, initial_balance: Money, sign: int, what: str, name: str) -> None:
    # A float balance near 2**53 may not move by an amount at all: its session would end at once, or never.
    balance, amount = round(initial_balance, 2), round(value, 2)
    if balance + sign * amount == balance:
        raise ValueError(f"{function}() needs a {what} ({name}) that moves the balance: {balance!r} "
                         f"{'+' if sign > 0 else '-'} {amount!r} is {balance!r} in floating point")


def _base_unit(function: str, base_unit: Money, name: str) -> None:
    if not _finite(base_unit):
        raise ValueError(f"{function}() needs a finite base unit ({name}), got {base_unit!r}")
    if not base_unit > 0:
        raise ValueError(f"{function}() needs a base unit greater than 0, got {base_unit!r}")  # the simulator's words
    _held(function, base_unit, "base unit", name)
    # An int's stakes are whole units; a float's first stake may round to nothing.
    stake = _exact.first_stake(base_unit) if type(base_unit) is float else base_unit
    if not stake > 0:
        raise ValueError(f"{function}() needs a base unit ({name}) whose first stake rounds to 0.01 or more; "
                         f"{base_unit!r} stakes {stake!r}")


def _loss_limit(function: str, max_loss: Money, initial_balance: Money, name: str) -> None:
    _positive_amount(function, max_loss, "loss limit", name)
    if round(max_loss, 2) > round(initial_balance, 2):
        raise ValueError(f"{function}() needs a loss limit ({name}) no greater than the balance "
                         f"{initial_balance!r}, got {max_loss!r}")
    _apart(function, max_loss, initial_balance, -1, "loss limit", name)


def _table_limit(function: str, table_limit: Money | None) -> None:
    if table_limit is None or table_limit == NO_LIMIT:
        return
    if not (_finite(table_limit) and table_limit > 0):
        raise ValueError(f"{function}() needs a table limit (table_limit) greater than 0, or None or inf for "
                         f"none, got {table_limit!r}")


def solved_table_limit(table_limit: Money | None) -> Money | None:
    """The table limit as the solve takes it, None for none: inf is no limit,
    as the loop test compares it."""
    return None if table_limit is None or table_limit == NO_LIMIT else table_limit


def _mode(function: str, mode: object) -> None:
    choices = " or ".join(map(repr, MODES))
    if not isinstance(mode, str):
        raise TypeError(f"{function}() needs the mode (settings[5]) as a str, {choices}; got {type(mode).__name__}")
    if mode not in MODES:
        raise ValueError(f"{function}() needs the mode (settings[5]) {choices}, got {mode!r}")


class _Unset:
    """An argument an entry point does not have (None is a table limit: none)."""


UNSET = _Unset()


def refuse_unless_session(function: str, *, base_units: Iterable[tuple[str, Money]] = (),
                          initial_balance: Money, goals: Iterable[tuple[str, Money]] = (),
                          max_losses: Iterable[tuple[str, Money]] = (),
                          table_limit: Money | None | _Unset = UNSET, mode: object = UNSET) -> None:
    """ValueError (TypeError for a mode that is no str) naming the first
    argument that cannot be part of a session: a base unit, balance, goal or
    loss limit that is not finite or not above 0 (to the cent where the
    session rounds it), a base unit whose first stake rounds to 0.00, a loss
    limit above the balance, a table limit of 0 or less (None and inf: none),
    a mode the host's form does not offer; and a float amount at or past
    2**53, or a goal or loss limit the balance does not move by in floating
    point. Base units, goals and loss limits come as (name, value), the name
    as the message shows it."""
    for name, unit in base_units:
        _base_unit(function, unit, name)
    _positive_amount(function, initial_balance, "balance", "initial_balance")
    for name, goal in goals:
        _positive_amount(function, goal, "goal", name)
        _apart(function, goal, initial_balance, 1, "goal", name)
    for name, max_loss in max_losses:
        _loss_limit(function, max_loss, initial_balance, name)
    if not isinstance(table_limit, _Unset):
        _table_limit(function, table_limit)
    if mode is not UNSET:
        _mode(function, mode)


def wheel_odds(function: str, wheel: Any, dozens: Iterable[Any]) -> Optional[tuple[float, ...]]:
    """`wheel` checked, as the solves take it: None for the fair wheel (also
    where every number has the same odds), else its 37 odds as floats. Some
    number of a dozen in `dozens` must have odds above 0, or the session
    could never win."""
    if wheel is None:
        return None
    try:
        items = list(itertools.islice(iter(wheel), NUMBERS + 1))
    except TypeError:
        raise TypeError(f"{function}() takes wheel as None or the odds of 0 to 36; got "
                        f"{type(wheel).__name__}") from None
    if len(items) != NUMBERS:
        count = "more than 37" if len(items) > NUMBERS else str(len(items))
        raise ValueError(f"{function}() takes wheel as the odds of the 37 numbers 0 to 36; got {count}")
    odds = []
    for number, w in enumerate(items):
        if type(w) not in (int, float):
            raise TypeError(f"{function}() takes the wheel's odds as ints and floats; number {number}'s are of "
                            f"type {type(w).__name__}")
        try:
            value = float(w)
        except OverflowError:
            value = math.inf
        if not (math.isfinite(value) and value >= 0):
            shown = repr(w) if type(w) is float else repr(value)
            raise ValueError(f"{function}() needs the wheel's odds finite and 0 or more; number {number}'s are "
                             f"{shown}")
        odds.append(value)
    bet = tuple(dozens)
    if not any(odds[n] > 0 for n in range(1, NUMBERS) if (n - 1) // 12 + 1 in bet):
        named = " or ".join(sorted({str(d) for d in bet}))
        raise ValueError(f"{function}() needs a wheel on which the session can win: no number of dozen "
                         f"{named} has odds above 0")
    if all(w == odds[0] for w in odds):
        return None
    return tuple(odds)
