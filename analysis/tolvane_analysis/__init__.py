"""Exact analysis of the strategy's sessions, beside the estimate.

The simulated session (``Tolvane.Tolvane_Simulator``) is a Markov chain over
its balance, high-water mark, step and stake. On a fair single-zero wheel,
each of 0 to 36 coming up with probability 1/37, its chance of reaching the
goal has an exact value, which `exact_chance` computes with the simulator's
own arithmetic (its rounding, its int/float rules). `exact_live` does the
same for the session ``Tolvane_Strategy`` plays at the table: its mode, its
pairs of dozens, the table's limit and its four outcomes. `compare_base_units`
sets those figures beside the 10000-session estimate for several base units.

Every solve takes `wheel=`: None for that fair wheel, or the relative odds
of 0 to 36 (37 finite numbers, not negative), for a wheel whose numbers do
not come up alike. The estimate always spins the host's own
``Percentages.spin_wheel``, whatever `wheel` says.
"""

from __future__ import annotations

import abc
import dataclasses
import math
import operator
import os
import types
from typing import Any, Callable, Iterable, Optional, Protocol, Sequence, TypeAlias

try:
    from . import _exact
except ImportError as exc:  # the source folder, shadowing the installed package
    raise ImportError(f"tolvane_analysis's compiled module is missing beside {__file__}: use the installed "
                      f"package (make wheel, pip install), not the source folder") from exc
from . import _search
from ._inputs import SIMULATOR_DOZENS, refuse_unless_session, solved_table_limit, wheel_odds
from ._inputs import Money as Money  # the package's word for an amount, for its own modules too
from .distribution import OUTCOMES, ExactSeries, SessionWalk, exact_series, walk_live, walk_simulated

__all__ = [
    "DEFAULT_MAX_STATES",
    "SESSIONS",
    "Cancelled",
    "Candidate",
    "ChanceMap",
    "Comparison",
    "ExactResult",
    "ExactSeries",
    "HostModulesMissing",
    "LiveResult",
    "LiveSettings",
    "OUTCOMES",
    "SessionWalk",
    "chance_map",
    "compare_base_units",
    "exact_chance",
    "exact_live",
    "exact_series",
    "loss_limit_for",
    "loss_limits_for",
    "unsuitable_because",
    "wilson_interval",
    "with_estimates",
]

# A few seconds of solving at most (some 5 to 10 ns a state): every base unit
# the host offers for USD, EUR, GBP and SEK at balances up to 1000, goals up
# to 10% and loss limits up to the balance fits. One mark's states are held
# at a time, so the bound is on time more than on memory.
DEFAULT_MAX_STATES = 500_000_000
SESSIONS = 10000  # what every estimate of Tolvane_Percentage is taken over
Z_95 = 1.959963984540054  # two-sided 95% quantile of the normal distribution
# (states solved, states to solve) of the grid solves under way, as they go.
StatesProgress: TypeAlias = Callable[[int, int], None]

Cancelled = _exact.Cancelled  # raised once a call's cancel= object is set


class CancelFlag(Protocol):
    """What cancel= takes: a threading.Event, or anything with is_set()."""

    def is_set(self) -> bool: ...


def default_threads() -> int:
    """Every core this process may run on: the worker threads a call with several solves uses by default."""
    counted = getattr(os, "process_cpu_count", None)
    if counted is not None:
        return int(counted() or 1)
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def _threads(threads: int | None) -> int:
    if threads is None:
        return default_threads()
    threads = operator.index(threads)
    if threads < 1:
        raise ValueError(f"threads must be 1 or more, got {threads!r}")
    return threads


class _Walked(abc.ABC):
    """What a solved session's result answers from its distributions, the
    simulator's and the live session's alike; each walks its own session."""

    __slots__ = ()
    initial_balance: Money
    expected_final_balance: float
    _walk: Optional[SessionWalk]

    @abc.abstractmethod
    def _walk_session(self, band: bool) -> SessionWalk:
        """The session's walk, from scratch."""

    @property
    def expected_profit(self) -> float:
        """Expected final balance less the start balance: the house edge at work."""
        return self.expected_final_balance - round(self.initial_balance, 2)

    def distribution(self, *, band: bool = False) -> SessionWalk:
        """The final balance's and the rounds' exact distributions (with
        `band`, the balance's spread round by round too), walked on first
        request and kept: the figures above cost no more for them."""
        walk = self._walk
        if walk is None or (band and not walk.band and walk.still_playing[0] > 0):
            walk = self._walk_session(band)
            object.__setattr__(self, "_walk", walk)
        return walk

    def balance_quantile(self, q: float) -> Money:
        """The least final balance whose cumulative chance reaches q (0 to 1)."""
        return self.distribution().balance_quantile(q)

    def rounds_quantile(self, q: float) -> int:
        """The least number of rounds (the simulator's spins) within which the session ends with a chance of at
        least q."""
        return self.distribution().rounds_quantile(q)

    def rounds_over(self, n: int) -> float:
        """The chance the session still plays after n rounds (the simulator's spins)."""
        return self.distribution().rounds_over(n)


@dataclasses.dataclass(frozen=True, slots=True)
class ExactResult(_Walked):
    """A session's exact figures on a single-zero wheel: the fair one, or `wheel`."""

    base_unit: Money
    initial_balance: Money
    goal: Money
    max_loss: Money
    chance: float  # that the simulator answers "yes", 0 to 1
    expected_spins: float  # per session
    expected_final_balance: float
    states: int  # states that play a spin, each solved once
    marks: int  # high-water marks the session can reach
    method: str  # "grid" or "search": how it was solved, chosen from the inputs before any work
    wheel: Optional[tuple[float, ...]] = None  # the odds of 0 to 36 solved for; None: the fair wheel
    # the distributions once walked; not carried over by dataclasses.replace
    _walk: Optional[SessionWalk] = dataclasses.field(default=None, init=False, compare=False, repr=False)

    @property
    def final_balances(self) -> tuple[tuple[Money, float], ...]:
        """(final balance, probability) over every way the session ends, in rising balance, summing to 1."""
        return self.distribution().final_balances

    def _walk_session(self, band: bool) -> SessionWalk:
        return walk_simulated(self, band)


def _plain(value: Money, name: str, function: str = "exact_chance") -> Money:
    # A bool computes as the int it equals; any other subclass may not.
    if type(value) is bool:
        return int(value)
    if type(value) in (int, float):
        return value
    raise TypeError(f"{function}() solves sessions in ints and floats; {name} is of type {type(value).__name__}")


def _checked(function: str, base_unit: Money, initial_balance: Money,
             amounts: Iterable[Money]) -> tuple[Money, Money]:
    # The simulator's checks and set-up, in its order; the values as solved.
    if base_unit <= 0:
        raise ValueError(f"{function}() needs a base unit greater than 0, got {base_unit!r}")
    round(initial_balance, 2)
    for value in amounts:
        round(value, 2)
    return _plain(base_unit, "base_unit"), _plain(initial_balance, "initial_balance")


def exact_chance(base_unit: Money, initial_balance: Money, goal: Money, max_loss: Money, *,
                 max_states: int = DEFAULT_MAX_STATES, wheel: Iterable[float] | None = None,
                 cancel: CancelFlag | None = None, progress: StatesProgress | None = None) -> ExactResult:
    """The exact figures of ``Tolvane_Simulator(base_unit, initial_balance, goal, max_loss)``
    when every spin is each of 0 to 36 with probability 1/37, or with the
    odds `wheel` gives them (number n with wheel[n] / sum(wheel)).

    Bad input fails as the simulator fails: the same refusals of a base unit,
    the TypeError of comparing or rounding a non-number. Numbers other than
    ints and floats (Decimal, Fraction, ...) are refused with a TypeError.
    What cannot be a session gets a ValueError naming the argument: an
    amount that is not finite or not above 0 (to the cent), a base unit
    whose first stake rounds to 0.00, a loss limit above the balance. Ints at
    or past 2**53 get a ValueError, and so does a session with more than
    `max_states` states that play a spin (saying how many it has) or one
    that would hold more than the memory budget, before they are solved. A
    wheel that is not 37 finite odds, 0 or more, ints or floats, with some
    number of dozen 1 or 2 above 0, gets a TypeError or ValueError naming it
    before any work. The solve runs on a worker thread with the GIL
    released: Ctrl-C ends it with KeyboardInterrupt, and `cancel` (a
    threading.Event or anything with is_set()) once set with Cancelled, both
    within a tenth of a second. `progress(states solved, states to solve)`
    hears a grid solve as it goes.
    """
    max_states = operator.index(max_states)
    args, odds, result = _chance_prepared(base_unit, initial_balance, goal, max_loss, wheel)
    return result(_exact.solve(*args, max_states, "best", odds, cancel, progress))


_Solved: TypeAlias = tuple[Any, ...]  # what the compiled core returns for one session
# solve_live's first eleven arguments: the money, the table limit as solved, the five ints of the pairs, the mode
_LiveArgs: TypeAlias = tuple[Money, Money, Money, Money, Money | None, int, int, int, int, int, bool]


def _chance_prepared(base_unit: Money, initial_balance: Money, goal: Money, max_loss: Money,
                     wheel: Iterable[float] | None) -> tuple[tuple[Money, Money, Money, Money],
                                                             tuple[float, ...] | None, Callable[[_Solved], ExactResult]]:
    # exact_chance's checks, in the simulator's order: the values to solve, and its result from their solve.
    if base_unit <= 0:
        raise ValueError(f"exact_chance() needs a base unit greater than 0, got {base_unit!r}")
    round(initial_balance, 2)
    round(max_loss, 2)
    round(goal, 2)
    values = [_plain(v, n) for v, n in ((base_unit, "base_unit"), (initial_balance, "initial_balance"),
                                        (goal, "goal"), (max_loss, "max_loss"))]
    refuse_unless_session("exact_chance", base_units=[("base_unit", values[0])], initial_balance=values[1],
                          goals=[("goal", values[2])], max_losses=[("max_loss", values[3])])
    odds = wheel_odds("exact_chance", wheel, SIMULATOR_DOZENS)

    def result(solved: _Solved) -> ExactResult:
        chance, spins, final, states, marks, _widest, method = solved
        return ExactResult(base_unit, initial_balance, goal, max_loss, chance, spins, final, states, marks, method,
                           odds)

    return (values[0], values[1], values[2], values[3]), odds, result


@dataclasses.dataclass(frozen=True, slots=True)
class _Solving:
    """How a call with several solves runs them: its workers, cancel object and states progress."""

    threads: int
    cancel: CancelFlag | None = None
    progress: StatesProgress | None = None

    def many(self, sessions: Sequence[tuple[Money, ...]], live: Sequence[tuple[Any, ...]],
             odds: tuple[float, ...] | None, max_states: int,
             done: Callable[[int], None] | None = None) -> tuple[list[_Solved], list[_Solved]]:
        solved, played = _exact.solve_many(sessions, live, odds, max_states, done, self.threads, self.cancel,
                                           self.progress)
        return solved, played


@dataclasses.dataclass(frozen=True, slots=True)
class ChanceMap:
    """The exact figures over goals (rows) and loss limits (columns)."""

    base_unit: Money
    initial_balance: Money
    goals: tuple[Money, ...]
    max_losses: tuple[Money, ...]
    chance: tuple[tuple[float, ...], ...]  # chance[i][j] for goals[i] and max_losses[j], 0 to 1 (of "Won" for the live session)
    expected_profit: tuple[tuple[float, ...], ...]
    expected_spins: tuple[tuple[float, ...], ...]  # spins of the simulator's session, rounds of the live one
    solved: int  # solves run: one per column on the grid, else one per entry; the other entries their column's
    states: int  # states solved in all
    wheel: Optional[tuple[float, ...]] = None  # as ExactResult.wheel
    live: Optional[LiveSettings] = None  # the live session mapped; None: the simulator's
    # the live session's outcomes[i][j], outcome -> probability
    outcomes: Optional[tuple[tuple[types.MappingProxyType[str, float], ...], ...]] = None


def chance_map(base_unit: Money, initial_balance: Money, goals: Iterable[Money], max_losses: Iterable[Money], *,
               live: Optional[LiveSettings] = None, max_states: int = DEFAULT_MAX_STATES,
               progress: Callable[[int, int], None] | None = None,
               wheel: Iterable[float] | None = None, threads: int | None = None,
               cancel: CancelFlag | None = None, states_progress: StatesProgress | None = None) -> ChanceMap:
    """`exact_chance` for every goal and loss limit, at one base unit and start balance;
    with `live`, `exact_live` on those settings and table.

    A session's play never reads its goal: the goal enters the loop test and
    the outcome alone, and a balance reaches a new height only at a new
    high-water mark. So the session with a narrower goal is the one with the
    widest goal stopped the first time its mark reaches the narrower goal,
    and one solve per loss limit (a column) gives every goal of it: from the
    lowest mark up, what each mark's states pass on to the ending, the rounds
    and the marks above it, summed for each goal over the marks below it.
    The figures are the same equations as each entry's own solve, summed in
    another order (equal to about 1e-14). Where the grid does not hold a
    column (the search, the "Conservative" mode, a start that ends at once)
    each entry is its own solve. `progress(done, total)` is called as
    entries are done; `max_states` bounds each solve; `wheel` as for
    `exact_chance`, one wheel for every entry. Every goal and loss limit is
    checked as `exact_chance` checks them before the first solve. The
    solves are spread over `threads` worker threads (default: every core the
    process may use), with the same figures for any count; `cancel` and
    Ctrl-C as for `exact_chance`, `states_progress` as its `progress`.
    """
    max_states = operator.index(max_states)
    workers = _threads(threads)
    live = _live_checked(live)
    goals, max_losses = tuple(goals), tuple(max_losses)
    if not goals or not max_losses:
        raise ValueError("chance_map() needs at least one goal and one loss limit")
    unit, balance = _checked("chance_map", base_unit, initial_balance, goals + max_losses)
    plain_goals = [_plain(g, "a goal") for g in goals]
    plain_losses = [_plain(m, "a loss limit") for m in max_losses]
    refuse_unless_session("chance_map", base_units=[("base_unit", unit)], initial_balance=balance,
                          goals=[(f"goals[{i}]", g) for i, g in enumerate(plain_goals)],
                          max_losses=[(f"max_losses[{j}]", m) for j, m in enumerate(plain_losses)],
                          **_live_checks("chance_map", live))
    odds = wheel_odds("chance_map", wheel, SIMULATOR_DOZENS if live is None else _live_dozens(live.settings))
    if live is not None:
        return _live_map(base_unit, initial_balance, goals, max_losses, live, max_states, progress, odds,
                         _Solving(workers, cancel, states_progress))
    one_done = _counting(progress, len(goals) * len(max_losses))
    entries = _exact.map(unit, balance, plain_goals, plain_losses, max_states, one_done, odds, workers, cancel,
                         states_progress)
    start = round(initial_balance, 2)
    rows = [entries[i * len(max_losses):(i + 1) * len(max_losses)] for i in range(len(goals))]
    return ChanceMap(
        base_unit, initial_balance, goals, max_losses,
        chance=tuple(tuple(v[0] for v, _, _ in row) for row in rows),
        expected_profit=tuple(tuple(v[2] - start for v, _, _ in row) for row in rows),
        expected_spins=tuple(tuple(v[1] for v, _, _ in row) for row in rows),
        solved=sum(1 for _, states, _ in entries if states > 0),
        states=sum(states for _, states, _ in entries), wheel=odds)


def loss_limit_for(chance: float, base_unit: Money, initial_balance: Money, goal: Money, *,
                   upper: Money | None = None, live: Optional[LiveSettings] = None,
                   max_states: int = DEFAULT_MAX_STATES, wheel: Iterable[float] | None = None,
                   threads: int | None = None, cancel: CancelFlag | None = None,
                   states_progress: StatesProgress | None = None) -> ExactResult | LiveResult | None:
    """The least loss limit whose exact chance reaches `chance` for `goal`,
    with its figures; None when `upper` (the start balance unless given, and
    no more than it) falls short. With `live`, the chance of "Won" of the
    live session on those settings and table, and its LiveResult.

    A larger loss limit never lowers the chance: the spins of a session end
    at the same point or later, and a session that reached the goal within
    the smaller limit reaches it the same way within the larger. So a
    search on the exact chance finds the least one: to the cent, or to
    the unit where the balance and the base unit are ints (then nothing in
    between plays differently). Live play's round holds to this too: its
    loss limit enters the loop test alone (and the naming of an outcome other
    than "Won"); the mode, the switch and the table's limit never read it.
    Both hold on any wheel (`wheel` as for `exact_chance`): the argument
    follows each sequence of numbers. Each round of the search solves
    `threads` loss limits at once, set about the limit the chances known so
    far point to; the answer is the same for any count. Outside the
    "Conservative" mode a probe's chance comes from marks shared between
    loss limits (docs/exact.md), the same equations as its own solve summed
    in another order, and so do the simulator's answer's figures. `cancel` and
    `states_progress` as for `chance_map`.
    """
    max_states = operator.index(max_states)
    return _least_limits("loss_limit_for", chance, base_unit, initial_balance, (goal,), upper, live, max_states,
                         wheel, _Solving(_threads(threads), cancel, states_progress))[0]


def loss_limits_for(chance: float, mapped: ChanceMap, *, upper: Money | None = None,
                    max_states: int = DEFAULT_MAX_STATES, threads: int | None = None,
                    cancel: CancelFlag | None = None, progress: Callable[[int, int], None] | None = None,
                    states_progress: StatesProgress | None = None) -> tuple[ExactResult | LiveResult | None, ...]:
    """`loss_limit_for` for every goal of a map, at its base unit, balance,
    wheel and session (live or not): per goal, the same limit and figures.

    The map's chances bracket each goal's search between two of its loss
    limits, and every goal's probes of a round are solved together on the
    `threads` workers. `progress(done, total)` as goals are done; `cancel`
    and `states_progress` as for `chance_map`.
    """
    if not isinstance(mapped, ChanceMap):
        raise TypeError(f"loss_limits_for() takes a ChanceMap, not {type(mapped).__name__}")
    max_states = operator.index(max_states)
    found = _counting(progress, len(mapped.goals))
    return tuple(_least_limits("loss_limits_for", chance, mapped.base_unit, mapped.initial_balance, mapped.goals,
                               upper, mapped.live, max_states, mapped.wheel,
                               _Solving(_threads(threads), cancel, states_progress), mapped, found))


def _least_limits(function: str, chance: float, base_unit: Money, initial_balance: Money, goals: Sequence[Money],
                  upper: Money | None, live: Optional[LiveSettings], max_states: int, wheel: Iterable[float] | None,
                  solving: _Solving, mapped: ChanceMap | None = None,
                  found: Callable[[int], None] | None = None) -> list[ExactResult | LiveResult | None]:
    # loss_limit_for's checks, then every goal's search at once (_search.py).
    target = float(chance)
    if not 0 <= target <= 1:
        raise ValueError(f"{function}() needs a chance from 0 to 1, got {chance!r}")
    live = _live_checked(live)
    if upper is None:
        upper = initial_balance
    unit, balance = _checked(function, base_unit, initial_balance, (*goals, upper))
    one = len(goals) == 1 and mapped is None
    refuse_unless_session(function, base_units=[("base_unit", unit)], initial_balance=balance,
                          goals=[("goal" if one else f"goals[{i}]", _plain(g, "goal", function))
                                 for i, g in enumerate(goals)],
                          max_losses=[("upper", _plain(upper, "upper", function))],
                          **_live_checks(function, live))
    wheel_odds(function, wheel, SIMULATOR_DOZENS if live is None else _live_dozens(live.settings))
    whole = type(balance) is int and type(unit) is int

    def limit(ticks: int) -> Money:
        return ticks if whole else round(ticks / 100, 2)

    # Each (goal, tick) solved on its own so far; the probes' chances come
    # from the cache of marks where the grid solves the session outside the
    # "Conservative" mode, and the answers are then solved on their own.
    known: dict[tuple[int, int], ExactResult | LiveResult] = {}
    top_limit = _plain(upper, "upper", function)
    cache = _limit_cache(unit, balance, max(_plain(g, "goal", function) for g in goals), top_limit, live, wheel)

    def own(asks: list[tuple[int, int]]) -> None:
        if not asks:
            return
        # The costliest first (the widest limits and goals), so that no long solve starts last.
        order = sorted(range(len(asks)), key=lambda k: (asks[k][1], goals[asks[k][0]]), reverse=True)
        results = _limit_solves(base_unit, initial_balance, [(goals[asks[k][0]], limit(asks[k][1])) for k in order],
                                live, wheel, max_states, solving)
        for k, result in zip(order, results):
            known[asks[k]] = result

    def solved(asks: list[tuple[int, int]]) -> list[tuple[float, tuple[int, int]]]:
        chances = [math.nan] * len(asks)
        if cache is not None:
            chances = _exact.limit_chances(cache, [(_plain(goals[i], "goal", function), limit(t)) for i, t in asks],
                                           max_states, solving.threads, solving.cancel, solving.progress)
        own([ask for ask, c in zip(asks, chances) if math.isnan(c) and ask not in known])
        return [(_won(known[ask]) if math.isnan(c) else c, ask) for ask, c in zip(asks, chances)]

    def answers(keys: Sequence[tuple[int, int] | None]) -> list[ExactResult | LiveResult | None]:
        missing = sorted({k for k in keys if k is not None and k not in known})
        if cache is not None and live is None and missing:
            # The simulator's figures from the marks its probes passed: the
            # same equations as the answer's own solve, summed in another order.
            sessions = [(goals[i], limit(t)) for i, t in missing]
            figures = _exact.limit_figures(cache, [(_plain(g, "goal", function), m) for g, m in sessions], max_states,
                                           solving.threads, solving.cancel, solving.progress)
            for key, (goal, max_loss), solved in zip(missing, sessions, figures):
                if solved is not None:
                    known[key] = _chance_prepared(base_unit, initial_balance, goal, max_loss, wheel)[2](solved)
        own(sorted({k for k in keys if k is not None and k not in known}))
        if cache is not None and found is not None:
            for i in range(len(keys)):
                found(i)
        return [None if k is None else known[k] for k in keys]

    # The least loss limit is one tick: a limit of 0 plays no spin.
    top = math.floor(top_limit) if whole else round(round(top_limit, 2) * 100)
    if top < 1:
        return [None] * len(goals)
    if target == 0:  # every limit reaches
        return answers([(i, 1) for i in range(len(goals))])
    grain = max(1, math.floor(unit) if whole else round(min(unit, top_limit) * 100))

    def fresh() -> _search.Bracket[tuple[int, int]]:
        return _search.Bracket(0, top, True, {0: 0.0}, grain=grain)

    brackets = [fresh() for _ in goals]
    if mapped is not None:
        for i, b in enumerate(brackets):
            _bracketed(b, mapped.max_losses, mapped.chance[i], target, limit, top)
            if b.low >= b.high:  # a map out of step with the solves: the search starts afresh
                brackets[i] = fresh()
    keys = _search.least_ticks(brackets, target, solving.threads, solved, None if cache is not None else found)
    return answers(keys)


def _won(result: ExactResult | LiveResult) -> float:
    return result.won if isinstance(result, LiveResult) else result.chance


def _limit_cache(unit: Money, balance: Money, goal: Money, max_loss: Money, live: Optional[LiveSettings],
                 wheel: Iterable[float] | None) -> object | None:
    """The cache of marks shared by the sessions of a search (its goals and
    loss limits up to these), or None where the grid would solve it in the
    "Conservative" mode, whose marks are not passed forward."""
    if live is None:
        return _exact.limit_cache(unit, balance, goal, max_loss, None, 1, 2, 0, 1, 2, False, True,
                                  wheel_odds("loss_limit_for", wheel, SIMULATOR_DOZENS))
    args, odds, _ = _live_prepared(unit, balance, goal, max_loss, live.settings, live.table_limit, wheel)
    if args[10]:
        return None
    return _exact.limit_cache(*args, False, odds)


def _bracketed(bracket: _search.Bracket[Any], max_losses: Sequence[Money], chances: Sequence[float], target: float,
               limit: Callable[[int], Money], top: int) -> None:
    """A goal's search set between the map's loss limits that are ticks: the
    highest that falls short and the least that reaches, where the map's
    chance is clear of the target (an int limit and its float solve alike:
    the loss limit enters the loop test as a difference of amounts below 2**53)."""
    whole = type(limit(1)) is int
    for max_loss, chance in zip(max_losses, chances):
        if type(max_loss) not in (int, float) or not math.isfinite(max_loss):
            continue
        tick = round(max_loss) if whole else round(max_loss * 100)
        if not 1 <= tick <= top or limit(tick) != max_loss:
            continue
        if chance >= target + _search.MAP_MARGIN and tick <= bracket.high:
            bracket.high, bracket.top_open = tick, False
            bracket.chances[tick] = chance
        elif chance < target - _search.MAP_MARGIN and tick > bracket.low:
            bracket.low = tick
            bracket.chances[tick] = chance


def _limit_solves(base_unit: Money, initial_balance: Money, sessions: list[tuple[Money, Money]],
                  live: Optional[LiveSettings], wheel: Iterable[float] | None, max_states: int,
                  solving: _Solving) -> list[ExactResult | LiveResult]:
    """The exact solve of each (goal, loss limit), as exact_chance or exact_live solves it, together on the workers."""
    if live is not None:
        prepared = [_live_prepared(base_unit, initial_balance, goal, max_loss, live.settings, live.table_limit, wheel)
                    for goal, max_loss in sessions]
        raws = solving.many([], [args for args, _, _ in prepared], prepared[0][1], max_states)[1]
        return [result(raw) for (_, _, result), raw in zip(prepared, raws)]
    chances = [_chance_prepared(base_unit, initial_balance, goal, max_loss, wheel) for goal, max_loss in sessions]
    solved = solving.many([args for args, _, _ in chances], [], chances[0][1], max_states)[0]
    return [result(raw) for (_, _, result), raw in zip(chances, solved)]


@dataclasses.dataclass(frozen=True, slots=True)
class LiveResult(_Walked):
    """A live session's exact figures on a single-zero wheel (the fair one, or
    `wheel`), every round reading a result (the host never misses a betting window)."""

    base_unit: Money
    initial_balance: Money
    goal: Money
    max_loss: Money
    settings: tuple[Any, ...]
    table_limit: Money | None
    outcomes: types.MappingProxyType[str, float]  # outcome -> probability, summing to 1
    expected_rounds: float
    rounds_sd: float
    expected_final_balance: float
    # outcome -> mean final balance within it, None if it never happens
    final_balance: types.MappingProxyType[str, float | None]
    # outcome -> its standard deviation, None if it never happens
    final_balance_sd: types.MappingProxyType[str, float | None]
    states: int  # states solved, each once (on the grid: every cell of its rows, some never reached)
    pair_in_state: bool  # the pairs return differently, so the pair in force is part of the state
    method: str  # "grid" or "search": how it was solved, chosen from the inputs before any work
    wheel: Optional[tuple[float, ...]] = None  # as ExactResult.wheel
    # the distributions once walked; not carried over by dataclasses.replace
    _walk: Optional[SessionWalk] = dataclasses.field(default=None, init=False, compare=False, repr=False)

    @property
    def final_balances(self) -> tuple[tuple[str, Money, float], ...]:
        """(outcome, final balance, probability) over every way the session
        ends, by outcome in OUTCOMES' order, then rising balance; summing to 1."""
        return self.distribution().ends

    def _walk_session(self, band: bool) -> SessionWalk:
        return walk_live(self, band)

    @property
    def won(self) -> float:
        return self.outcomes["Won"]

    def time_at_table(self, seconds_per_round: float) -> tuple[float, float]:
        """The expected time of the session in seconds and its standard deviation."""
        return self.expected_rounds * seconds_per_round, self.rounds_sd * seconds_per_round

    def time_quantiles(self, seconds_per_round: float,
                       quantiles: Sequence[float] = (0.1, 0.5, 0.9)) -> tuple[float, ...]:
        """The time at the table in seconds within which the session ends
        with each chance of `quantiles`: rounds_quantile(q) rounds each."""
        return tuple(self.rounds_quantile(q) * seconds_per_round for q in quantiles)


def _dozen_rows_checked(first: int, second: int) -> None:
    # Live play's winning_numbers at the first loss: range() over the dozens
    # from the higher down, and the first dozen without rows a KeyError.
    for d in (first, second):
        if type(d) not in (int, bool):
            raise TypeError(f"exact_live() solves dozens given as ints; got {type(d).__name__}")
    if {first, second} == {1, 3}:
        return
    for dozen in range(max(first, second), min(first, second) - 1, -1):
        if dozen not in (1, 2, 3):
            raise KeyError(dozen)


def _live_items(settings: Sequence[Any]) -> tuple[Any, ...]:
    # Live play reads the six settings by index; 0 has it read the host's saved form.
    if settings == 0:  # type: ignore[comparison-overlap]  # from a caller without types
        raise ValueError("exact_live() needs the six settings: 0 has live play read the host's saved form")
    return tuple(settings[i] for i in range(6))


def _live_pairs(items: tuple[Any, ...]) -> tuple[Any, ...]:
    """The settings as the solve plays them: the pair after a switch the
    first where there is none."""
    first, second, switch_after, first_after, second_after, mode = items
    if type(switch_after) not in (int, bool):
        raise TypeError(f"exact_live() solves switch_after given as an int; got {type(switch_after).__name__}")
    _dozen_rows_checked(first, second)
    if switch_after != 0:
        _dozen_rows_checked(first_after, second_after)
    else:
        first_after, second_after = first, second
    return first, second, switch_after, first_after, second_after, mode


def exact_live(base_unit: Money, initial_balance: Money, goal: Money, max_loss: Money, settings: Sequence[Any],
               table_limit: Money | None = None, *, max_states: int = DEFAULT_MAX_STATES,
               wheel: Iterable[float] | None = None, cancel: CancelFlag | None = None,
               progress: StatesProgress | None = None) -> LiveResult:
    """The exact outcomes of ``Tolvane_Strategy`` with these money arguments
    and `settings` (its six settings as a list, as its `number` takes them) at
    a table whose `max_bets` item 5 is `table_limit` (None: no limit), when
    every round reads a result and each of 0 to 36 comes up with probability
    1/37, or with the odds `wheel` gives them (as for `exact_chance`, some
    number of a dozen in play above 0).

    Bad input fails as live play fails, before any work: a base unit of 0 or
    less, a non-number, settings it cannot index, a pair of dozens in play
    that live play's winning_numbers refuses (KeyError). Beyond that, dozens
    and switch_after must be ints, amounts and the table limit ints or floats
    (TypeError), ints below 2**53 (ValueError). What cannot be a session gets
    a ValueError naming the argument, as for `exact_chance`, and so do a
    table limit of 0 or less (None or inf: no limit) and a mode other than
    "Conservative" or "Agressive" (TypeError for one that is no str). A
    session with more than `max_states` states that play a round, or that
    would hold more than the memory budget, gets a ValueError before they are
    solved. Ctrl-C, `cancel` and `progress` as for `exact_chance`.
    """
    max_states = operator.index(max_states)
    if max_states < 0:
        raise ValueError("max_states must be 0 or more")
    args, odds, result = _live_prepared(base_unit, initial_balance, goal, max_loss, settings, table_limit, wheel)
    return result(_exact.solve_live(*args, max_states, "best", odds, cancel, progress))


def _live_prepared(base_unit: Money, initial_balance: Money, goal: Money, max_loss: Money, settings: Sequence[Any],
                   table_limit: Money | None, wheel: Iterable[float] | None
                   ) -> tuple[_LiveArgs, tuple[float, ...] | None, Callable[[_Solved], LiveResult]]:
    # exact_live's checks, in live play's order: the arguments to solve, and its result from their solve.
    if base_unit <= 0:
        raise ValueError(f"exact_live() needs a base unit greater than 0, got {base_unit!r}")
    items = _live_items(settings)
    round(initial_balance, 2)
    round(max_loss, 2)
    round(goal, 2)
    first, second, switch_after, first_after, second_after, mode = _live_pairs(items)
    values = [_plain(v, n) for v, n in ((base_unit, "base_unit"), (initial_balance, "initial_balance"),
                                        (goal, "goal"), (max_loss, "max_loss"))]
    limit = None if table_limit is None else _plain(table_limit, "table_limit")
    refuse_unless_session("exact_live", base_units=[("base_unit", values[0])], initial_balance=values[1],
                          goals=[("goal", values[2])], max_losses=[("max_loss", values[3])], table_limit=limit,
                          mode=mode)
    odds = wheel_odds("exact_live", wheel, (first, second, first_after, second_after))
    pairs = (int(first), int(second), int(switch_after), int(first_after), int(second_after))
    args: _LiveArgs = (values[0], values[1], values[2], values[3], solved_table_limit(limit), *pairs,
                       mode == "Conservative")

    def result(solved: _Solved) -> LiveResult:
        return _live_result(base_unit, initial_balance, goal, max_loss, items, table_limit, solved, odds)

    return args, odds, result


def _live_result(base_unit: Money, initial_balance: Money, goal: Money, max_loss: Money, items: tuple[Any, ...],
                 table_limit: Money | None, solved: _Solved, odds: tuple[float, ...] | None = None) -> LiveResult:
    chances, sums, squares, offset, rounds, rounds_sq, states, _largest, pair_in_state, method = solved
    mean: dict[str, float | None] = {}
    sd: dict[str, float | None] = {}
    for o, p, s1, s2 in zip(OUTCOMES, chances, sums, squares):
        if p == 0:
            mean[o] = sd[o] = None
            continue
        mean[o] = offset + s1 / p
        sd[o] = math.sqrt(max(0.0, s2 / p - (s1 / p) ** 2))
    return LiveResult(base_unit, initial_balance, goal, max_loss, items, table_limit,
                      types.MappingProxyType(dict(zip(OUTCOMES, chances))), rounds,
                      math.sqrt(max(0.0, rounds_sq - rounds * rounds)), offset + math.fsum(sums),
                      types.MappingProxyType(mean),
                      types.MappingProxyType(sd), states, pair_in_state, method, odds)


@dataclasses.dataclass(frozen=True, slots=True)
class LiveSettings:
    """The live session a comparison asks about: the six settings, and the
    table's limit per dozen (None: no limit)."""

    settings: Sequence[Any]
    table_limit: Money | None = None


def _live_checked(live: Optional[LiveSettings]) -> Optional[LiveSettings]:
    if live is not None and not isinstance(live, LiveSettings):
        raise TypeError(f"live must be a LiveSettings, not {type(live).__name__}")
    return live


def _counting(progress: Callable[[int, int], None] | None, total: int) -> Callable[[int], None]:
    """A callback for each part done, in any order, that reports (done, total) to `progress`."""
    done = 0

    def one_done(_index: int) -> None:
        nonlocal done
        done += 1
        if progress is not None:
            progress(done, total)

    return one_done


def _live_checks(function: str, live: Optional[LiveSettings]) -> dict[str, Any]:
    """What the refusals check of `live` (nothing without it), once live
    play's own checks of its settings have passed: its table limit and mode."""
    if live is None:
        return {}
    mode = _live_pairs(_live_items(live.settings))[5]
    limit = None if live.table_limit is None else _plain(live.table_limit, "table_limit", function)
    return {"table_limit": limit, "mode": mode}


def _live_dozens(settings: Sequence[Any]) -> tuple[Any, ...]:
    """The dozens the live session bets on, before and after a switch, once
    live play's own checks of its settings have passed."""
    first, second, _switch_after, first_after, second_after, _mode = _live_pairs(_live_items(settings))
    return first, second, first_after, second_after


def _live_map(base_unit: Money, initial_balance: Money, goals: tuple[Money, ...], max_losses: tuple[Money, ...],
              live: LiveSettings, max_states: int, progress: Callable[[int, int], None] | None,
              odds: tuple[float, ...] | None, solving: _Solving) -> ChanceMap:
    # The checks exact_live makes of the settings and the table, then the engine's map.
    items = _live_items(live.settings)
    first, second, switch_after, first_after, second_after, mode = _live_pairs(items)
    limit = None if live.table_limit is None else _plain(live.table_limit, "table_limit", "chance_map")
    pairs = (int(first), int(second), int(switch_after), int(first_after), int(second_after))
    one_done = _counting(progress, len(goals) * len(max_losses))
    entries = _exact.map_live(_plain(base_unit, "base_unit"), _plain(initial_balance, "initial_balance"),
                              [_plain(g, "a goal") for g in goals], [_plain(m, "a loss limit") for m in max_losses],
                              solved_table_limit(limit), *pairs, mode == "Conservative", max_states, one_done,
                              odds, solving.threads, solving.cancel, solving.progress)
    start = round(initial_balance, 2)
    rows = [entries[i * len(max_losses):(i + 1) * len(max_losses)] for i in range(len(goals))]
    # As exact_live reads its figures: the final balance the offset and every outcome's sum.
    return ChanceMap(
        base_unit, initial_balance, goals, max_losses,
        chance=tuple(tuple(e[0][0] for e in row) for row in rows),
        expected_profit=tuple(tuple(e[2] + math.fsum(e[1]) - start for e in row) for row in rows),
        expected_spins=tuple(tuple(e[3] for e in row) for row in rows),
        solved=sum(1 for e in entries if e[4] > 0), states=sum(e[4] for e in entries), wheel=odds,
        live=live,
        outcomes=tuple(tuple(types.MappingProxyType(dict(zip(OUTCOMES, e[0]))) for e in row) for row in rows))


def wilson_interval(successes: int, trials: int, z: float = Z_95) -> tuple[float, float]:
    """Wilson score interval for a binomial proportion, as fractions 0 to 1."""
    if trials <= 0:
        raise ValueError("the interval needs at least one trial")
    p = successes / trials
    z2 = z * z
    denominator = 1 + z2 / trials
    centre = (p + z2 / (2 * trials)) / denominator
    half = z / denominator * math.sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials))
    return max(0.0, centre - half), min(1.0, centre + half)


def unsuitable_because(candidate: Money, initial_balance: Money, goal: Money, max_loss: Money) -> str:
    """Why the base-unit search skips a candidate ("" when it does not): its
    three tests, in its order."""
    for limit, name in ((goal, "goal"), (initial_balance, "balance"), (max_loss, "loss limit")):
        if not candidate <= limit:
            return f"above the {name}"
    return ""


@dataclasses.dataclass(frozen=True, slots=True)
class Candidate:
    """One base unit of a comparison."""

    base_unit: Money
    unsuitable: str  # why the search skips it, "" when suitable
    exact: Optional[ExactResult]  # for suitable candidates
    estimate: Optional[float] = None  # Tolvane_Percentage, in percent, with simulate=True
    interval: Optional[tuple[float, float]] = None  # its 95% Wilson interval, fractions
    live: Optional[LiveResult] = None  # for suitable candidates, with live=
    settings: Optional[LiveSettings] = None  # the live settings `live` is for, with live=

    @property
    def suitable(self) -> bool:
        return not self.unsuitable


@dataclasses.dataclass(frozen=True, slots=True)
class Comparison:
    initial_balance: Money
    goal: Money
    max_loss: Money
    # one per base unit; with several live settings, one per settings and base unit, settings by settings
    candidates: tuple[Candidate, ...]
    exact_choice: Optional[Candidate]  # highest exact chance among the suitable (of "Won" with live=), the first of equals
    search_choice: Optional[Candidate]  # what the search picks from the estimates (simulate=True)
    simulated: bool
    live: Optional[LiveSettings] = None  # the live settings when one was given; with several, None
    wheel: Optional[tuple[float, ...]] = None  # as ExactResult.wheel
    settings: tuple[LiveSettings, ...] = ()  # every live settings compared, in order; () without live=

    @property
    def base_unit_rows(self) -> tuple[Candidate, ...]:
        """One candidate per base unit, in order: the simulator's figures are
        the same for every live settings, so the first settings' rows."""
        return self.candidates[:len(self.candidates) // max(1, len(self.settings))]

    @property
    def simulator_choice(self) -> Optional[Candidate]:
        """The suitable candidate with the highest exact chance of the simulator's session."""
        suitable = [r for r in self.base_unit_rows if r.suitable]
        return max(suitable, key=_chosen_by(None)) if suitable else None


class HostModulesMissing(ImportError):
    """The estimate needs the strategy module, which imports the host's modules at load."""


def _estimator() -> Callable[[Money, Money, Money, Money, object, bool], float]:
    try:
        import Tolvane
    except ImportError as exc:
        if exc.name == "Tolvane":
            raise HostModulesMissing("simulate=True needs the strategy module Tolvane, which is not installed") from None
        raise HostModulesMissing(f"simulate=True needs the host's modules, which the strategy module imports "
                                 f"at load (Ostrel, Percentages, pyautogui, Live_Graph): {exc}") from None
    return Tolvane.Tolvane_Percentage


def compare_base_units(base_units: Iterable[Money], initial_balance: Money, goal: Money, max_loss: Money, *,
                       simulate: bool = False, live: LiveSettings | Sequence[LiveSettings] | None = None,
                       max_states: int = DEFAULT_MAX_STATES,
                       progress: Callable[[int, Money], None] | None = None,
                       wheel: Iterable[float] | None = None, threads: int | None = None,
                       cancel: CancelFlag | None = None, states_progress: StatesProgress | None = None) -> Comparison:
    """Each base unit with the search's suitability, its exact figures and,
    with `simulate`, the 10000-session estimate of Tolvane_Percentage. With
    `live`, each suitable candidate also gets the exact outcomes of the live
    session on those settings and table, and the exact choice is the one most
    likely to end "Won". `live` may also be a list of LiveSettings (modes,
    table limits, dozens side by side): then there is a candidate per
    settings and base unit, and the exact choice names the settings too.
    The exact figures are on `wheel` (as for `exact_chance`); the estimate
    spins the host's own wheel.

    Every candidate (one the search skips included), the amounts and every
    live settings are checked as `exact_chance` and `exact_live` check them
    before the first solve. `progress(index, base_unit)` is called after
    each base unit (of each settings), in order, once all are solved (and
    estimated); `threads`, `cancel` and `states_progress` as for `chance_map`.
    """
    candidates = list(base_units)
    if not candidates:
        raise ValueError("compare_base_units() needs at least one base unit")
    max_states = operator.index(max_states)
    solving = _Solving(_threads(threads), cancel, states_progress)
    compared = _live_list(live)
    _comparison_checked(candidates, initial_balance, goal, max_loss, compared)
    odds = wheel_odds("compare_base_units", wheel, SIMULATOR_DOZENS)
    for settings in compared:
        wheel_odds("compare_base_units", wheel, _live_dozens(settings.settings))
    estimate = _estimator() if simulate else None
    reasons = [unsuitable_because(unit, initial_balance, goal, max_loss) for unit in candidates]
    solvable = [i for i, reason in enumerate(reasons) if not reason]
    chances = [_chance_prepared(candidates[i], initial_balance, goal, max_loss, wheel) for i in solvable]
    # Every settings' live sessions go to the workers with the simulator's, in one batch.
    lives = [(k, i, _live_prepared(candidates[i], initial_balance, goal, max_loss, settings.settings,
                                   settings.table_limit, wheel))
             for k, settings in enumerate(compared) for i in solvable]
    solved, played = solving.many([args for args, _, _ in chances], [prepared[0] for _, _, prepared in lives],
                                  odds, max_states)
    exact_of = {i: result(raw) for i, (_, _, result), raw in zip(solvable, chances, solved)}
    live_of = {(k, i): prepared[2](raw) for (k, i, prepared), raw in zip(lives, played)}
    simulator: list[Candidate] = []
    for i, unit in enumerate(candidates):
        simulator.append(Candidate(unit, reasons[i], exact_of.get(i)))
        if estimate is not None and not reasons[i]:
            simulator[-1] = _estimated(simulator[-1], estimate(unit, initial_balance, goal, max_loss, None, True))
        if not compared and progress is not None:
            progress(i, unit)
    rows = simulator if not compared else []
    for k, settings in enumerate(compared):
        for i, row in enumerate(simulator):
            rows.append(dataclasses.replace(row, live=live_of.get((k, i)), settings=settings))
            if progress is not None:
                progress(i, row.base_unit)
    suitable = [r for r in rows if r.suitable]
    exact_choice = max(suitable, key=_chosen_by(compared[0] if compared else None)) if suitable else None
    comparison = Comparison(initial_balance, goal, max_loss, tuple(rows), exact_choice, None, False,
                            compared[0] if len(compared) == 1 else None, odds, compared)
    return _searched(comparison) if simulate else comparison


def _live_list(live: LiveSettings | Sequence[LiveSettings] | None) -> tuple[LiveSettings, ...]:
    # One LiveSettings, or several side by side; a list of none is no comparison of live settings.
    if live is None:
        return ()
    if isinstance(live, LiveSettings):
        return (live,)
    if isinstance(live, (str, bytes)) or not isinstance(live, Sequence):
        raise TypeError(f"live must be a LiveSettings or a list of them, not {type(live).__name__}")
    compared = tuple(live)
    for item in compared:
        if not isinstance(item, LiveSettings):
            raise TypeError(f"live must be a LiveSettings or a list of them, not a list holding "
                            f"{type(item).__name__}")
    if not compared:
        raise ValueError("compare_base_units() needs at least one LiveSettings in a list given as live")
    return compared


def _comparison_checked(candidates: list[Money], initial_balance: Money, goal: Money, max_loss: Money,
                        compared: tuple[LiveSettings, ...]) -> None:
    # Every candidate and every live settings before the first solve, a
    # candidate the search skips included: none can be a base unit.
    function = "compare_base_units"
    units = [(f"base_units[{i}]", _plain(u, "a base unit", function)) for i, u in enumerate(candidates)]
    balance, plain_goal, plain_loss = (_plain(v, n, function) for v, n in (
        (initial_balance, "initial_balance"), (goal, "goal"), (max_loss, "max_loss")))
    for live in compared or (None,):
        refuse_unless_session(function, base_units=units, initial_balance=balance, goals=[("goal", plain_goal)],
                              max_losses=[("max_loss", plain_loss)], **_live_checks(function, live))


def _chosen_by(live: Optional[LiveSettings]) -> Callable[[Candidate], float]:
    # The choice is among suitable candidates, which have their figures.
    def exact_chance(r: Candidate) -> float:
        assert r.exact is not None
        return r.exact.chance

    def won(r: Candidate) -> float:
        assert r.live is not None
        return r.live.won

    return exact_chance if live is None else won


def _estimated(row: Candidate, percent: float) -> Candidate:
    # An estimate is its count of successes / SESSIONS * 100, rounded to 0.01.
    return dataclasses.replace(row, estimate=percent,
                               interval=wilson_interval(round(percent * SESSIONS / 100), SESSIONS))


def _searched(comparison: Comparison) -> Comparison:
    # The search's own rule: 0 for an unsuitable candidate, the first of the largest.
    rows = comparison.base_unit_rows
    percentages = [r.estimate if r.suitable and r.estimate is not None else 0 for r in rows]
    return dataclasses.replace(comparison, search_choice=rows[percentages.index(max(percentages))], simulated=True)


def with_estimates(comparison: Comparison, estimates: Iterable[float]) -> Comparison:
    """The comparison with estimates made elsewhere (one per suitable base
    unit, in order, in percent, as Tolvane_Percentage gives them): their
    intervals and the candidate the search picks from them. With several
    live settings, each base unit's estimate goes to its row of each."""
    given = iter(estimates)
    per_unit = [_estimated(r, next(given)) if r.suitable else r for r in comparison.base_unit_rows]
    rows = tuple(dataclasses.replace(r, estimate=per_unit[i % len(per_unit)].estimate,
                                     interval=per_unit[i % len(per_unit)].interval)
                 for i, r in enumerate(comparison.candidates))
    choice = comparison.exact_choice
    exact_choice = next(rows[i] for i, r in enumerate(comparison.candidates) if r is choice) \
        if choice is not None else None
    return _searched(dataclasses.replace(comparison, candidates=rows, exact_choice=exact_choice))
