"""Every spin sequence of a simulated session, walked with the reference
model's own session (tests/reference_model.py), each number 1/37.

Numbers that leave the session in the same state lead to equal subtrees, so
each such group is walked once with its count: the same sum over every
sequence, in fewer terms. Sequences longer than `max_spins` are cut; their
total weight comes back as `cut`, a bound on what the sums leave out of the
chance.

A session that can come back exactly to its high-water mark has endless
sequences; for those, `chain_values` is the same session as a Markov chain
over the reference model's states, solved by plain repeated substitution
until the values stop changing.
"""

import copy
import dataclasses
import math

from reference_model import SimulatedSession

NUMBERS = 37


@dataclasses.dataclass
class Enumerated:
    chance: float
    expected_spins: float
    expected_final_balance: float
    sequences: int  # distinct paths walked
    cut: float  # weight of the sequences cut at max_spins


def _state(session):
    # Types matter: an int balance and a float one compute differently later.
    return tuple((v, type(v)) for v in (session.balance, session.initial_balance_1, session.bet_amount)) + (
        session.step,)


def spin_groups(session, odds=None):
    """{state key: [session after the spin, how many numbers lead there]},
    or with `odds` (one per number) the sum of their odds."""
    groups = {}
    for number in range(NUMBERS):
        child = copy.copy(session)
        child.spin(number)
        key = _state(child)
        weight = 1 if odds is None else odds[number]
        if key in groups:
            groups[key][1] += weight
        else:
            groups[key] = [child, weight]
    return groups


def enumerate_sessions(base_unit, initial_balance, goal, max_loss, max_spins=60):
    total = Enumerated(0.0, 0.0, 0.0, 0, 0.0)

    def walk(session, weight, spun):
        if not session.playing():
            total.sequences += 1
            total.chance += weight * session.reached()
            total.expected_spins += weight * spun
            total.expected_final_balance += weight * session.balance
            return
        if spun == max_spins:
            total.cut += weight
            return
        for child, count in spin_groups(session).values():
            walk(child, weight * count / NUMBERS, spun + 1)

    walk(SimulatedSession(base_unit, initial_balance, goal, max_loss), 1.0, 0)
    return total


def chain_values(base_unit, initial_balance, goal, max_loss, max_rounds=100000, odds=None):
    """(chance, expected spins, expected final balance, cycles) of the
    session's chain, by repeated substitution over all its states; cycles
    counts the spins that return exactly to the mark or leave the state as
    it was. With `odds`, number n comes up with odds[n] / sum(odds)."""
    total = NUMBERS if odds is None else math.fsum(odds)
    start = SimulatedSession(base_unit, initial_balance, goal, max_loss)
    index = {_state(start): 0}
    sessions = [start]
    edges = []  # per state: [(next state, count)] or None where it ends
    returns = 0
    i = 0
    while i < len(sessions):
        session = sessions[i]
        i += 1
        if not session.playing():
            edges.append(None)
            continue
        edge = []
        for key, (child, count) in spin_groups(session, odds).items():
            returns += count * (key == _state(session) or (
                child.step == 1 and child.balance == session.initial_balance_1 and child.playing()))
            if key not in index:
                index[key] = len(sessions)
                sessions.append(child)
            edge.append((index[key], count))
        edges.append(edge)
    ended = [(float(s.reached()), 0.0, s.balance) for s in sessions]
    values = list(ended)
    for _ in range(max_rounds):
        changed = False
        for k in range(len(sessions) - 1, -1, -1):  # new states last: mostly later in the session
            if edges[k] is None:
                continue
            chance = spins = balance = 0.0
            for j, count in edges[k]:
                c, n, b = values[j]
                chance += count * c
                spins += count * n
                balance += count * b
            value = (chance / total, 1 + spins / total, balance / total)
            if value != values[k]:
                values[k] = value
                changed = True
        if not changed:
            return (*values[0], returns)
    raise AssertionError("the chain's values did not settle")
