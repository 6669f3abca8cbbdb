# The compiled core's calls; the package checks and orders their arguments.
from collections.abc import Callable, Iterable
from typing import Literal, Protocol, TypeAlias

_Money: TypeAlias = float | int
_Four: TypeAlias = tuple[float, float, float, float]  # per outcome: Won, Lost, Tied, Table Limit
# chance, expected spins, expected final balance
_Value: TypeAlias = tuple[float, float, float]
# None: the fair wheel; else the odds of 0 to 36, 37 floats
_Wheel: TypeAlias = tuple[float, ...] | None

_Method: TypeAlias = Literal["grid", "search"]  # how a session was solved

class _Flag(Protocol):
    def is_set(self) -> bool: ...

_Cancel: TypeAlias = _Flag | None
_Progress: TypeAlias = Callable[[int, int], object] | None  # (states solved, states to solve)

class Cancelled(Exception): ...

# (chance, expected_spins, expected_final_balance, states, marks, widest_mark, method)
def solve(
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    max_states: int,
    method: Literal["best", "grid", "search"],
    wheel: _Wheel,
    cancel: _Cancel,
    progress: _Progress,
) -> tuple[float, float, float, int, int, int, _Method]: ...
def check(
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    max_states: int,
    wheel: _Wheel,
    cancel: _Cancel,
    progress: _Progress,
) -> tuple[float, float, float, int, int, int, _Method]: ...
def count(base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money, cancel: _Cancel) -> int | None: ...

# (value, states solved, method) per goal, then per loss limit; done(index) after each entry.
def map(
    base_unit: _Money,
    initial_balance: _Money,
    goals: Iterable[_Money],
    max_losses: Iterable[_Money],
    max_states: int,
    done: Callable[[int], object] | None,
    wheel: _Wheel,
    threads: int,
    cancel: _Cancel,
    progress: _Progress,
) -> list[tuple[_Value, int, _Method]]: ...

# ([solve() of each session], [solve_live() of each live session]) by the best
# method; a session is solve()'s first four arguments, a live one solve_live()'s first eleven.
def solve_many(
    sessions: Iterable[tuple[_Money, ...]],
    live_sessions: Iterable[tuple[object, ...]],
    wheel: _Wheel,
    max_states: int,
    done: Callable[[int], object] | None,
    threads: int,
    cancel: _Cancel,
    progress: _Progress,
) -> tuple[
    list[tuple[float, float, float, int, int, int, _Method]],
    list[tuple[_Four, _Four, _Four, float, float, float, int, int, bool, _Method]],
]: ...

# (chances, sums of d, sums of d**2, offset, E[rounds], E[rounds**2], states,
# largest_part, pair_in_state, method), d the final balance less offset.
def solve_live(
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    table_limit: _Money | None,
    first_before: int,
    second_before: int,
    switch_after: int,
    first_after: int,
    second_after: int,
    conservative: object,
    max_states: int,
    method: Literal["best", "grid", "search", "check"],
    wheel: _Wheel,
    cancel: _Cancel,
    progress: _Progress,
) -> tuple[_Four, _Four, _Four, float, float, float, int, int, bool, _Method]: ...

# (chances, sums of d, offset, E[rounds], states solved, method) per goal, then per loss
# limit, d the final balance less offset; done(index) after each entry.
def map_live(
    base_unit: _Money,
    initial_balance: _Money,
    goals: Iterable[_Money],
    max_losses: Iterable[_Money],
    table_limit: _Money | None,
    first_before: int,
    second_before: int,
    switch_after: int,
    first_after: int,
    second_after: int,
    conservative: object,
    max_states: int,
    done: Callable[[int], object] | None,
    wheel: _Wheel,
    threads: int,
    cancel: _Cancel,
    progress: _Progress,
) -> list[tuple[_Four, _Four, float, float, int, _Method]]: ...

# The first step's stake as money: live play's first and every stake after a reset.
def first_stake(base_unit: _Money) -> _Money: ...

_Ends: TypeAlias = tuple[tuple[int, _Money, float], ...]  # (outcome index, final balance, probability)

# (ends, playing, band, visits): the mass walked forward a round at a time.
# playing[n]: still playing after n rounds; band[n]: (10th percentile,
# median, 90th) of the balances still playing after n rounds, where band is true.
def walk(
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    table_limit: _Money | None,
    first_before: int,
    second_before: int,
    switch_after: int,
    first_after: int,
    second_after: int,
    conservative: object,
    simulated: object,
    max_visits: int,
    band: object,
    wheel: _Wheel,
    cancel: _Cancel,
    progress: _Progress,
) -> tuple[_Ends, tuple[float, ...], tuple[tuple[float, float, float], ...], int]: ...

# walk()'s ends from the grid's forward flow; None where the grid does not
# solve the session or it plays the "Conservative" mode.
def ends(
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    table_limit: _Money | None,
    first_before: int,
    second_before: int,
    switch_after: int,
    first_after: int,
    second_after: int,
    conservative: object,
    simulated: object,
    max_states: int,
    wheel: _Wheel,
    cancel: _Cancel,
    progress: _Progress,
) -> _Ends | None: ...

# A cache of the marks' exits shared by sessions that differ from this one
# (walk()'s first twelve arguments) in their goal and loss limit alone.
def limit_cache(
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    table_limit: _Money | None,
    first_before: int,
    second_before: int,
    switch_after: int,
    first_after: int,
    second_after: int,
    conservative: object,
    simulated: object,
    wheel: _Wheel,
) -> object: ...

# The chance of "Won" of each (goal, max_loss) from a limit_cache(); NaN where
# the session needs its own solve.
def limit_chances(
    cache: object,
    sessions: Iterable[tuple[_Money, _Money]],
    max_states: int,
    threads: int,
    cancel: _Cancel,
    progress: _Progress,
) -> list[float]: ...

# solve()'s figures of each (goal, max_loss) of a simulated session's
# limit_cache() from its marks; None where limit_chances() gives NaN.
def limit_figures(
    cache: object,
    sessions: Iterable[tuple[_Money, _Money]],
    max_states: int,
    threads: int,
    cancel: _Cancel,
    progress: _Progress,
) -> list[tuple[float, float, float, int, int, int, _Method] | None]: ...
