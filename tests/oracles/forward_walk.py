"""A session's probability mass walked forward a round at a time over the
plain-Python models (live_model.LiveSession, reference_model.SimulatedSession),
each of the 37 numbers 1/37: where it ends and how much still plays after
each round; and sessions in a row over those walks.

The walk goes on until less than 2**-70 still plays. It keys a state by all
of the model's session that money depends on, pair and losses in a row
included, and groups no numbers: each of the 37 is played, with its odds
where a wheel's are given (number n with wheel[n] / sum(wheel)).
"""

import copy
import math

from live_model import LiveSession
from reference_model import SimulatedSession

NUMBERS = 37
SETTLED = 2.0 ** -70


def _simulated_key(s):
    return tuple((v, type(v)) for v in (s.balance, s.initial_balance_1, s.bet_amount)) + (s.step,)


def _simulated_outcome(s):
    return "Won" if s.reached() else "Lost"


def walk(start, key, outcome, play, wheel=None):
    """({(outcome, balance): probability}, [mass still playing after n rounds])."""
    ends = {}
    now = {key(start): [start, 1.0]}
    still = []
    while True:
        playing = {}
        for k, (session, p) in now.items():
            if not session.playing():
                e = (outcome(session), session.balance)
                ends[e] = ends.get(e, 0.0) + p
            else:
                playing[k] = (session, p)
        total = math.fsum(p for _, p in playing.values())
        still.append(total)
        if total < SETTLED:
            return ends, still
        now = {}
        odds = [1.0] * NUMBERS if wheel is None else list(wheel)
        weight = math.fsum(odds)
        for session, p in playing.values():
            for number in range(NUMBERS):
                if odds[number] == 0:
                    continue
                child = copy.copy(session)
                child.straight_up_numbers = list(session.straight_up_numbers)
                play(child, number)
                k = key(child)
                q = p * odds[number] / weight
                if k in now:
                    now[k][1] += q
                else:
                    now[k] = [child, q]


def walk_simulated(base_unit, initial_balance, goal, max_loss, wheel=None):
    return walk(SimulatedSession(base_unit, initial_balance, goal, max_loss), _simulated_key, _simulated_outcome,
                SimulatedSession.spin, wheel)


def walk_live(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, wheel=None):
    return walk(LiveSession(base_unit, initial_balance, goal, max_loss, settings, table_limit), LiveSession.key,
                LiveSession.outcome, LiveSession.play, wheel)


def series(base_unit, initial_balance, goal, max_loss, sessions, settings=None, table_limit=None, wheel=None):
    """({balance after the series: probability}, chance stopped before the
    last session, expected sessions played), each session walked from its start."""
    now = {initial_balance: 1.0}
    stopped = {}
    played = 0.0
    for _ in range(sessions):
        after = {}
        for balance, p in now.items():
            if balance < max_loss:
                stopped[balance] = stopped.get(balance, 0.0) + p
                continue
            played += p
            if settings is None:
                ends, _ = walk_simulated(base_unit, balance, goal, max_loss, wheel)
            else:
                ends, _ = walk_live(base_unit, balance, goal, max_loss, settings, table_limit, wheel)
            for (_, end), q in ends.items():
                after[end] = after.get(end, 0.0) + p * q
        now = after
    early = math.fsum(stopped.values())
    for balance, p in now.items():
        stopped[balance] = stopped.get(balance, 0.0) + p
    return stopped, early, played
