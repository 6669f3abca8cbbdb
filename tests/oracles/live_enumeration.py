"""A live session's exact figures on a fair single-zero wheel (each of 0 to
36 with probability 1/37), two ways, both over the plain-Python live model
(tests/oracles/live_model.py):

- `enumerate_live` walks every sequence of results, numbers that leave the
  session in the same state walked once with their count, cut at
  `max_rounds` with the weight of what was cut reported;
- `solve_live` solves the session's Markov chain: its states are found
  first, then solved a strongly connected part at a time, sinks first, each
  cyclic part by Gaussian elimination (in fractions with `exact=True`), so
  the figures are exact to the arithmetic used, with no sweeps to stop.

Both give a `LiveFigures`.
"""

from __future__ import annotations

import dataclasses
import math
from fractions import Fraction

from live_model import OUTCOMES, LiveSession, next_sessions, same_returns

NUMBERS = 37
DEFAULT_MAX_STATES = 2_000_000


@dataclasses.dataclass(frozen=True)
class LiveFigures:
    outcomes: dict  # outcome -> probability
    expected_rounds: float
    rounds_sd: float
    expected_final_balance: float
    expected_profit: float
    final_balance: dict  # outcome -> mean final balance within it (None: never)
    final_balance_sd: dict  # outcome -> standard deviation of the final balance within it
    states: int  # states that play a round
    cut: float = 0.0  # enumeration only: weight of the sequences cut
    pair_in_state: bool = False  # chain only: the pairs return differently, so the state keeps the pair


# Per state, the sums the figures come from: for each outcome its
# probability, E[balance; outcome] and E[balance**2; outcome]; then E[rounds]
# and E[rounds**2].
P, S, Q = 0, 4, 8
ROUNDS, ROUNDS2 = 12, 13
WIDTH = 14


def _ended(session, one):
    v = [one * 0] * WIDTH
    o = OUTCOMES.index(session.outcome())
    b = one * session.balance if isinstance(one, float) else Fraction(session.balance)
    v[P + o] = one
    v[S + o] = b
    v[Q + o] = b * b
    return v


def _figures(v, initial_balance, states, **extra):
    v = [float(x) for x in v]
    outcomes = {o: v[P + i] for i, o in enumerate(OUTCOMES)}
    mean = {}
    sd = {}
    for i, o in enumerate(OUTCOMES):
        p = v[P + i]
        if p == 0:
            mean[o] = sd[o] = None
            continue
        mean[o] = v[S + i] / p
        sd[o] = math.sqrt(max(0.0, v[Q + i] / p - mean[o] ** 2))
    final = sum(v[S:S + 4])
    return LiveFigures(outcomes=outcomes, expected_rounds=v[ROUNDS],
                       rounds_sd=math.sqrt(max(0.0, v[ROUNDS2] - v[ROUNDS] ** 2)),
                       expected_final_balance=final, expected_profit=final - round(initial_balance, 2),
                       final_balance=mean, final_balance_sd=sd, states=states, **extra)


def enumerate_live(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, *, max_rounds=100):
    """The sum over every sequence of results of at most `max_rounds`
    rounds, in floats. Equal states with as many rounds left have equal
    subtrees, so each such subtree is summed once (and once only where no
    sequence below it was cut); the terms are those of the whole tree."""
    walked = {}  # (state, rounds left) -> what `walk` found
    whole = {}  # state -> (what `walk` found, the longest sequence from it), where nothing was cut
    rounds = {}  # per playing state: its [(next session, count)], the same at every depth

    def walk(session, left):
        """(sums over the ended sequences from here, their weight, the weight
        cut, the longest sequence walked)."""
        key = session.key()
        if key in whole and whole[key][3] <= left:
            return whole[key]
        k = (key, left)
        if k in walked:
            return walked[k]
        if not session.playing():
            found = (_ended(session, 1.0), 1.0, 0.0, 0)
        elif left == 0:
            rounds.setdefault(key, None)
            found = ([0.0] * WIDTH, 0.0, 1.0, 0)
        else:
            if rounds.get(key) is None:
                rounds[key] = list(next_sessions(session, LiveSession.key).values())
            sums = [0.0] * WIDTH
            ended = cut = 0.0
            longest = 0
            for child, count in rounds[key]:
                v, e, c, n = walk(child, left - 1)
                w = count / NUMBERS
                for i in range(ROUNDS):
                    sums[i] += w * v[i]
                # One round more on every sequence below: n becomes n + 1.
                sums[ROUNDS] += w * (v[ROUNDS] + e)
                sums[ROUNDS2] += w * (v[ROUNDS2] + 2 * v[ROUNDS] + e)
                ended += w * e
                cut += w * c
                longest = max(longest, n + 1)
            found = (sums, ended, cut, longest)
        if found[2] == 0.0:
            whole[key] = found
        else:
            walked[k] = found
        return found

    start = LiveSession(base_unit, initial_balance, goal, max_loss, settings, table_limit)
    sums, _, cut, _ = walk(start, max_rounds)
    return _figures(sums, initial_balance, len(rounds), cut=cut)


class _Odds(dict):
    """The probability of a sum of odds, worked out once each: `p[weight]` as
    the fair wheel's `p[count]`."""

    def __init__(self, of):
        super().__init__()
        self.of = of

    def __missing__(self, weight):
        value = self[weight] = self.of(weight)
        return value


class _PairsDiffer(Exception):
    pass


def _chain(start, settings, pair_in_state, max_states, odds=None):
    """The chain's states from `start`: sessions and, per state, its
    [(next state, count)] (with `odds`, the sum of the odds), or None where
    the session ends."""
    if pair_in_state:
        key = LiveSession.key
    else:
        checked = {}

        def key(session):
            if session.step not in checked:
                checked[session.step] = same_returns(settings, session.step, session.ns)
            if not checked[session.step]:
                raise _PairsDiffer
            return session.money_key()
    index = {key(start): 0}
    sessions = [start]
    edges = []
    i = 0
    while i < len(sessions):
        session = sessions[i]
        i += 1
        if not session.playing():
            edges.append(None)
            continue
        edge = []
        for k, (child, count) in next_sessions(session, key, odds).items():
            j = index.get(k)
            if j is None:
                if len(sessions) == max_states:
                    raise ValueError(f"the session has more than {max_states} states")
                j = index[k] = len(sessions)
                sessions.append(child)
            edge.append((j, count))
        edges.append(edge)
    return sessions, edges


def components(edges):
    """Strongly connected parts, each a list of states, sinks first (Tarjan's order)."""
    n = len(edges)
    order = [0] * n
    low = [0] * n
    seen = [False] * n
    on_stack = [False] * n
    stack = []
    parts = []
    counter = 0
    for root in range(n):
        if seen[root]:
            continue
        work = [(root, 0)]
        while work:
            v, i = work.pop()
            if i == 0:
                seen[v] = on_stack[v] = True
                order[v] = low[v] = counter
                counter += 1
                stack.append(v)
            out = edges[v] or ()
            recursed = False
            while i < len(out):
                w = out[i][0]
                i += 1
                if not seen[w]:
                    work.append((v, i))
                    work.append((w, 0))
                    recursed = True
                    break
                if on_stack[w]:
                    low[v] = min(low[v], order[w])
            if recursed:
                continue
            if low[v] == order[v]:
                part = []
                while True:
                    w = stack.pop()
                    on_stack[w] = False
                    part.append(w)
                    if w == v:
                        break
                parts.append(part)
            if work:
                u = work[-1][0]
                low[u] = min(low[u], low[v])
    return parts


def _eliminate(n, inside, b, one):
    """x with (I - M) x = b, M given as its (row, column, entry) triples:
    Gaussian elimination over sparse rows. I - M is diagonally dominant (M
    moves with probabilities that sum to at most 1), so no pivoting is
    needed."""
    rows = [{i: one} for i in range(n)]
    for i, j, q in inside:
        rows[i][j] = rows[i].get(j, one * 0) - q
    below = [set() for _ in range(n)]  # per column: the rows after it that hold it
    for i, row in enumerate(rows):
        for j in row:
            if j < i:
                below[j].add(i)
    b = [list(r) for r in b]
    for k in range(n):
        pivot_row = rows[k]
        pivot = pivot_row[k]
        for r in below[k]:
            row = rows[r]
            f = row.pop(k) / pivot
            for c, v in pivot_row.items():
                if c == k:
                    continue
                if c in row:
                    row[c] -= f * v
                else:
                    row[c] = -f * v
                    if c < r:
                        below[c].add(r)
            br, bk = b[r], b[k]
            for m in range(len(br)):
                br[m] -= f * bk[m]
    x = [None] * n
    for r in range(n - 1, -1, -1):
        row = rows[r]
        out = list(b[r])
        for c, v in row.items():
            if c > r:
                xc = x[c]
                for m in range(len(out)):
                    out[m] -= v * xc[m]
        d = row[r]
        x[r] = [e / d for e in out]
    return x


def _solve(n, inside, b, one):
    """x with (I - M) x = b: a large part in floats by numpy's dense LU
    where numpy is at hand (sparse elimination fills in there), else by
    `_eliminate`."""
    if isinstance(one, float) and n > 200:
        try:
            import numpy
        except ImportError:
            return _eliminate(n, inside, b, one)
        a = numpy.identity(n)
        for i, j, q in inside:
            a[i, j] -= q
        return numpy.linalg.solve(a, numpy.array(b)).tolist()
    return _eliminate(n, inside, b, one)


def _solve_part(part, edges, values, one, p):
    """Fills `values` for the states of one cyclic part."""
    where = {s: i for i, s in enumerate(part)}
    zero = one * 0
    inside = []  # (row, column, probability) of the moves within the part
    b = []
    for i, s in enumerate(part):
        rhs = [zero] * (WIDTH - 1)
        rhs[ROUNDS] = one
        for j, count in edges[s]:
            if j in where:
                inside.append((i, where[j], p[count]))
            else:
                vj = values[j]
                for k in range(WIDTH - 1):
                    rhs[k] += p[count] * vj[k]
        b.append(rhs)
    solved = _solve(len(part), inside, b, one)
    for i, s in enumerate(part):
        values[s] = list(solved[i]) + [zero]
    # E[rounds**2] needs E[rounds] of the whole part first: a second solve.
    b = []
    for s in part:
        rhs = one
        for j, count in edges[s]:
            rhs += p[count] * 2 * values[j][ROUNDS]
            if j not in where:
                rhs += p[count] * values[j][ROUNDS2]
        b.append([rhs])
    solved = _solve(len(part), inside, b, one)
    for i, s in enumerate(part):
        values[s][ROUNDS2] = solved[i][0]


def chain(start, settings, keep_pair=False, max_states=DEFAULT_MAX_STATES, odds=None):
    """(sessions, edges, whether the state keeps the pair): the chain of a
    session started as `start`. The pair and the run of losses are left
    out of the state when every pair in play returns alike at every step
    reached, unless `keep_pair` or `odds` (the numbers' odds, for a wheel
    whose numbers do not come up alike: the pair is kept)."""
    if not keep_pair and odds is None:
        try:
            return (*_chain(start, settings, False, max_states), False)
        except _PairsDiffer:
            pass
    return (*_chain(start, settings, True, max_states, odds), True)


def solve_live(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, *, exact=False,
               keep_pair=False, max_states=DEFAULT_MAX_STATES, odds=None):
    """The session's chain solved exactly: in fractions with `exact`, else
    in floats (see `chain` for `keep_pair`); on the fair wheel, or number n
    with odds[n] / sum(odds)."""
    start = LiveSession(base_unit, initial_balance, goal, max_loss, settings, table_limit)
    if odds is not None:
        odds = [Fraction(w) for w in odds]
    sessions, edges, pair_in_state = chain(start, settings, keep_pair, max_states, odds)
    one = Fraction(1) if exact else 1.0
    if odds is None:
        p = [Fraction(c, NUMBERS) if exact else c / NUMBERS for c in range(NUMBERS + 1)]
    else:
        total = sum(odds)
        p = _Odds(lambda w: w / total if exact else float(w / total))
    values = [None] * len(sessions)
    for part in components(edges):
        s = part[0]
        if edges[s] is None:
            values[s] = _ended(sessions[s], one)
        elif len(part) == 1 and all(j != s for j, _ in edges[s]):
            v = [one * 0] * WIDTH
            for j, count in edges[s]:
                vj = values[j]
                for k in range(ROUNDS):
                    v[k] += p[count] * vj[k]
                v[ROUNDS] += p[count] * vj[ROUNDS]
                v[ROUNDS2] += p[count] * (2 * vj[ROUNDS] + vj[ROUNDS2])
            v[ROUNDS] += one
            v[ROUNDS2] += one
            values[s] = v
        else:
            _solve_part(part, edges, values, one, p)
    playing = sum(e is not None for e in edges)
    return _figures(values[0], initial_balance, playing, pair_in_state=pair_in_state)
