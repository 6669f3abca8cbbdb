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


def band_of(playing, total):
    """The 10th percentile, median and 90th of the balances still playing:
    each the least balance whose cumulative share reaches it."""
    ordered = sorted(playing.values(), key=lambda item: item[0].balance)
    out, k, run = [], 0, 0.0
    shares = (0.1, 0.5, 0.9)
    for session, p in ordered:
        run += p
        while k < 3 and run >= shares[k] * total:
            out.append(session.balance)
            k += 1
    return tuple(out + [ordered[-1][0].balance] * (3 - k))


def walk(start, key, outcome, play, wheel=None, bands=None):
    """({(outcome, balance): probability}, [mass still playing after n rounds]);
    each round's band_of appended to `bands` where given."""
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
        if bands is not None:
            bands.append(band_of(playing, total))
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


def walk_simulated(base_unit, initial_balance, goal, max_loss, wheel=None, bands=None):
    return walk(SimulatedSession(base_unit, initial_balance, goal, max_loss), _simulated_key, _simulated_outcome,
                SimulatedSession.spin, wheel, bands)


def walk_live(base_unit, initial_balance, goal, max_loss, settings, table_limit=None, wheel=None, bands=None):
    return walk(LiveSession(base_unit, initial_balance, goal, max_loss, settings, table_limit), LiveSession.key,
                LiveSession.outcome, LiveSession.play, wheel, bands)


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
