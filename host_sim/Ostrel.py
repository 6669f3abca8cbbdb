"""Stand-in for the host's main module: a small simulated live table.

Every host operation is a module-level function with the host's name and
signature, made from its declaration in ``sim_ops``; each forwards to the
table object in ``Ostrel.table`` (a ``sim_table.SimTable``), which logs the
call, checks its arguments, applies injected failures and scripted answers,
and otherwise simulates.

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
from sim_ops import DECLARATIONS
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


def _host_function(op):
    """The module function of one declared operation: a plain function with
    the declared parameters (so a wrong call fails as the host's own would,
    before anything is logged), forwarding to the table in force."""
    params = op.signature.parameters.values()
    positional = "".join(f"{p.name}, " for p in params if p.kind is p.POSITIONAL_OR_KEYWORD)
    keywords = ", ".join(f"{p.name!r}: {p.name}" for p in params if p.kind is p.KEYWORD_ONLY)
    source = (f"def {op.name}{op.signature}:\n"
              f"    return _table_now().call({op.name!r}, ({positional}), {{{keywords}}})\n")
    # The parameter `table` hides the module's global of that name inside.
    namespace = {"_table_now": lambda: table}
    exec(source, namespace)
    function = namespace[op.name]
    function.__doc__ = op.doc
    function.__module__ = __name__
    return function


# ---- host operations: one function per declaration in sim_ops -------------------------

globals().update({name: _host_function(op) for name, op in DECLARATIONS.items()})
