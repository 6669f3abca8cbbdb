"""Plain-Python model of a live session's progression, round by round, on a
table that answers every `can_I_bet` and `bet_time_closed` with true, so
that every round reads a result. It is written from the live rules (the
same session as tests/oracles/live_reference.py, without the clicks) and calls the
staking plan of tests/reference_model.py: the oracle the exact solve of the
live session is judged against.

`table_limit` is item 5 of the host's `max_bets`, compared as the loop test
compares it; None stands for a table without a limit.
"""

import copy

import reference_model

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")


def _ns(ns):
    return ns if ns is not None else reference_model


class LiveSession:
    """The session state that money depends on, with the loop test as
    `playing()`, one round as `play(result)` and the end as `outcome()`."""

    def __init__(self, base_unit, initial_balance, goal, max_loss, settings, table_limit=None, ns=None):
        if base_unit <= 0:
            raise ValueError("base unit must be greater than 0")
        self.ns = ns = _ns(ns)
        self.first_dozen_before_switch = settings[0]
        self.second_dozen_before_switch = settings[1]
        self.switch_after = settings[2]
        self.first_dozen_after_switch = settings[3]
        self.second_dozen_after_switch = settings[4]
        self.mode = settings[5]
        self.base_unit = base_unit
        self.initial_balance = round(initial_balance, 2)
        self.initial_balance_1 = round(self.initial_balance, 2)  # the high-water mark
        self.balance = round(self.initial_balance, 2)
        self.max_loss = round(max_loss, 2)
        self.goal = round(goal, 2)
        self.table_limit = table_limit
        self.repeat = False
        self.repeat_after_win = False
        self.step = 1
        self.straight_up_numbers = []
        self.cons_losses = 0
        self.first_dozen = self.first_dozen_before_switch
        self.second_dozen = self.second_dozen_before_switch
        self.bet_amount = reference_model.money(ns.bet_amount_per_step(self.step), base_unit)
        self.rounds = 0

    def playing(self):
        return (self.balance >= (self.initial_balance - self.max_loss) + self.bet_amount
                and self.balance < self.initial_balance + self.goal
                and (self.table_limit is None or round(self.ns.amount_per_dozen(self.step), 2) <= self.table_limit))

    def play(self, result):
        """One round: the stake of the step charged rounded, then `result` read."""
        ns = self.ns
        money = reference_model.money
        self.bet_amount = money(ns.bet_amount_per_step(self.step), self.base_unit)
        self.balance = self.balance - round(self.bet_amount, 2)
        self.balance = round(self.balance, 2)
        self.rounds += 1
        dozen = ns.get_dozen(result)
        if dozen == self.first_dozen or dozen == self.second_dozen:
            self.cons_losses = 0
            gross = ns.profit_on_step(result, self.first_dozen, self.second_dozen, self.straight_up_numbers,
                                      self.step)
            self.balance = self.balance + money(self.base_unit, gross)
            self.balance = round(self.balance, 2)
            if self.balance >= self.initial_balance_1:
                self.initial_balance_1 = self.balance
                self.step = 1
                self.bet_amount = money(10, self.base_unit)
                self.repeat = False
                self.repeat_after_win = False
            else:
                delta = round(self.initial_balance_1 - self.balance, 2)
                if self.mode == "Conservative" and delta < money(self.base_unit, ns.min_profit_net_on_step(self.step)):
                    self.step = ns.conservative_step(self.base_unit, delta)
                    self.repeat = False
                    self.repeat_after_win = False
                else:
                    self.repeat_after_win = True
        else:
            self.cons_losses += 1
            self.step += 1
            self.bet_amount = money(ns.bet_amount_per_step(self.step), self.base_unit)
            self.repeat_after_win = False
            if self.switch_after != 0 and self.cons_losses % self.switch_after == 0:
                self.repeat = False
                if [self.first_dozen, self.second_dozen] == [self.first_dozen_after_switch,
                                                             self.second_dozen_after_switch]:
                    self.first_dozen = self.first_dozen_before_switch
                    self.second_dozen = self.second_dozen_before_switch
                else:
                    self.first_dozen = self.first_dozen_after_switch
                    self.second_dozen = self.second_dozen_after_switch
            else:
                self.repeat = True
        self.straight_up_numbers = ns.winning_numbers(self.step, self.first_dozen, self.second_dozen)

    def outcome(self):
        if self.balance >= self.initial_balance + self.goal:
            return "Won"
        if self.balance < (self.initial_balance - self.max_loss) + round(self.bet_amount, 2) and (
                self.balance != self.initial_balance):
            return "Lost"
        if self.balance == self.initial_balance:
            return "Tied"
        return "Table Limit"

    def key(self):
        """What the rest of the session depends on. Types matter: an int
        balance and a float one compute differently later. The repeat flags
        only shape how bets are placed, and the covered numbers follow from
        the step and the pair, so neither is part of it."""
        return tuple((v, type(v)) for v in (self.balance, self.initial_balance_1, self.bet_amount)) + (
            self.step, self.first_dozen, self.second_dozen, self.cons_losses)

    def money_key(self):
        """`key()` without the pair and the run of losses, for settings whose
        pairs return alike (`same_returns`)."""
        return self.key()[:4]


def play(session, spins):
    """Plays `session` over the numbers of `spins` until its loop test fails
    (an iterator keeps what is left); the session comes back."""
    spins = iter(spins)
    while session.playing():
        session.play(next(spins))
    return session


def returns(step, first_dozen, second_dozen, ns=None):
    """The round's returns at a step on a pair, as a sorted list over the
    37 numbers of (a win, units given back)."""
    ns = _ns(ns)
    covered = ns.winning_numbers(step, first_dozen, second_dozen)
    out = []
    for number in range(37):
        dozen = ns.get_dozen(number)
        win = dozen == first_dozen or dozen == second_dozen
        out.append((win, ns.profit_on_step(number, first_dozen, second_dozen, covered, step)))
    return sorted(out)


def pairs_in_play(settings):
    """The pairs a session on `settings` can bet on."""
    pairs = [(settings[0], settings[1])]
    if settings[2] != 0:
        pairs.append((settings[3], settings[4]))
    return pairs


def same_returns(settings, step, ns=None):
    """Whether every pair of `settings` gives the same returns at `step`,
    so the pair and the switch change no money there. A pair the rules
    cannot cover (its covered numbers raise) counts as different."""
    try:
        first, *others = [returns(step, a, b, ns) for a, b in pairs_in_play(settings)]
    except Exception:
        return False
    return all(other == first for other in others)


def number_groups(session, odds=None):
    """Numbers that lead to the same round, one representative each:
    [(number, how many numbers)], or with `odds` (one per number)
    [(number, the sum of its numbers' odds)]. The round reads the number
    only through its dozen's test and the units it gives back."""
    ns = session.ns
    groups = {}
    for number in range(37):
        dozen = ns.get_dozen(number)
        win = dozen == session.first_dozen or dozen == session.second_dozen
        gross = ns.profit_on_step(number, session.first_dozen, session.second_dozen,
                                  session.straight_up_numbers, session.step) if win else None
        k = (win, gross, type(gross))
        weight = 1 if odds is None else odds[number]
        if k in groups:
            groups[k][1] += weight
        else:
            groups[k] = [number, weight]
    return [tuple(g) for g in groups.values()]


def next_sessions(session, key, odds=None):
    """{key of the next state: [session after the round, how many numbers lead
    there]}, or with `odds` the sum of their odds."""
    out = {}
    for number, count in number_groups(session, odds):
        child = copy.copy(session)
        child.play(number)
        k = key(child)
        if k in out:
            out[k][1] += count
        else:
            out[k] = [child, count]
    return out

