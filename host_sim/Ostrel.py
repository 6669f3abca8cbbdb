"""Stand-in for the host's main module: a small simulated live table.

Every host operation is a module-level function with the host's name and
positional signature; each forwards to the table object in ``Ostrel.table``
(a ``sim_table.SimTable``), which logs the call, checks its arguments,
applies injected failures and scripted answers, and otherwise simulates.

Driving it from a test::

    Ostrel.reset(seed=7, spins=[14, 0], balance=100, light_calls=2)
    Ostrel.script("can_I_bet", [False, True, True])     # then the simulation
    Ostrel.fail("click_on_cheval", RuntimeError("x"), after=3)
    ...  # run the strategy
    Ostrel.table.calls, Ostrel.table.rounds, Ostrel.table.balance

One live round is: ``can_I_bet`` (window open: True) -> chips ->
``bet_time_closed`` (closes, spins, settles) -> ``can_I_bet`` (opens the next
window: True) -> ``result_check(casino, table, 1)`` (the last spin).
"""

from __future__ import annotations

import sim_common
from sim_chips import OLD_WAY
from sim_table import (DEFAULT_MAX_BETS, OPERATIONS, OUTCOMES, SIMULATE, Call,
                       LedgerEntry, RoundRecord, SimTable, TableError)

__all__ = [*OPERATIONS, "reset", "script", "fail", "clear_scripts", "table", "SIMULATE",
           "TableError", "OPERATIONS", "OUTCOMES", "OLD_WAY", "DEFAULT_MAX_BETS",
           "Call", "LedgerEntry", "RoundRecord", "SimTable"]

table: SimTable = SimTable()
"""The table now in force; replaced by every ``reset``."""


def reset(seed=0, *, out_dir=None, **options) -> SimTable:
    """Replace ``Ostrel.table`` by a fresh table and clear the shared journal.

    ``seed`` seeds the table's wheel; ``out_dir`` (if given) is the folder for
    saved balances, records and mails from now on; every other keyword is an
    option of ``SimTable`` (casino, table_name, currency, balance, spins,
    light_calls, max_bets, chips, base_units, placement, strict,
    refuse_overdraft). Returns the new table.
    """
    global table
    new = SimTable(seed, **options)
    if out_dir is not None:
        sim_common.set_out_dir(out_dir)
    sim_common.clear_journal()
    table = new
    return table


def script(name: str, answers, *, simulate: bool | None = None) -> None:
    """Script answers of one operation; see ``SimTable.script``.

    ``answers``: a sequence consumed one per call (then the simulation answers
    again) or a callable ``f(*args, **kwargs)``; an exception among them is
    raised; ``SIMULATE`` defers one call to the simulation. ``None`` removes
    the script. For ``can_I_bet``/``bet_time_closed`` the window still cycles
    underneath unless ``simulate=False``.
    """
    table.script(name, answers, simulate=simulate)


def fail(name: str, exc=None, *, after: int = 0, times: int = 1) -> None:
    """Make operation ``name`` raise ``exc`` (default TableError) on its
    (after+1)-th call from now, ``times`` times in a row; see ``SimTable.fail``."""
    table.fail(name, exc, after=after, times=times)


def clear_scripts() -> None:
    """Drop every script and pending injected failure of the table."""
    table.clear_scripts()


def _call(name: str, *args, **kwargs):
    return table.call(name, args, kwargs)


# ---- host operations ------------------------------------------------------------------

def max_bets(casino, table):
    """The table's limits: a list of at least 6 items; item 5 is the top stake
    on a dozen in units (default ``DEFAULT_MAX_BETS``, item 5 = 500; option
    ``max_bets``, which may also be a too-short answer)."""
    return _call("max_bets", casino, table)


def is_light(casino, table):
    """True for the first ``light_calls`` calls after reset, then False."""
    return _call("is_light", casino, table)


def mute(casino, table):
    """Mute the table (counted in ``table.mute_calls``). Returns None."""
    return _call("mute", casino, table)


def speak_message():
    """Speak the light-table message (counted in ``table.messages_spoken``). Returns None."""
    return _call("speak_message")


def can_I_bet(casino, table):
    """Whether bets may be placed now: True; a closed window opens the next one."""
    return _call("can_I_bet", casino, table)


def bet_time_closed(casino, table):
    """Whether betting has closed: True. An open window is closed: the layout
    is snapshotted into ``table.rounds``, the wheel spins, stakes settle into
    the ledger (dozen 2:1, split 17:1), the layout is remembered for repeat
    and cleared. On a closed window nothing more happens."""
    return _call("bet_time_closed", casino, table)


def result_check(casino, table, which):
    """The number (0 to 36) of the last spin; ``which`` must be the int 1.
    TableError before the first spin."""
    return _call("result_check", casino, table, which)


def click_at(x, y):
    """One click at screen point (x, y): floats on the screen of
    ``pyautogui.size()``; logged in ``table.clicks``."""
    return _call("click_at", x, y)


def click_at_repeat(casino, table, initial_balance, version):
    """Press repeat: the layout of the last closed window is added to the
    current layout and debited (nothing if that window was empty).
    TableError while betting is closed."""
    return _call("click_at_repeat", casino, table, initial_balance, version)


def find_best_combination(casino, table, currency, amount, version):
    """Chip value -> count making up the money ``amount`` exactly, largest
    chip first, fewest chips, no zero counts ({} for 0). ValueError if the
    table's chips for ``currency`` cannot make it exactly."""
    return _call("find_best_combination", casino, table, currency, amount, version)


def optimize_bet_placement(casino, table, currency, n, total, version):
    """For ``n`` splits worth ``total`` in all: ``"Old way"`` or
    ``(bets, doubles)``, equal-length lists: for i in order, chip ``bets[i]``
    once on each split (none if 0), then ``doubles[i]`` presses of double,
    leave exactly total / n per split on an empty layout. A plan comes only
    where doubling saves clicks (option ``placement``: "auto", "old", "plans")."""
    return _call("optimize_bet_placement", casino, table, currency, n, total, version)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    """Select ``chip`` for the next chip clicks; ValueError if the table has
    no such chip in ``currency``."""
    return _call("click_at_base_unit", casino, table, currency, chip, balance,
                 initial_balance, version)


def click_on_twelve(casino, table, dozen):
    """Put the selected chip on dozen 1, 2 or 3 and debit it."""
    return _call("click_on_twelve", casino, table, dozen)


def click_on_cheval(casino, table, a, b):
    """Put the selected chip on the split (a, b): adjacent numbers of one row,
    a < b, e.g. (22, 23); debit it."""
    return _call("click_on_cheval", casino, table, a, b)


def click_at_double(casino, table, initial_balance, version):
    """Press double: every stack on the layout is doubled and the added
    amount debited. TableError while betting is closed."""
    return _call("click_at_double", casino, table, initial_balance, version)


def format_time(seconds):
    """A whole number of seconds (int >= 0) as "HH:MM:SS" (hours may exceed 99)."""
    return _call("format_time", seconds)


def save_balance(values):
    """Store a list of numbers: ``table.saved_balances`` and a JSON line in
    ``balances.jsonl`` of the output folder."""
    return _call("save_balance", values)


def save_data(record):
    """Store the 9-item session record (date dd/mm/yyyy, casino, name, base
    unit, start balance, goal, balance, outcome, duration):
    ``table.saved_records`` and a row of ``records.csv`` in the output folder."""
    return _call("save_data", record)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance,
               balance, goal, total_time, name, *, from_addr):
    """"Mail" the session report: ``table.mails`` gets a dict of all twelve
    values and the output folder a ``mail_NNNN.eml``. ``from_addr`` must be
    given by keyword; ``result`` must be one of ``OUTCOMES``."""
    return _call("send_email", casino, table, to_addr, result, currency, base_unit,
                 initial_balance, balance, goal, total_time, name, from_addr=from_addr)


def get_base_units(casino, table, currency):
    """Candidate base units for the currency (USD/EUR/GBP...: 0.1, 0.2, 0.5,
    1, 2, 5; SEK/NOK/DKK: 1 ... 50; JPY: 10 ... 500; option ``base_units``).
    ValueError for a currency it does not know."""
    return _call("get_base_units", casino, table, currency)
