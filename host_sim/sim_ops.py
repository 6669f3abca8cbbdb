"""The host operations, one declaration each.

A declaration is a function named after the operation: its parameters after
the first (the table asked) are the operation's arguments as the host takes
them, its body checks a call's arguments, raising as the host would refuse
them, and its docstring says what the host does. From these come
``Ostrel``'s module functions, the table's dispatch and its list of
operations, and the tests' expected call logs. What an operation does at the
simulated table is the table's ``_sim_<name>`` method; an operation without
one changes nothing there and answers None.

A check runs only on a strict table (the default) and may bind the table to
the first casino, table and currency it is asked for (``SimTable.bind``).
"""

from __future__ import annotations

import datetime
import inspect
import math
import re
from typing import Callable, NamedTuple

import pyautogui
from sim_chips import to_cents
from sim_common import is_number

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")


class Operation(NamedTuple):
    """One host operation: its name, its arguments, its check, its doc."""

    name: str
    signature: inspect.Signature
    check: Callable
    doc: str


DECLARATIONS: dict[str, Operation] = {}
"""Every host operation by name, in the order declared."""


def operation(check: Callable) -> Operation:
    signature = inspect.signature(check)
    arguments = list(signature.parameters.values())[1:]
    op = Operation(check.__name__, signature.replace(parameters=arguments), check,
                   inspect.getdoc(check) or "")
    DECLARATIONS[op.name] = op
    return op


def check_str(value, what: str) -> None:
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}: {value!r}")


def check_number(value, what: str) -> None:
    if not is_number(value):
        raise TypeError(f"{what} must be an int or float, not {type(value).__name__}: {value!r}")
    if not math.isfinite(value):
        raise ValueError(f"{what} must be finite: {value!r}")


def check_int(value, what: str, low: int, high: int) -> None:
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}: {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{what} must be from {low} to {high}: {value!r}")


# ---- the operations -----------------------------------------------------------------------

@operation
def max_bets(t, casino, table):
    """The table's limits: a list of at least 6 items; item 5 is the top stake
    on a dozen in units (default ``DEFAULT_MAX_BETS``, item 5 = 500; option
    ``max_bets``, which may also be a too-short answer)."""
    t.bind(casino, table)


@operation
def is_light(t, casino, table):
    """True for the first ``light_calls`` calls after reset, then False."""
    t.bind(casino, table)


@operation
def mute(t, casino, table):
    """Mute the table (counted in ``table.mute_calls``). Returns None."""
    t.bind(casino, table)


@operation
def speak_message(t):
    """Speak the light-table message (counted in ``table.messages_spoken``). Returns None."""


@operation
def can_I_bet(t, casino, table):
    """Whether bets may be placed now: True; a closed window opens the next one."""
    t.bind(casino, table)


@operation
def bet_time_closed(t, casino, table):
    """Whether betting has closed: True. An open window is closed: the layout
    is snapshotted into ``table.rounds``, the wheel spins, stakes settle into
    the ledger (dozen 2:1, split 17:1), the layout is remembered for repeat
    and cleared. On a closed window nothing more happens."""
    t.bind(casino, table)


@operation
def result_check(t, casino, table, which):
    """The number (0 to 36) of the last spin; ``which`` must be the int 1.
    TableError before the first spin."""
    t.bind(casino, table)
    if type(which) is not int or which != 1:
        raise ValueError(f"result_check expects the int 1 as third argument, not {which!r}")


@operation
def click_at(t, x, y):
    """One click at screen point (x, y): floats on the screen of
    ``pyautogui.size()``; logged in ``table.clicks``."""
    width, height = pyautogui.current_size()
    for value, what, top in ((x, "x", width), (y, "y", height)):
        if type(value) is not float:
            raise TypeError(f"click_at {what} must be a float, not {type(value).__name__}: {value!r}")
        if not 0 <= value <= top:
            raise ValueError(f"click_at {what}={value!r} is off the {width}x{height} screen")


@operation
def click_at_repeat(t, casino, table, initial_balance, version):
    """Press repeat: the layout of the last closed window is added to the
    current layout and debited (nothing if that window was empty).
    TableError while betting is closed."""
    t.bind(casino, table)
    check_number(initial_balance, "initial_balance")


@operation
def find_best_combination(t, casino, table, currency, amount, version):
    """Chip value -> count making up the money ``amount`` exactly, largest
    chip first, fewest chips, no zero counts ({} for 0). ValueError if the
    table's chips for ``currency`` cannot make it exactly."""
    t.bind(casino, table)
    t.bind_currency(currency)
    check_number(amount, "amount")


@operation
def optimize_bet_placement(t, casino, table, currency, n, total, version):
    """For ``n`` splits worth ``total`` in all: ``"Old way"`` or
    ``(bets, doubles)``, equal-length lists: for i in order, chip ``bets[i]``
    once on each split (none if 0), then ``doubles[i]`` presses of double,
    leave exactly total / n per split on an empty layout. A plan comes only
    where doubling saves clicks (option ``placement``: "auto", "old", "plans")."""
    t.bind(casino, table)
    t.bind_currency(currency)
    check_int(n, "number of splits", 1, 10**6)
    check_number(total, "total split amount")


@operation
def click_at_base_unit(t, casino, table, currency, chip, balance, initial_balance, version):
    """Select ``chip`` for the next chip clicks; ValueError if the table has
    no such chip in ``currency``."""
    t.bind(casino, table)
    t.bind_currency(currency)
    check_number(balance, "balance")
    check_number(initial_balance, "initial_balance")
    chips = t.chips_for(currency)
    if chips.value_of(to_cents(chip, "chip value")) is None:
        raise ValueError(f"the table has no chip of {chip!r} {currency}; chips: {list(chips.values)!r}")


@operation
def click_on_twelve(t, casino, table, dozen):
    """Put the selected chip on dozen 1, 2 or 3 and debit it."""
    t.bind(casino, table)
    check_int(dozen, "dozen", 1, 3)


@operation
def click_on_cheval(t, casino, table, a, b):
    """Put the selected chip on the split (a, b) ("cheval"): adjacent numbers
    of one row, a < b, e.g. (22, 23); debit it."""
    t.bind(casino, table)
    check_int(a, "split number", 1, 36)
    check_int(b, "split number", 1, 36)
    if b != a + 1 or a % 3 == 0:
        raise ValueError(f"({a}, {b}) is not a split of two adjacent numbers of one row, smaller first")


@operation
def click_at_double(t, casino, table, initial_balance, version):
    """Press double: every stack on the layout is doubled and the added
    amount debited. TableError while betting is closed."""
    t.bind(casino, table)
    check_number(initial_balance, "initial_balance")


@operation
def format_time(t, seconds):
    """A whole number of seconds (int >= 0) as "HH:MM:SS" (hours may exceed 99)."""
    check_int(seconds, "seconds", 0, 10**12)


@operation
def save_balance(t, values):
    """Store a list of numbers: ``table.saved_balances`` and a JSON line in
    ``balances.jsonl`` of the output folder."""
    if not isinstance(values, (list, tuple)):
        raise TypeError(f"save_balance expects a list, not {type(values).__name__}")
    for v in values:
        check_number(v, "saved value")


@operation
def save_data(t, record):
    """Store the 9-item session record (date dd/mm/yyyy, casino, name, base
    unit, start balance, goal, balance, outcome, duration):
    ``table.saved_records`` and a row of ``records.csv`` in the output folder."""
    if not isinstance(record, (list, tuple)):
        raise TypeError(f"save_data expects a list, not {type(record).__name__}")
    if len(record) != 9:
        raise ValueError(f"save_data expects a 9-item record, got {len(record)} items: {record!r}")
    date = record[0]
    check_str(date, "record date")
    if not re.fullmatch(r"\d\d/\d\d/\d{4}", date):
        raise ValueError(f"record date must be dd/mm/yyyy, not {date!r}")
    datetime.datetime.strptime(date, "%d/%m/%Y")
    for i in (1, 2):
        check_str(record[i], f"record item {i}")
    for i in (3, 4, 5, 6):
        check_number(record[i], f"record item {i}")
    if record[7] not in OUTCOMES:
        raise ValueError(f"record item 7 must be one of {OUTCOMES}, not {record[7]!r}")


@operation
def send_email(t, casino, table, to_addr, result, currency, base_unit, initial_balance,
               balance, goal, total_time, name, *, from_addr):
    """"Mail" the session report: ``table.mails`` gets a dict of all twelve
    values and the output folder a ``mail_NNNN.eml``. ``from_addr`` must be
    given by keyword; ``result`` must be one of ``OUTCOMES``."""
    t.bind(casino, table)
    t.bind_currency(currency)
    check_str(to_addr, "to_addr")
    check_str(from_addr, "from_addr")
    check_str(name, "name")
    if not from_addr:
        raise ValueError("from_addr must not be empty")
    if result not in OUTCOMES:
        raise ValueError(f"result must be one of {OUTCOMES}, not {result!r}")
    for value, what in ((base_unit, "base_unit"), (initial_balance, "initial_balance"),
                        (balance, "balance"), (goal, "goal")):
        check_number(value, what)


@operation
def get_base_units(t, casino, table, currency):
    """Candidate base units for the currency (USD/EUR/GBP...: 0.1, 0.2, 0.5,
    1, 2, 5; SEK/NOK/DKK: 1 ... 50; JPY: 10 ... 500; option ``base_units``).
    ValueError for a currency it does not know. An offline question: the
    table is not bound by it."""
    check_str(casino, "casino")
    check_str(table, "table")
