"""A live session's exact figures on a fair single-zero wheel (each of 0 to
36 with probability 1/37), two ways, both over the plain-Python live model
(tests/live_model.py):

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


def enumerate_live(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, *, max_rounds=200):
    """The sum over every sequence of results of at most `max_rounds`
    rounds, in floats. Equal states with as many rounds left have equal
    subtrees, so each such subtree is summed once; the terms are those of
    the whole tree."""
    walked = {}
    playing = set()

    def walk(session, left):
        """(sums over the ended sequences from here, their weight, the weight cut)."""
        k = (session.key(), left)
        if k in walked:
            return walked[k]
        if not session.playing():
            found = (_ended(session, 1.0), 1.0, 0.0)
        elif left == 0:
            playing.add(k[0])
            found = ([0.0] * WIDTH, 0.0, 1.0)
        else:
            playing.add(k[0])
            sums = [0.0] * WIDTH
            ended = cut = 0.0
            for child, count in next_sessions(session, LiveSession.key).values():
                v, e, c = walk(child, left - 1)
                w = count / NUMBERS
                for i in range(ROUNDS):
                    sums[i] += w * v[i]
                # One round more on every sequence below: n becomes n + 1.
                sums[ROUNDS] += w * (v[ROUNDS] + e)
                sums[ROUNDS2] += w * (v[ROUNDS2] + 2 * v[ROUNDS] + e)
                ended += w * e
                cut += w * c
            found = (sums, ended, cut)
        walked[k] = found
        return found

    start = LiveSession(base_unit, initial_balance, goal, max_loss, settings, table_limit)
    sums, _, cut = walk(start, max_rounds)
    return _figures(sums, initial_balance, len(playing), cut=cut)


class _PairsDiffer(Exception):
    pass


def _chain(start, settings, pair_in_state, max_states):
    """The chain's states from `start`: sessions and, per state, its
    [(next state, count)], or None where the session ends."""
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
        for k, (child, count) in next_sessions(session, key).items():
            j = index.get(k)
            if j is None:
                if len(sessions) == max_states:
                    raise ValueError(f"the session has more than {max_states} states")
                j = index[k] = len(sessions)
                sessions.append(child)
            edge.append((j, count))
        edges.append(edge)
    return sessions, edges


def _components(edges):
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


def _eliminate(a, b):
    """Solves a x = b (b: a list of rows of right-hand sides) by Gaussian
    elimination with partial pivoting; a and b are overwritten."""
    n = len(a)
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        b[c], b[p] = b[p], b[c]
        pivot = a[c][c]
        for r in range(c + 1, n):
            f = a[r][c] / pivot
            if f:
                ar, ac = a[r], a[c]
                for k in range(c, n):
                    ar[k] -= f * ac[k]
                br, bc = b[r], b[c]
                for k in range(len(br)):
                    br[k] -= f * bc[k]
    x = [None] * n
    for r in range(n - 1, -1, -1):
        row = list(b[r])
        for k in range(r + 1, n):
            if a[r][k]:
                for m in range(len(row)):
                    row[m] -= a[r][k] * x[k][m]
        x[r] = [e / a[r][r] for e in row]
    return x


def _solve_part(part, edges, values, one, p):
    """Fills `values` for the states of one cyclic part."""
    where = {s: i for i, s in enumerate(part)}
    n = len(part)
    zero = one * 0
    a = [[zero] * n for _ in range(n)]
    b = []
    for i, s in enumerate(part):
        a[i][i] += one
        rhs = [zero] * (WIDTH - 1)
        rhs[ROUNDS] = one
        for j, count in edges[s]:
            if j in where:
                a[i][where[j]] -= p[count]
            else:
                vj = values[j]
                for k in range(WIDTH - 1):
                    rhs[k] += p[count] * vj[k]
        b.append(rhs)
    solved = _solve(a, b, one)
    for i, s in enumerate(part):
        values[s] = solved[i] + [zero]
    # E[rounds**2] needs E[rounds] of the whole part first: a second solve.
    a = [[zero] * n for _ in range(n)]
    b = []
    for i, s in enumerate(part):
        a[i][i] += one
        rhs = one
        for j, count in edges[s]:
            rhs += p[count] * 2 * values[j][ROUNDS]
            if j in where:
                a[i][where[j]] -= p[count]
            else:
                rhs += p[count] * values[j][ROUNDS2]
        b.append([rhs])
    solved = _solve(a, b, one)
    for i, s in enumerate(part):
        values[s][ROUNDS2] = solved[i][0]


def _solve(a, b, one):
    if isinstance(one, float) and len(a) > 60:
        try:
            import numpy
        except ImportError:
            return _eliminate(a, b)
        return numpy.linalg.solve(numpy.array(a), numpy.array(b)).tolist()
    return _eliminate(a, b)


def solve_live(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, *, exact=False,
               max_states=DEFAULT_MAX_STATES):
    """The session's chain solved exactly: in fractions with `exact`, else
    in floats. The pair and the run of losses are left out of the state
    when every pair in play returns alike at every step reached."""
    start = LiveSession(base_unit, initial_balance, goal, max_loss, settings, table_limit)
    try:
        pair_in_state = False
        sessions, edges = _chain(start, settings, False, max_states)
    except _PairsDiffer:
        pair_in_state = True
        sessions, edges = _chain(start, settings, True, max_states)
    one = Fraction(1) if exact else 1.0
    p = [Fraction(c, NUMBERS) if exact else c / NUMBERS for c in range(NUMBERS + 1)]
    values = [None] * len(sessions)
    for part in _components(edges):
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
