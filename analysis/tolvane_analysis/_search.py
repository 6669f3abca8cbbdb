"""The least loss limit whose exact chance reaches a target: several
searches at once, each a bracket of ticks (whole units, or cents) whose low
end falls short of the target and whose high end reaches it.

A round asks every open bracket for its probes and solves them all together
on the workers, so that one round's wait serves every search. A probe is a
tick's exact chance: the answer is the least tick that reaches, whatever the
probes, since a larger loss limit never lowers the chance. Where the place
does not change the answer, it changes the rounds: the chance grows smoothly
with the limit at any scale above the cell of the balances, so each bracket
sets its probes about the tick its known chances point to (inverse
interpolation), over a window as wide as that guess's doubt (a base unit at
least: below that the chance moves in steps); after two rounds in a row
that narrow the bracket less than half as well as an even split would, the
next splits it evenly.
"""

from __future__ import annotations

import dataclasses
from typing import Callable, Generic, Optional, Sequence, TypeVar

Result = TypeVar("Result")

# A chance read off a map (the same equations summed in another order, equal
# to about 1e-14) brackets a search only this far from the target.
MAP_MARGIN = 1e-9


@dataclasses.dataclass
class Bracket(Generic[Result]):
    """One search: `low` falls short (tick 0: no session, chance 0), `high`
    reaches, unless `top_open`: then `high` is the top, not yet solved."""

    low: int
    high: int
    top_open: bool
    chances: dict[int, float]  # tick -> its exact chance: solved, or read off a map
    # Ticks within which a guess is no better: the chance moves in steps as
    # the loss limit passes the balances' cells, about a base unit apart.
    grain: int = 1
    results: dict[int, Result] = dataclasses.field(default_factory=dict)  # tick -> its solve
    poor: int = 0  # guesses in a row that narrowed the bracket poorly: at two, split evenly
    short: bool = False  # the top, solved, falls short: no limit reaches

    def answer(self) -> tuple[bool, Optional[Result]]:
        """(found, the least tick's result) once known; None where the top falls short."""
        if self.short:
            return True, None
        if self.top_open:
            return False, None
        if self.high - self.low == 1 and self.high in self.results:
            return True, self.results[self.high]
        return False, None

    def probes(self, count: int, target: float) -> list[int]:
        """The ticks to solve this round, `count` of them or fewer."""
        inside = self.high - self.low - 1
        if self.top_open:
            return [self.high, *even_split(self.low, self.high, count - 1)]
        if inside == 0:
            return [self.high]  # its result, where a map told its chance
        if inside + (self.high not in self.results) <= count:
            return list(range(self.low + 1, self.high + (self.high not in self.results)))
        # Within a few cells the chance is flat but for a step or two: no guess helps.
        flat = self.high - self.low <= 4 * self.grain
        guess = None if self.poor >= 2 or flat else guessed(self.low, self.high, self.chances, target)
        if guess is None:
            return even_split(self.low, self.high, count)
        at, doubt = guess
        return window(self.low, self.high, at, doubt, self.grain, count)

    def learn(self, tick: int, chance: float, result: Result, target: float) -> None:
        self.chances[tick] = chance
        self.results[tick] = result
        if tick == self.high and self.top_open:
            self.top_open = False
            self.short = chance < target
        if chance >= target:
            self.high = min(self.high, tick)
        else:
            self.low = max(self.low, tick)

    def settle(self, before: int, count: int, by_guess: bool) -> None:
        """After a round: whether its guess narrowed the bracket poorly, less
        than half as well as an even split would (a guess alone: by less than
        a quarter), so that two such in a row split the next round evenly,
        which bounds the rounds whatever the guesses."""
        poorly = self.high - self.low > before * min(0.75, 2 / (count + 1))
        self.poor = self.poor + 1 if by_guess and poorly and self.poor < 2 else 0


def even_split(low: int, high: int, count: int) -> list[int]:
    """`count` ticks splitting (low, high) into as many more parts."""
    if count <= 0:
        return []
    return sorted({low + (high - low) * k // (count + 1) for k in range(1, count + 1)} - {low, high})


def window(low: int, high: int, at: float, doubt: float, grain: int, count: int) -> list[int]:
    """`count` ticks within (low, high), evenly over `at` plus or minus
    `doubt`, kept a grain from the ends where the bracket has room: a guess
    next to an end would move that end by a tick a round."""
    half = max(doubt, grain, count / 2)
    keep = min(grain, (high - low) // 2)
    left, right = max(low + keep, at - half), min(high - keep, at + half)
    if count == 1:
        points = {round(min(max(at, low + keep), high - keep))}
    else:
        points = {round(left + (right - left) * k / (count - 1)) for k in range(count)}
    return sorted(t for t in points if low < t < high)


def guessed(low: int, high: int, chances: dict[int, float], target: float) -> Optional[tuple[float, float]]:
    """The tick where the chance meets `target`, by inverse interpolation
    over the bracket's ends and up to two known ticks nearest beyond them,
    and its doubt: twice its distance from the guess of one tick fewer."""
    c_low, c_high = chances.get(low), chances.get(high)
    if c_low is None or c_high is None or not c_low < target <= c_high:
        return None
    beyond = sorted((t for t in chances if t < low or t > high), key=lambda t: low - t if t < low else t - high)
    used = [low, high]
    guesses = [low + (high - low) * (target - c_low) / (c_high - c_low)]
    for tick in beyond[:2]:
        ticks = sorted([*used, tick])
        if any(chances[a] >= chances[b] for a, b in zip(ticks, ticks[1:])):
            break  # a flat run: no inverse through it
        guess = lagrange([(chances[t], float(t)) for t in ticks], target)
        if not low < guess < high:
            break
        used, guesses = ticks, [*guesses, guess]
    if len(guesses) == 1:
        return guesses[0], (high - low) / 4
    return guesses[-1], 2 * abs(guesses[-1] - guesses[-2])


def lagrange(points: Sequence[tuple[float, float]], x: float) -> float:
    total = 0.0
    for i, (xi, yi) in enumerate(points):
        term = yi
        for j, (xj, _) in enumerate(points):
            if j != i:
                term *= (x - xj) / (xi - xj)
        total += term
    return total


# A round waits for its longest solve, so searches beside it take more
# probes than their share of the workers: about PER_WORKER probes a worker
# in all, a search no more than the workers and MOST_EACH (solves at once
# share the memory's bandwidth: more would slow every round more than they
# save rounds).
PER_WORKER, MOST_EACH = 3, 4


def share(threads: int, searches: int) -> int:
    """The probes each of `searches` open searches gets a round."""
    return max(1, min(threads, MOST_EACH, -(-PER_WORKER * threads // searches)))


def least_ticks(brackets: Sequence[Bracket[Result]], target: float, threads: int,
                solve: Callable[[list[tuple[int, int]]], list[tuple[float, Result]]],
                found: Callable[[int], None] | None = None) -> list[Optional[Result]]:
    """Each bracket's least tick that reaches `target`, its result (None
    where the top falls short). solve([(bracket, tick)]) gives each probe's
    (chance, result); found(bracket) as each search ends."""
    answers: dict[int, Optional[Result]] = {}
    while len(answers) < len(brackets):
        for i, b in enumerate(brackets):
            done, result = b.answer()
            if done and i not in answers:
                answers[i] = result
                if found is not None:
                    found(i)
        open_ = [i for i in range(len(brackets)) if i not in answers]
        if not open_:
            break
        count = share(threads, len(open_))
        asks: list[tuple[int, int]] = []
        for i in open_:
            asks += [(i, t) for t in brackets[i].probes(count, target)]
        before = {i: (brackets[i].high - brackets[i].low, not brackets[i].top_open) for i in open_}
        for (i, tick), (chance, result) in zip(asks, solve(asks)):
            brackets[i].learn(tick, chance, result, target)
        for i in open_:
            brackets[i].settle(before[i][0], count, before[i][1])
    return [answers[i] for i in range(len(brackets))]
