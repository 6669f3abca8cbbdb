"""Plain-Python table model, staking plan and simulated session, written
straight from the rules: the one oracle the compiled module must agree with,
result types and exception types included (the tests, the live reference and
the benchmark all import it).

`ns` is the namespace that by-name calls go through (a module or an object
with the same attribute names); by default this module's own functions.
"""

import sys

dozen_chunks = {
    1: [[10, 11, 12], [7, 8, 9], [4, 5, 6], [1, 2, 3]],
    2: [[22, 23, 24], [19, 20, 21], [16, 17, 18], [13, 14, 15]],
    3: [[34, 35, 36], [31, 32, 33], [28, 29, 30], [25, 26, 27]],
}


def get_dozen(result):
    if 1 <= result <= 12:
        return 1
    if 13 <= result <= 24:
        return 2
    if 25 <= result <= 36:
        return 3
    return 0


def get_column(result):
    if result not in range(1, 37):
        return 0
    if result % 3 == 1:
        return 1
    elif result % 3 == 2:
        return 2
    return 3


def get_number_splits(step):
    if step <= 9:
        return 2 * (step - 1)
    return 16


def winning_numbers(step, first_dozen, second_dozen):
    if step == 1:
        return []
    if {first_dozen, second_dozen} == {1, 3}:
        dozens_to_include = [3, 1]
    else:
        if first_dozen > second_dozen:
            dozens_to_include = range(first_dozen, second_dozen - 1, -1)
        else:
            dozens_to_include = range(second_dozen, first_dozen - 1, -1)
        # The rules build list(range(...)): a length past an index raises
        # OverflowError at once. Shorter ranges are walked, not built, so one
        # too long for memory raises KeyError for its first dozen without rows.
        len(dozens_to_include)
    chunks = []
    for dozen in dozens_to_include:
        chunks.extend(dozen_chunks[dozen])
    num_chunks = step - 1
    selected_chunks = chunks[:num_chunks]
    return [n for chunk in selected_chunks for n in chunk]


def _ns(ns):
    return ns if ns is not None else sys.modules[__name__]


def winning_pairs(step, first_dozen, second_dozen, ns=None):
    numbers = _ns(ns).winning_numbers(step, first_dozen, second_dozen)
    pairs = []
    for i in range(0, len(numbers), 3):
        a, b, c = numbers[i], numbers[i + 1], numbers[i + 2]
        pairs.append((a, b))
        pairs.append((b, c))
    return pairs


def amount_per_dozen(step):
    if step <= 9:
        return 5 * step
    return 45 * (step - 8)


def amount_per_split(step):
    if step == 0:
        return 0
    elif 1 <= step <= 9:
        return 1
    return step - 8


def dozen_rise(step):
    """What a repeat of the last bets adds on each dozen."""
    return amount_per_dozen(step) - amount_per_dozen(step - 1)


def pair_rise(step):
    """What a repeat adds on each pair placed at the step before."""
    return amount_per_split(step) - amount_per_split(step - 1)


def adds_pairs(step):
    return get_number_splits(step) > get_number_splits(step - 1)


def bet_amount_per_step(step, ns=None):
    ns = _ns(ns)
    return 2 * ns.amount_per_dozen(step) + ns.get_number_splits(step) * ns.amount_per_split(step)


def profit_on_step(result, first_dozen, second_dozen, winning_numbers, step, ns=None):
    ns = _ns(ns)
    brut_profit = 0
    dozen = ns.get_dozen(result)
    if dozen == first_dozen or dozen == second_dozen:
        brut_profit += 3 * ns.amount_per_dozen(step)
        if result in winning_numbers:
            if ns.get_column(result) == 2:
                brut_profit += 36 * ns.amount_per_split(step)
            else:
                brut_profit += 18 * ns.amount_per_split(step)
    return brut_profit


def min_profit_net_on_step(step, ns=None):
    ns = _ns(ns)
    if step <= 8:
        return 3 * ns.amount_per_dozen(step) - ns.bet_amount_per_step(step)
    return 3 * ns.amount_per_dozen(step) + 18 * ns.amount_per_split(step) - ns.bet_amount_per_step(step)


def conservative_step(base_unit, delta, ns=None):
    ns = _ns(ns)
    if base_unit <= 0:
        raise ValueError("base unit must be greater than 0")
    step = 1
    while delta > money(base_unit, ns.min_profit_net_on_step(step)):
        step += 1
    return step


def money(a, b):
    """A money amount: units times the base unit (in the rules' operand
    order), rounded as the rules round money."""
    return round(a * b, 2)


class SimulatedSession:
    """Tolvane_Simulator's session on dozens 1 and 2, with its loop opened up:
    `playing()` is the loop test and `spin(result)` one pass of the loop for a
    given winning number, so that a test can drive or branch it."""

    first_dozen = 1
    second_dozen = 2

    def __init__(self, base_unit, initial_balance, goal, max_loss, ns=None):
        self.ns = _ns(ns)
        self.base_unit = base_unit
        self.initial_balance = round(initial_balance, 2)
        self.initial_balance_1 = self.initial_balance  # the high-water mark
        self.balance = round(self.initial_balance, 2)
        self.max_loss = round(max_loss, 2)
        self.goal = round(goal, 2)
        self.bet_amount = 10 * base_unit  # the first stake is left unrounded
        self.step = 1
        self.straight_up_numbers = []

    def playing(self):
        return (self.balance >= (self.initial_balance - self.max_loss) + self.bet_amount
                and self.balance < self.initial_balance + self.goal)

    def pay(self):
        self.balance = self.balance - self.bet_amount
        self.balance = round(self.balance, 2)

    def settle(self, result):
        ns = self.ns
        dozen = ns.get_dozen(result)
        if dozen == self.first_dozen or dozen == self.second_dozen:
            gross = ns.profit_on_step(result, self.first_dozen, self.second_dozen, self.straight_up_numbers,
                                      self.step)
            self.balance = self.balance + money(self.base_unit, gross)
            self.balance = round(self.balance, 2)
            if self.balance >= self.initial_balance_1:
                self.initial_balance_1 = self.balance
                self.step = 1
                self.bet_amount = money(10, self.base_unit)
        else:
            self.step = self.step + 1
            self.bet_amount = money(ns.bet_amount_per_step(self.step), self.base_unit)
        self.straight_up_numbers = ns.winning_numbers(self.step, self.first_dozen, self.second_dozen)

    def spin(self, result):
        self.pay()
        self.settle(result)

    def reached(self):
        return self.balance >= self.initial_balance + self.goal


def simulator(base_unit, initial_balance, goal, max_loss, spin_wheel, ns=None, trace=None):
    """One simulated session over the wheel `spin_wheel()`: "yes" if it
    reached its goal. `trace`, a list, gets (balance, bet_amount) at every
    test of the loop."""
    if base_unit <= 0:
        raise ValueError("base unit must be greater than 0")
    session = SimulatedSession(base_unit, initial_balance, goal, max_loss, ns)
    while True:
        if trace is not None:
            trace.append((session.balance, session.bet_amount))
        if not session.playing():
            break
        session.pay()  # the stake goes before the wheel is spun
        session.settle(spin_wheel())
    return "yes" if session.reached() else "no"


def percentage(base_unit, initial_balance, goal, max_loss, session, repetition=10000):
    """The estimate: the share of `session(...)` runs answering "yes", in percent."""
    result = 0
    for _ in range(repetition):
        if session(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return round(result * 100 / repetition, 2)


def suitable(base_unit, initial_balance, goal, max_loss):
    """Whether the base-unit search estimates a candidate at all."""
    return base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss


def optimal(base_units, initial_balance, goal, max_loss, estimate):
    """The base-unit search: `estimate(base_unit, initial_balance, goal, max_loss)` per suitable candidate."""
    percentages = []
    for base_unit in base_units:
        if suitable(base_unit, initial_balance, goal, max_loss):
            percentages.append(estimate(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0)
    max_percentage = max(percentages)
    return base_units[percentages.index(max_percentage)], max_percentage
