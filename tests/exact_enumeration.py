"""Every spin sequence of a simulated session, walked with the reference
model's own session (tests/reference_model.py), each number 1/37.

Numbers that leave the session in the same state lead to equal subtrees, so
each such group is walked once with its count: the same sum over every
sequence, in fewer terms. Sequences longer than `max_spins` are cut; their
total weight comes back as `cut`, a bound on what the sums leave out of the
chance.
"""

import copy
import dataclasses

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


def enumerate_sessions(base_unit, initial_balance, goal, max_loss, max_spins=40):
    total = Enumerated(0.0, 0.0, 0.0, 0, 0.0)

    def walk(session, weight, spins):
        if not session.playing():
            total.sequences += 1
            total.chance += weight * session.reached()
            total.expected_spins += weight * spins
            total.expected_final_balance += weight * session.balance
            return
        if spins == max_spins:
            total.cut += weight
            return
        groups = {}
        for number in range(NUMBERS):
            child = copy.copy(session)
            child.spin(number)
            key = _state(child)
            if key in groups:
                groups[key][1] += 1
            else:
                groups[key] = [child, 1]
        for child, count in groups.values():
            walk(child, weight * count / NUMBERS, spins + 1)

    walk(SimulatedSession(base_unit, initial_balance, goal, max_loss), 1.0, 0)
    return total
