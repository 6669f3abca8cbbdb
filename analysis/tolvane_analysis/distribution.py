"""What a session's figures leave out: where its final balance falls and how
long it lasts, exactly; and an evening of sessions in a row.

Where the grid solves the session outside the "Conservative" mode, its final
balances come from the grid's forward flow (the compiled core's `ends`):
what enters each high-water mark, passed on to the states it ends at and to
the higher marks, exact with no stopping rule, for about the solve's cost.
The rounds, the band, and the final balances of the other sessions come from
the probability mass walked forward a round at a time (the core's `walk`),
which goes on until less than 2**-70 of the mass still plays (below what a
double holds beside 1); `unsettled` says how much. A session whose walk
would visit more states than its bound is refused with a ValueError: the
bound is `WALK_FACTOR` times the states its solve solved, and never below
`WALK_FLOOR`. Each part is computed on first request and kept.
"""

from __future__ import annotations

import dataclasses
import math
import operator
from typing import TYPE_CHECKING, Iterable, Optional, TypeAlias

from . import _exact
from ._inputs import Money

if TYPE_CHECKING:
    from . import CancelFlag, ExactResult, LiveResult, LiveSettings, StatesProgress

__all__ = ["DEFAULT_MAX_STARTS", "ExactSeries", "SessionWalk", "WALK_FACTOR", "WALK_FLOOR", "exact_series"]

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")
WALK_FACTOR = 256  # states walked, per state the solve solved
WALK_FLOOR = 1 << 24  # states walked any session may take: well under a second
DEFAULT_MAX_STARTS = 1000  # distinct start balances an evening may solve

_Ends: TypeAlias = tuple[tuple[str, Money, float], ...]
# The session as `ends` and `walk` take it: the money, table limit, pairs, mode and which play
_Args: TypeAlias = tuple[Money, Money, Money, Money, Money | None, int, int, int, int, int, bool, bool]
_Band: TypeAlias = tuple[tuple[float, float, float], ...]


def _share(q: float, what: str) -> float:
    q = float(q)
    if not 0 <= q <= 1:
        raise ValueError(f"{what}() needs a share from 0 to 1, got {q!r}")
    return q


@dataclasses.dataclass(frozen=True, slots=True)
class _Session:
    """A session as the core's `ends` and `walk` take it, and how far they may go."""

    args: _Args
    wheel: Optional[tuple[float, ...]]
    bound: int  # the flow's states and the walk's visits
    cancel: CancelFlag | None
    progress: StatesProgress | None


class SessionWalk:
    """A session's final balance and rounds, exactly, by outcome: each part
    computed on first request and kept."""

    __slots__ = ("_session", "_with_band", "_ends", "_rounds")

    def __init__(self, session: _Session, band: bool, ends: Optional[_Ends] = None) -> None:
        self._session = session
        self._with_band = band
        self._ends = ends
        self._rounds: Optional[tuple[tuple[float, ...], _Band]] = None

    def __repr__(self) -> str:
        # What is known so far: a repr never walks.
        ends = "not yet found" if self._ends is None else f"{len(self._ends)} ends"
        rounds = "not yet walked" if self._rounds is None else f"{len(self._rounds[0])} rounds walked"
        return f"<SessionWalk: {ends}, {rounds}>"

    @property
    def ends(self) -> _Ends:
        """(outcome, final balance, probability), by outcome, then rising balance."""
        if self._ends is None:
            self._ends = _flowed(self._session, self._session.bound)
        if self._ends is None:
            self._walk(self._with_band)
        assert self._ends is not None
        return self._ends

    @property
    def still_playing(self) -> tuple[float, ...]:
        """[n]: the chance the session still plays after n rounds."""
        return self._walked()[0]

    @property
    def band(self) -> _Band:
        """[n]: the 10th percentile, median and 90th of the balance of the
        sessions still playing after n rounds, for every round some still
        play; () where the rounds were walked without it (the first request
        of the rounds by `band` walks them with it)."""
        if self._rounds is None:
            self._walk(True)
        return self._walked()[1]

    @property
    def unsettled(self) -> float:
        """Still playing where the walk stopped: still_playing[-1], below 2**-70."""
        return self.still_playing[-1]

    def _walked(self) -> tuple[tuple[float, ...], _Band]:
        if self._rounds is None:
            self._walk(self._with_band)
        assert self._rounds is not None
        return self._rounds

    def _walk(self, band: bool) -> None:
        s = self._session
        ends, playing, walked_band, _visits = _exact.walk(*s.args, s.bound, band, s.wheel, s.cancel, s.progress)
        self._rounds = (playing, walked_band)
        if self._ends is None:
            self._ends = tuple((OUTCOMES[o], b, p) for o, b, p in ends)

    @property
    def final_balances(self) -> tuple[tuple[Money, float], ...]:
        """(final balance, probability) over every way the session ends, in rising balance."""
        return _by_balance(self.ends)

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
        still_playing = self.still_playing
        if n < len(still_playing):
            return still_playing[n]
        if self.unsettled == 0:
            return 0.0
        raise ValueError(f"rounds_over() walked the session to round {len(still_playing) - 1}, where "
                         f"{self.unsettled!r} of it still played; past that it is not known exactly")

    def rounds_quantile(self, q: float) -> int:
        """The least number of rounds n with a chance of at least q that the session ends within n."""
        q = _share(q, "rounds_quantile")
        still_playing = self.still_playing
        for n, playing in enumerate(still_playing):
            if playing <= 1 - q:
                return n
        raise ValueError(f"rounds_quantile() walked the session to round {len(still_playing) - 1}, "
                         f"where {self.unsettled!r} of it still played: it reaches no share {q!r}")


def _flowed(session: _Session, max_states: int) -> Optional[_Ends]:
    """The session's ends from the grid's flow; None where it does not take the session."""
    s = session
    flowed = _exact.ends(*s.args, max_states, s.wheel, s.cancel, s.progress)
    return None if flowed is None else tuple((OUTCOMES[o], b, p) for o, b, p in flowed)


def _by_balance(ends: _Ends) -> tuple[tuple[Money, float], ...]:
    merged: dict[float, tuple[Money, float]] = {}
    for _, balance, p in ends:
        first, q = merged.get(balance, (balance, 0.0))
        merged[balance] = (first, q + p)
    return tuple(sorted(merged.values(), key=lambda item: item[0]))


def _bound(states: int) -> int:
    return max(WALK_FLOOR, WALK_FACTOR * states)


def _kept_ends(result: ExactResult | LiveResult) -> Optional[_Ends]:
    """The final balances a result already has, for a new walk of its rounds (with the band)."""
    kept = result._walk
    return None if kept is None else kept._ends


def walk_simulated(result: ExactResult, band: bool, cancel: CancelFlag | None = None,
                   progress: StatesProgress | None = None) -> SessionWalk:
    """The distributions of `exact_chance`'s session, for a result it gave."""
    from . import _plain
    values = [_plain(v, n) for v, n in ((result.base_unit, "base_unit"), (result.initial_balance, "initial_balance"),
                                        (result.goal, "goal"), (result.max_loss, "max_loss"))]
    unit, balance, goal, max_loss = values
    args: _Args = (unit, balance, goal, max_loss, None, 1, 2, 0, 1, 2, False, True)
    return SessionWalk(_Session(args, result.wheel, _bound(result.states), cancel, progress), band, _kept_ends(result))


def walk_live(result: LiveResult, band: bool, cancel: CancelFlag | None = None,
              progress: StatesProgress | None = None) -> SessionWalk:
    """The distributions of `exact_live`'s session, for a result it gave."""
    from . import _live_pairs, _plain
    from ._inputs import solved_table_limit
    first, second, switch_after, first_after, second_after, mode = _live_pairs(result.settings)
    values = [_plain(v, n, "exact_live") for v, n in (
        (result.base_unit, "base_unit"), (result.initial_balance, "initial_balance"), (result.goal, "goal"),
        (result.max_loss, "max_loss"))]
    limit = None if result.table_limit is None else _plain(result.table_limit, "table_limit", "exact_live")
    pairs = (int(first), int(second), int(switch_after), int(first_after), int(second_after))
    unit, balance, goal, max_loss = values
    args: _Args = (unit, balance, goal, max_loss, solved_table_limit(limit), *pairs, mode == "Conservative", False)
    return SessionWalk(_Session(args, result.wheel, _bound(result.states), cancel, progress), band, _kept_ends(result))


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
                 max_states: Optional[int] = None, max_starts: int = DEFAULT_MAX_STARTS,
                 cancel: CancelFlag | None = None) -> ExactSeries:
    """The exact figures of an evening of sessions in a row, each session
    `exact_chance`'s (with `live`, `exact_live`'s on those settings and
    table) from the balance the last one ended with.

    Each session's final balance depends on its start: each distinct start
    balance reached has its final balances found once, by the grid's flow
    where it takes the session (no solve needed), else solved and walked.
    `cancel` as for `exact_chance`, for each. More than `max_starts` of
    them is refused with a ValueError before the next is solved. The first
    session is checked as `exact_chance` (`exact_live`) checks it, `wheel`
    with it: every session spins that wheel.
    """
    from . import DEFAULT_MAX_STATES, LiveResult, _live_checked, exact_chance, exact_live
    odds = None if wheel is None else tuple(wheel)
    sessions = operator.index(sessions)
    if sessions < 1:
        raise ValueError(f"exact_series() needs 1 session or more, got {sessions}")
    max_starts = operator.index(max_starts)
    live = _live_checked(live)
    states = DEFAULT_MAX_STATES if max_states is None else operator.index(max_states)

    def session(balance: Money) -> ExactResult | LiveResult:
        if live is None:
            return exact_chance(base_unit, balance, goal, max_loss, max_states=states, wheel=odds, cancel=cancel)
        return exact_live(base_unit, balance, goal, max_loss, live.settings, live.table_limit, max_states=states,
                          wheel=odds, cancel=cancel)

    def final_balances(result: ExactResult | LiveResult) -> tuple[tuple[Money, float], ...]:
        if isinstance(result, LiveResult):
            return walk_live(result, False, cancel).final_balances
        return walk_simulated(result, False, cancel).final_balances

    first = session(initial_balance)  # every check of the first session, before the series
    solved = {initial_balance: final_balances(first)}
    played_as = (walk_live(first, False, cancel) if isinstance(first, LiveResult)
                 else walk_simulated(first, False, cancel))._session

    def ends_at(balance: Money) -> tuple[tuple[Money, float], ...]:
        # The grid's flow needs no solve of its own; any other session is solved and walked.
        args = played_as.args
        flowed = _flowed(dataclasses.replace(played_as, args=(args[0], balance, *args[2:])), states)
        return final_balances(session(balance)) if flowed is None else _by_balance(flowed)

    def ends_from(balance: Money) -> tuple[tuple[Money, float], ...]:
        if balance not in solved:
            if len(solved) == max_starts:
                raise ValueError(f"exact_series() reaches more than {max_starts} distinct start balances: "
                                 f"raise max_starts to solve it")
            solved[balance] = ends_at(balance)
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
