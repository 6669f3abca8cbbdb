"""What a session's figures leave out: where its final balance falls and how
long it lasts, exactly, from its probability mass walked forward a round at
a time (the compiled core's `walk`); and an evening of sessions in a row.

The walk goes on until less than 2**-70 of the mass still plays (below what
a double holds beside 1); `unsettled` says how much. A session whose walk
would visit more states than its bound is refused with a ValueError: the
bound is `WALK_FACTOR` times the states its solve solved, and never below
`WALK_FLOOR`.
"""

from __future__ import annotations

import dataclasses
import math
import operator
from typing import TYPE_CHECKING, Iterable, Optional

from . import _exact
from ._inputs import Money

if TYPE_CHECKING:
    from . import ExactResult, LiveResult, LiveSettings

__all__ = ["DEFAULT_MAX_STARTS", "ExactSeries", "SessionWalk", "WALK_FACTOR", "WALK_FLOOR", "exact_series"]

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")
WALK_FACTOR = 256  # states walked, per state the solve solved
WALK_FLOOR = 1 << 24  # states walked any session may take: well under a second
DEFAULT_MAX_STARTS = 1000  # distinct start balances an evening may solve


def _share(q: float, what: str) -> float:
    q = float(q)
    if not 0 <= q <= 1:
        raise ValueError(f"{what}() needs a share from 0 to 1, got {q!r}")
    return q


@dataclasses.dataclass(frozen=True, slots=True)
class SessionWalk:
    """A session's final balance and rounds, exactly, by outcome."""

    ends: tuple[tuple[str, Money, float], ...]  # (outcome, final balance, probability), by outcome, rising balance
    still_playing: tuple[float, ...]  # [n]: the chance the session still plays after n rounds
    # [n]: the 10th percentile, median and 90th of the balance of the sessions
    # still playing after n rounds, for every round some still play; () unless asked for
    band: tuple[tuple[float, float, float], ...]
    unsettled: float  # still playing where the walk stopped: still_playing[-1], below 2**-70

    @property
    def final_balances(self) -> tuple[tuple[Money, float], ...]:
        """(final balance, probability) over every way the session ends, in rising balance."""
        merged: dict[float, tuple[Money, float]] = {}
        for _, balance, p in self.ends:
            first, q = merged.get(balance, (balance, 0.0))
            merged[balance] = (first, q + p)
        return tuple(sorted(merged.values(), key=lambda item: item[0]))

    def balance_quantile(self, q: float) -> Money:
        """The least final balance whose cumulative chance reaches q."""
        q = _share(q, "balance_quantile")
        ends = [item for item in self.final_balances if item[1] > 0]
        total = 0.0
        for balance, p in ends:
            total += p
            if total >= q:
                return balance
        return ends[-1][0]  # q within rounding of 1

    def rounds_over(self, n: int) -> float:
        """The chance the session still plays after n rounds."""
        n = operator.index(n)
        if n < 0:
            raise ValueError(f"rounds_over() needs 0 rounds or more, got {n}")
        if n < len(self.still_playing):
            return self.still_playing[n]
        if self.unsettled == 0:
            return 0.0
        raise ValueError(f"rounds_over() walked the session to round {len(self.still_playing) - 1}, where "
                         f"{self.unsettled!r} of it still played; past that it is not known exactly")

    def rounds_quantile(self, q: float) -> int:
        """The least number of rounds n with a chance of at least q that the session ends within n."""
        q = _share(q, "rounds_quantile")
        for n, playing in enumerate(self.still_playing):
            if playing <= 1 - q:
                return n
        raise ValueError(f"rounds_quantile() walked the session to round {len(self.still_playing) - 1}, "
                         f"where {self.unsettled!r} of it still played: it reaches no share {q!r}")


def _bound(states: int) -> int:
    return max(WALK_FLOOR, WALK_FACTOR * states)


def _walked(raw: tuple[tuple[tuple[int, Money, float], ...], tuple[float, ...],
                       tuple[tuple[float, float, float], ...], int]) -> SessionWalk:
    ends, playing, band, _visits = raw
    return SessionWalk(tuple((OUTCOMES[o], b, p) for o, b, p in ends), playing, band, playing[-1])


def walk_simulated(result: ExactResult, band: bool) -> SessionWalk:
    """The walk of `exact_chance`'s session, for a result it gave."""
    from . import _plain
    values = [_plain(v, n) for v, n in ((result.base_unit, "base_unit"), (result.initial_balance, "initial_balance"),
                                        (result.goal, "goal"), (result.max_loss, "max_loss"))]
    unit, balance, goal, max_loss = values
    return _walked(_exact.walk(unit, balance, goal, max_loss, None, 1, 2, 0, 1, 2, False, True,
                               _bound(result.states), band, result.wheel))


def walk_live(result: LiveResult, band: bool) -> SessionWalk:
    """The walk of `exact_live`'s session, for a result it gave."""
    from . import _live_pairs, _plain
    from ._inputs import solved_table_limit
    first, second, switch_after, first_after, second_after, mode = _live_pairs(result.settings)
    values = [_plain(v, n, "exact_live") for v, n in (
        (result.base_unit, "base_unit"), (result.initial_balance, "initial_balance"), (result.goal, "goal"),
        (result.max_loss, "max_loss"))]
    limit = None if result.table_limit is None else _plain(result.table_limit, "table_limit", "exact_live")
    pairs = (int(first), int(second), int(switch_after), int(first_after), int(second_after))
    unit, balance, goal, max_loss = values
    return _walked(_exact.walk(unit, balance, goal, max_loss, solved_table_limit(limit), *pairs,
                               mode == "Conservative", False, _bound(result.states), band, result.wheel))


@dataclasses.dataclass(frozen=True, slots=True, kw_only=True)
class ExactSeries:
    """Up to `sessions` sessions in a row, each from the balance the last one
    ended with, the same goal and loss limit in money; the series stops
    before a session when the balance is below the loss limit."""

    base_unit: Money
    initial_balance: Money
    goal: Money
    max_loss: Money
    sessions: int
    live: Optional[LiveSettings]
    # (balance after the series, probability), rising balance
    final_balances: tuple[tuple[Money, float], ...] = dataclasses.field(repr=False)
    below_start: float  # the chance of ending below the start balance
    stopped_early: float  # the chance the series stopped before its last session: ruin
    expected_sessions: float  # sessions played
    expected_profit: float  # the balance after the series less the start balance
    starts: int  # distinct start balances solved
    wheel: Optional[tuple[float, ...]] = None  # the odds of 0 to 36 solved for; None: the fair wheel


def exact_series(base_unit: Money, initial_balance: Money, goal: Money, max_loss: Money, sessions: int, *,
                 live: Optional[LiveSettings] = None, wheel: Iterable[float] | None = None,
                 max_states: Optional[int] = None,
                 max_starts: int = DEFAULT_MAX_STARTS) -> ExactSeries:
    """The exact figures of an evening of sessions in a row, each session
    `exact_chance`'s (with `live`, `exact_live`'s on those settings and
    table) from the balance the last one ended with.

    Each session's final balance depends on its start: each distinct start
    balance reached is solved and walked once. More than `max_starts` of
    them is refused with a ValueError before the next is solved. The first
    session is checked as `exact_chance` (`exact_live`) checks it, `wheel`
    with it: every session spins that wheel.
    """
    from . import DEFAULT_MAX_STATES, _live_checked, exact_chance, exact_live
    odds = None if wheel is None else tuple(wheel)
    sessions = operator.index(sessions)
    if sessions < 1:
        raise ValueError(f"exact_series() needs 1 session or more, got {sessions}")
    max_starts = operator.index(max_starts)
    live = _live_checked(live)
    states = DEFAULT_MAX_STATES if max_states is None else operator.index(max_states)

    def session(balance: Money) -> ExactResult | LiveResult:
        if live is None:
            return exact_chance(base_unit, balance, goal, max_loss, max_states=states, wheel=odds)
        return exact_live(base_unit, balance, goal, max_loss, live.settings, live.table_limit, max_states=states,
                          wheel=odds)

    first = session(initial_balance)  # every check of the first session, before the series
    solved = {initial_balance: first.distribution().final_balances}

    def ends_from(balance: Money) -> tuple[tuple[Money, float], ...]:
        if balance not in solved:
            if len(solved) == max_starts:
                raise ValueError(f"exact_series() reaches more than {max_starts} distinct start balances: "
                                 f"raise max_starts to solve it")
            solved[balance] = session(balance).distribution().final_balances
        return solved[balance]

    now: dict[Money, float] = {initial_balance: 1.0}
    stopped: dict[Money, float] = {}
    played = 0.0
    for k in range(sessions):
        after: dict[Money, float] = {}
        for balance, p in now.items():
            if balance < max_loss:  # the loss limit could not be covered
                stopped[balance] = stopped.get(balance, 0.0) + p
                continue
            played += p
            for end, q in ends_from(balance):
                after[end] = after.get(end, 0.0) + p * q
        now = after
    stopped_early = math.fsum(stopped.values())
    for balance, p in now.items():
        stopped[balance] = stopped.get(balance, 0.0) + p
    final = tuple(sorted(((b, p) for b, p in stopped.items() if p > 0), key=lambda item: item[0]))
    start = round(initial_balance, 2)
    return ExactSeries(base_unit=base_unit, initial_balance=initial_balance, goal=goal, max_loss=max_loss,
                       sessions=sessions, live=live, final_balances=final,
                       below_start=math.fsum(p for b, p in final if b < start), stopped_early=stopped_early,
                       expected_sessions=played,
                       expected_profit=math.fsum(b * p for b, p in final) - start, starts=len(solved),
                       wheel=first.wheel)
