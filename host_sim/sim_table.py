"""The simulated live table behind the ``Ostrel`` stand-in.

One ``SimTable`` holds everything a live session touches: the betting window,
the seeded wheel, the layout of chips, the table's own money ledger, the
light-table phase, the files it writes, scripted answers and injected
failures, and a log of every call. ``Ostrel``'s module-level functions are
thin wrappers that forward to the table held in ``Ostrel.table``.

The betting window cycles like this::

    open --bet_time_closed--> closed --can_I_bet--> open --> ...

``bet_time_closed`` on an open window closes it, snapshots the layout into
``rounds``, spins the wheel, settles every stake (dozen 2:1, split 17:1,
others lost), remembers the layout for the repeat control and clears it.
``can_I_bet`` on a closed window opens the next one. ``result_check`` reports
the number of the last spin. So a round that skipped its bets (its first
``can_I_bet`` scripted to say no) still closes, spins and reports a number.
"""

from __future__ import annotations

import collections
import copy
import csv
import email.message
import json
import random
from dataclasses import dataclass, field
from typing import Any, Callable, NamedTuple

import sim_chips
import sim_common
from sim_chips import ChipSet, money, to_cents
from sim_ops import DECLARATIONS, OUTCOMES, check_int, check_str

OPERATIONS = tuple(DECLARATIONS)
# Answers of these move the table; a scripted answer still lets the table move
# underneath unless the script says otherwise, so the layout stays coherent.
WINDOW_OPS = frozenset({"can_I_bet", "bet_time_closed"})

# Items: minimum bet, straight, split, street, corner, dozen/column, even chance.
# The strategy reads item 5, the top stake on a dozen, in units.
DEFAULT_MAX_BETS = (0.1, 100, 200, 300, 400, 500, 1000)

DOZEN_PAYOUT = 3    # stake back plus 2:1
SPLIT_PAYOUT = 18   # stake back plus 17:1


def _changes_nothing(*args, **kwargs) -> None:
    """The simulation of an operation the table has no ``_sim_`` method for."""


class TableError(RuntimeError):
    """An action the simulated table cannot do in its present state
    (chips while betting is closed, no chip selected, no spin yet, ...)."""


class _Simulate:
    def __repr__(self) -> str:
        return "SIMULATE"


SIMULATE = _Simulate()
"""Script answer meaning "let the simulation answer this call"."""


class Call(NamedTuple):
    """One logged call of a host operation: name, positional args, keyword args."""

    name: str
    args: tuple
    kwargs: dict


class LedgerEntry(NamedTuple):
    """One money movement of the table: ``amount`` negative for a stake,
    positive for a payout; ``round`` the 1-based round it belongs to."""

    kind: str          # "stake" or "payout"
    amount: float
    target: tuple      # ("dozen", d) or ("split", (a, b))
    round: int


@dataclass(frozen=True)
class RoundRecord:
    """Snapshot of one closed betting window.

    ``dozens``/``splits`` map each target to the money on it;
    ``dozen_chips``/``split_chips`` to ``{chip value: count}``; ``payout``
    is what came back (winning stakes included), ``net`` = payout - staked,
    ``balance`` the table's balance after settling.
    """

    index: int
    number: int
    dozens: dict
    splits: dict
    dozen_chips: dict
    split_chips: dict
    staked: float
    payout: float
    net: float
    balance: float
    winners: tuple


class Layout:
    """Chips on the table: target -> {chip cents: count}.

    A target is ``("dozen", d)`` or ``("split", (a, b))``.
    """

    def __init__(self, bets: dict | None = None):
        self.bets: dict[tuple, collections.Counter] = {
            t: collections.Counter(c) for t, c in (bets or {}).items()}

    def add(self, target: tuple, cents: int, count: int = 1) -> None:
        self.bets.setdefault(target, collections.Counter())[cents] += count

    def cents_on(self, target: tuple) -> int:
        return sum(c * k for c, k in self.bets.get(target, {}).items())

    def total_cents(self) -> int:
        return sum(self.cents_on(t) for t in self.bets)

    def is_empty(self) -> bool:
        return self.total_cents() == 0

    def copy(self) -> "Layout":
        return Layout(self.bets)

    def money_by_target(self, kind: str) -> dict:
        return {t[1]: money(self.cents_on(t)) for t in sorted(self.bets, key=_target_key)
                if t[0] == kind and self.cents_on(t)}

    def chips_by_target(self, kind: str, chipset_value: Callable[[int], Any]) -> dict:
        return {t[1]: {chipset_value(c): k for c, k in sorted(self.bets[t].items(), reverse=True) if k}
                for t in sorted(self.bets, key=_target_key) if t[0] == kind and self.cents_on(t)}


def _target_key(target: tuple):
    kind, where = target
    return (kind, where if isinstance(where, tuple) else (where,))


def dozen_of(number: int) -> int:
    return (number - 1) // 12 + 1 if 1 <= number <= 36 else 0


def _wins(target: tuple, number: int) -> bool:
    kind, where = target
    return dozen_of(number) == where if kind == "dozen" else number in where


class _Script:
    def __init__(self, answers, simulate: bool):
        self.simulate = simulate
        if callable(answers):
            self.fn, self.queue = answers, None
        else:
            self.fn, self.queue = None, collections.deque(answers)

    def next(self, args: tuple, kwargs: dict):
        if self.fn is not None:
            answer = self.fn(*args, **kwargs)
        elif self.queue:
            answer = self.queue.popleft()
        else:
            return SIMULATE
        if isinstance(answer, BaseException) or (
                isinstance(answer, type) and issubclass(answer, BaseException)):
            raise answer
        return answer


@dataclass
class _Failure:
    exc: Any
    skip: int
    times: int


def _chip_table(option, default: dict) -> tuple[dict | None, Any]:
    """(per-currency mapping, or None) and the one set for any currency (or None)."""
    if option is None:
        return dict(default), None
    if isinstance(option, dict):
        return dict(option), None
    return None, tuple(option)


class SimTable:
    """A simulated live table. Build one with ``Ostrel.reset(seed, **options)``.

    Options (all keyword):
      casino, table_name, currency -- the identifiers this table answers to;
          None (default): taken from the first call, later calls must match.
      balance      -- the table's starting balance in money (default 1000).
      spins        -- winning numbers drawn first, before the seeded wheel.
      odds         -- the seeded wheel's relative odds of 0 to 36 (37 finite
                      numbers, 0 or more, some above 0); None (default):
                      each number alike.
      light_calls  -- how many first ``is_light`` calls answer True (default 0).
      max_bets     -- the ``max_bets`` answer, returned as a copy (any
                      sequence, a too-short one included; default a list of
                      ``DEFAULT_MAX_BETS``, item 5 = 500 units per dozen).
      chips        -- chip values: a dict currency -> values, or one sequence
                      used whatever the currency is called.
      base_units   -- the ``get_base_units`` answer, same forms as ``chips``.
      placement    -- "auto" (plans only where doubling saves clicks),
                      "old" (always "Old way") or "plans" (always a plan).
      strict       -- check every argument's type and range (default True).
      refuse_overdraft -- refuse chips the table balance cannot cover.

    Inspection: ``calls``, ``rounds``, ``ledger``, ``balance``, ``layout``,
    ``spins``, ``clicks``, ``saved_balances``, ``saved_records``, ``mails``,
    ``files``, ``window_open``, ``selected_chip``, ``mute_calls``,
    ``messages_spoken``.
    """

    def __init__(self, seed=0, *, casino: str | None = None, table_name: str | None = None,
                 currency=None, balance=1000, spins=(), odds=None, light_calls: int = 0,
                 max_bets=None, chips=None, base_units=None,
                 placement: str = "auto", strict: bool = True,
                 refuse_overdraft: bool = False):
        if placement not in sim_chips.PLACEMENT_MODES:
            raise ValueError(f"placement must be one of {sim_chips.PLACEMENT_MODES}: {placement!r}")
        check_int(light_calls, "light_calls", 0, 10**9)
        self.seed = seed
        self._rng = random.Random(seed)
        self._odds_draw = None if odds is None else sim_common.odds_draw(odds, self._rng.random)
        self._spin_queue: collections.deque = collections.deque()
        self.queue_spins(spins)
        self.casino, self.table_name, self.currency = casino, table_name, currency
        self.start_balance = money(to_cents(balance, "balance"))
        self.balance_cents = to_cents(balance, "balance")
        self.light_calls = light_calls
        self.max_bets_answer = list(DEFAULT_MAX_BETS) if max_bets is None else max_bets
        chips_map, chips_any = _chip_table(chips, sim_chips.DEFAULT_CHIPS)
        self._chipsets = {k: ChipSet(v) for k, v in (chips_map or {}).items()}
        self._chipset_any = ChipSet(chips_any) if chips_any is not None else None
        self._base_units, self._base_units_any = _chip_table(
            base_units, sim_chips.DEFAULT_BASE_UNITS)
        self.placement = placement
        self.strict = strict
        self.refuse_overdraft = refuse_overdraft

        self.window_open = True
        self.layout = Layout()
        self.last_bets: Layout | None = None
        self.selected_chip: int | None = None      # cents
        self.last_number: int | None = None

        self.calls: list[Call] = []
        self.errors: list[tuple[int, BaseException]] = []
        self.rounds: list[RoundRecord] = []
        self.ledger: list[LedgerEntry] = []
        self.spins: list[int] = []
        self.clicks: list[tuple] = []
        self.is_light_calls = 0
        self.mute_calls = 0
        self.messages_spoken = 0
        self.saved_balances: list[list] = []
        self.saved_records: list[list] = []
        self.mails: list[dict] = []
        self.files: list = []
        self._scripts: dict[str, _Script] = {}
        self._failures: dict[str, list[_Failure]] = {}

    # ---- configuration after creation -------------------------------------------------

    def queue_spins(self, numbers) -> None:
        """Winning numbers to draw next (0 to 36), before the seeded wheel."""
        numbers = list(numbers)
        for n in numbers:
            check_int(n, "scripted spin", 0, 36)
        self._spin_queue.extend(numbers)

    def script(self, name: str, answers, *, simulate: bool | None = None) -> None:
        """Script the answers of one operation (replacing its earlier script).

        ``answers`` is a sequence consumed one per call, after which the
        simulation answers again, or a callable ``f(*args, **kwargs)`` asked on
        every call. An answer that is an exception (instance or class) is
        raised; ``SIMULATE`` lets the simulation answer that call.

        ``simulate``: whether the table still performs the operation under a
        scripted answer (its own answer discarded). Default: True for
        ``can_I_bet`` and ``bet_time_closed`` (the window keeps cycling),
        False for every other operation (the script alone answers).
        """
        self._check_op_name(name)
        if answers is None:
            self._scripts.pop(name, None)
            return
        if simulate is None:
            simulate = name in WINDOW_OPS
        self._scripts[name] = _Script(answers, simulate)

    def fail(self, name: str, exc=None, *, after: int = 0, times: int = 1) -> None:
        """Make an operation raise ``exc`` (default a TableError) on its
        (after+1)-th call from now, for ``times`` calls in a row; the failing
        call has no effect on the table. Checked before any script."""
        self._check_op_name(name)
        if exc is None:
            exc = TableError(f"injected failure of {name}")
        self._failures.setdefault(name, []).append(_Failure(exc, after, times))

    def clear_scripts(self) -> None:
        """Drop every script and pending injected failure."""
        self._scripts.clear()
        self._failures.clear()

    def unused_scripts(self) -> dict[str, int]:
        """Operations whose scripted answer lists still hold answers, with the count left."""
        return {n: len(s.queue) for n, s in self._scripts.items() if s.queue}

    @staticmethod
    def _check_op_name(name: str) -> None:
        if name not in DECLARATIONS:
            raise ValueError(f"no host operation {name!r}; known: {', '.join(DECLARATIONS)}")

    # ---- inspection ---------------------------------------------------------------------

    @property
    def balance(self) -> float:
        """The table's balance in money: start, minus every chip placed, plus payouts."""
        return money(self.balance_cents)

    def call_names(self) -> list[str]:
        """Names of all logged calls, in order."""
        return [c.name for c in self.calls]

    def calls_to(self, name: str) -> list[tuple]:
        """Positional arguments of every logged call of one operation."""
        return [c.args for c in self.calls if c.name == name]

    def on_dozen(self, dozen: int) -> float:
        """Money now on a dozen of the current layout."""
        return money(self.layout.cents_on(("dozen", dozen)))

    def on_split(self, a: int, b: int) -> float:
        """Money now on a split of the current layout."""
        return money(self.layout.cents_on(("split", (a, b))))

    def layout_dozens(self) -> dict:
        """Current layout: dozen -> money, non-empty dozens only."""
        return self.layout.money_by_target("dozen")

    def layout_splits(self) -> dict:
        """Current layout: (a, b) -> money, non-empty splits only."""
        return self.layout.money_by_target("split")

    # ---- dispatch -----------------------------------------------------------------------

    def call(self, name: str, args: tuple, kwargs: dict):
        """Log, check, then answer one host operation (failures, script, simulation)."""
        self._check_op_name(name)
        declared = DECLARATIONS[name]
        self.calls.append(Call(name, args, dict(kwargs)))
        sim_common.record("Ostrel", name, args, kwargs)
        try:
            if self.strict:
                declared.check(self, *args, **kwargs)
            self._fire_failure(name)
            simulate = getattr(self, "_sim_" + name, _changes_nothing)
            script = self._scripts.get(name)
            if script is not None:
                answer = script.next(args, kwargs)
                if answer is not SIMULATE:
                    if script.simulate:
                        simulate(*args, **kwargs)
                    return answer
            return simulate(*args, **kwargs)
        except BaseException as exc:
            self.errors.append((len(self.calls) - 1, exc))
            raise

    def _fire_failure(self, name: str) -> None:
        pending = self._failures.get(name)
        if not pending:
            return
        due = None
        for f in pending:
            if f.skip > 0:
                f.skip -= 1
            elif due is None:
                due = f
        if due is not None:
            due.times -= 1
            if due.times <= 0:
                pending.remove(due)
            raise due.exc

    # ---- what the operations' checks bind (strict mode) -----------------------------------

    def bind(self, casino, table) -> None:
        check_str(casino, "casino")
        check_str(table, "table")
        if self.casino is None:
            self.casino = casino
        elif casino != self.casino:
            raise ValueError(f"this table belongs to casino {self.casino!r}, not {casino!r}")
        if self.table_name is None:
            self.table_name = table
        elif table != self.table_name:
            raise ValueError(f"this table is {self.table_name!r}, not {table!r}")

    def bind_currency(self, currency) -> None:
        self.chips_for(currency)
        if self.currency is None:
            self.currency = currency
        elif currency != self.currency:
            raise ValueError(f"this table plays in {self.currency!r}, not {currency!r}")

    def chips_for(self, currency) -> ChipSet:
        if self._chipset_any is not None:
            return self._chipset_any
        try:
            return self._chipsets[currency]
        except (KeyError, TypeError):
            raise ValueError(f"the simulated table has no chips for currency {currency!r}; "
                             f"known: {sorted(map(str, self._chipsets))}") from None

    # ---- the simulation ----------------------------------------------------------------

    def _sim_max_bets(self, casino, table):
        return copy.copy(self.max_bets_answer)

    def _sim_is_light(self, casino, table):
        self.is_light_calls += 1
        return self.is_light_calls <= self.light_calls

    def _sim_mute(self, casino, table):
        self.mute_calls += 1

    def _sim_speak_message(self):
        self.messages_spoken += 1

    def _sim_can_I_bet(self, casino, table):
        if not self.window_open:
            self.window_open = True
        return True

    def _sim_bet_time_closed(self, casino, table):
        if self.window_open:
            self._close_window()
        return True

    def _draw(self) -> int:
        if self._spin_queue:
            number = self._spin_queue.popleft()
        else:
            number = self._rng.randrange(37) if self._odds_draw is None else self._odds_draw()
        self.spins.append(number)
        return number

    def _close_window(self) -> None:
        layout = self.layout
        index = len(self.rounds) + 1
        number = self._draw()
        payout = 0
        winners = []
        for target in sorted(layout.bets, key=_target_key):
            stake = layout.cents_on(target)
            if stake and _wins(target, number):
                back = stake * (DOZEN_PAYOUT if target[0] == "dozen" else SPLIT_PAYOUT)
                payout += back
                winners.append(target)
                self.ledger.append(LedgerEntry("payout", money(back), target, index))
        self.balance_cents += payout
        staked = layout.total_cents()
        value = self._chip_value
        self.rounds.append(RoundRecord(
            index=index, number=number,
            dozens=layout.money_by_target("dozen"), splits=layout.money_by_target("split"),
            dozen_chips=layout.chips_by_target("dozen", value),
            split_chips=layout.chips_by_target("split", value),
            staked=money(staked), payout=money(payout), net=money(payout - staked),
            balance=self.balance, winners=tuple(winners)))
        self.last_bets = layout.copy()
        self.layout = Layout()
        self.last_number = number
        self.window_open = False

    def _chip_value(self, cents: int):
        """The configured chip value object for cents (5 rather than 5.0)."""
        try:
            chips = self.chips_for(self.currency)
        except ValueError:
            return money(cents)
        value = chips.value_of(cents)
        return money(cents) if value is None else value

    def _sim_result_check(self, casino, table, which):
        if self.last_number is None:
            raise TableError("result_check: the wheel has not spun yet (no bet_time_closed so far)")
        return self.last_number

    def _sim_click_at(self, x, y):
        self.clicks.append((x, y))

    def _require_open(self, what: str) -> None:
        if not self.window_open:
            raise TableError(f"{what}: betting is closed (ask can_I_bet for the next window first)")

    def _debit(self, target: tuple, cents: int) -> None:
        if self.refuse_overdraft and cents > self.balance_cents:
            raise TableError(f"insufficient table balance {self.balance} for {money(cents)}")
        self.balance_cents -= cents
        self.ledger.append(LedgerEntry("stake", -money(cents), target, len(self.rounds) + 1))

    def _place_selected(self, what: str, target: tuple) -> None:
        self._require_open(what)
        if self.selected_chip is None:
            raise TableError(f"{what}: no chip selected (click_at_base_unit first)")
        self._debit(target, self.selected_chip)
        self.layout.add(target, self.selected_chip)

    def _add_layout(self, what: str, extra: Layout) -> None:
        self._require_open(what)
        total = extra.total_cents()
        if self.refuse_overdraft and total > self.balance_cents:
            raise TableError(f"insufficient table balance {self.balance} for {money(total)}")
        for target, chips in extra.bets.items():
            cents = sum(c * k for c, k in chips.items())
            if cents:
                self._debit(target, cents)
                for c, k in chips.items():
                    self.layout.add(target, c, k)

    def _sim_click_at_repeat(self, casino, table, initial_balance, version):
        # After a round with nothing on the layout the control has nothing to repeat.
        self._add_layout("click_at_repeat", self.last_bets or Layout())

    def _sim_click_at_double(self, casino, table, initial_balance, version):
        self._add_layout("click_at_double", self.layout.copy())

    def _sim_find_best_combination(self, casino, table, currency, amount, version):
        return sim_chips.breakdown(self.chips_for(currency), amount, currency)

    def _sim_optimize_bet_placement(self, casino, table, currency, n, total, version):
        return sim_chips.placement(self.chips_for(currency), n, total, self.placement, currency)

    def _sim_click_at_base_unit(self, casino, table, currency, chip, balance,
                                initial_balance, version):
        self.selected_chip = to_cents(chip, "chip value")

    def _sim_click_on_twelve(self, casino, table, dozen):
        self._place_selected("click_on_twelve", ("dozen", dozen))

    def _sim_click_on_cheval(self, casino, table, a, b):
        self._place_selected("click_on_cheval", ("split", (a, b)))

    @staticmethod
    def _sim_format_time(seconds):
        seconds = int(seconds)
        hours, rest = divmod(seconds, 3600)
        minutes, secs = divmod(rest, 60)
        return f"{hours:02d}:{minutes:02d}:{secs:02d}"

    def _sim_save_balance(self, values):
        values = list(values)
        self.saved_balances.append(values)
        path = sim_common.out_dir() / "balances.jsonl"
        with open(path, "a", encoding="utf-8") as fh:
            fh.write(json.dumps({"values": values}) + "\n")
        self._wrote(path)

    def _sim_save_data(self, record):
        record = list(record)
        self.saved_records.append(record)
        path = sim_common.out_dir() / "records.csv"
        with open(path, "a", encoding="utf-8", newline="") as fh:
            csv.writer(fh).writerow(record)
        self._wrote(path)

    def _sim_send_email(self, casino, table, to_addr, result, currency, base_unit,
                        initial_balance, balance, goal, total_time, name, *, from_addr):
        mail = dict(casino=casino, table=table, to_addr=to_addr, result=result,
                    currency=currency, base_unit=base_unit, initial_balance=initial_balance,
                    balance=balance, goal=goal, total_time=total_time, name=name,
                    from_addr=from_addr)
        self.mails.append(mail)
        msg = email.message.EmailMessage()
        msg["From"] = str(from_addr)
        msg["To"] = str(to_addr)
        msg["Subject"] = f"{name} session at {casino} / {table}: {result}"
        msg["X-Host-Sim-Data"] = json.dumps(mail, default=repr)
        msg.set_content("\n".join(f"{k}: {v}" for k, v in mail.items()) + "\n")
        path = sim_common.numbered_path("mail", ".eml")
        path.write_bytes(bytes(msg))
        self._wrote(path)

    def _wrote(self, path) -> None:
        if path not in self.files:
            self.files.append(path)

    def _sim_get_base_units(self, casino, table, currency):
        if self._base_units_any is not None:
            return list(self._base_units_any)
        try:
            return list(self._base_units[currency])
        except (KeyError, TypeError):
            raise ValueError(f"the simulated host offers no base units for currency {currency!r}; "
                             f"known: {sorted(map(str, self._base_units))}") from None
