"""Names are looked up where Python looks them up, also when one is missing:
the plan's functions run as Python code in a namespace of their own, beside
the module, with the same replacement installed in both, and each side's log
of calls and errors must be the same."""

import pytest

import Tolvane

# The plan's functions as the module mirrors them, looking up their globals.
PLAN = '''
def get_dozen(result):
    if 1 <= result <= 12:
        return 1
    elif 13 <= result <= 24:
        return 2
    elif 25 <= result <= 36:
        return 3
    return 0

def get_column(result):
    if result in range(1, 37):
        if result % 3 == 1:
            return 1
        elif result % 3 == 2:
            return 2
        return 3
    return 0

def get_number_splits(step):
    if step <= 9:
        return 2 * (step - 1)
    return 16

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

def bet_amount_per_step(step):
    return 2 * amount_per_dozen(step) + get_number_splits(step) * amount_per_split(step)

def profit_on_step(result, first_dozen, second_dozen, winning_numbers, step):
    brut_profit = 0
    dozen = get_dozen(result)
    if dozen == first_dozen or dozen == second_dozen:
        brut_profit += 3 * amount_per_dozen(step)
        if result in winning_numbers:
            if get_column(result) == 2:
                brut_profit += 36 * amount_per_split(step)
            else:
                brut_profit += 18 * amount_per_split(step)
    return brut_profit

def min_profit_net_on_step(step):
    if step <= 8:
        return 3 * amount_per_dozen(step) - bet_amount_per_step(step)
    return 3 * amount_per_dozen(step) + 18 * amount_per_split(step) - bet_amount_per_step(step)
'''


def python_namespace():
    namespace = {}
    exec(PLAN, namespace)
    return namespace


def play(call, namespace, replaced, deleted, delete_name, log):
    """Runs each call with `replaced` swapped for a logging twin that deletes
    `delete_name` from the namespace on its first call."""
    own = namespace[replaced]

    def twin(*args):
        log.append((replaced, args))
        if delete_name in namespace and not deleted:
            deleted.append(delete_name)
            del namespace[delete_name]
        return own(*args)

    namespace[replaced] = twin
    for entry, args in call:
        try:
            log.append(("result", namespace[entry](*args)))
        except Exception as exc:  # the error is part of what is compared
            log.append(("raised", type(exc).__name__, str(exc)))


ROWS = [13, 14, 15, 16, 17, 18]
CASES = [
    # entry, its calls, the replaced function, the name it deletes
    ("bet_amount_per_step", [(3,), (4,)], "amount_per_dozen", "get_number_splits"),
    ("bet_amount_per_step", [(3,), (12,)], "get_number_splits", "amount_per_split"),
    ("bet_amount_per_step", [(2,), (3,)], "amount_per_split", "amount_per_dozen"),
    ("min_profit_net_on_step", [(3,), (10,)], "amount_per_dozen", "bet_amount_per_step"),
    ("min_profit_net_on_step", [(3,), (10,)], "amount_per_dozen", "amount_per_split"),
    ("min_profit_net_on_step", [(10,), (11,)], "bet_amount_per_step", "get_number_splits"),
    ("profit_on_step", [(14, 1, 2, ROWS, 3), (15, 1, 2, ROWS, 3)], "get_dozen", "amount_per_dozen"),
    ("profit_on_step", [(14, 1, 2, ROWS, 3), (14, 1, 2, ROWS, 4)], "amount_per_dozen", "get_column"),
    ("profit_on_step", [(14, 1, 2, ROWS, 3), (16, 1, 2, ROWS, 3)], "get_column", "amount_per_split"),
]


@pytest.mark.parametrize("entry, calls, replaced, delete_name", CASES)
def test_each_lookup_happens_where_pythons_does(monkeypatch, entry, calls, replaced, delete_name):
    calls = [(entry, args) for args in calls]
    expected = []
    play(calls, python_namespace(), replaced, [], delete_name, expected)

    # The module's namespace, put back as it was afterwards.
    for name in (replaced, delete_name):
        monkeypatch.setattr(Tolvane, name, getattr(Tolvane, name))
    got = []
    play(calls, Tolvane.__dict__, replaced, [], delete_name, got)

    assert got == expected
    assert any(e[0] == "raised" for e in expected)  # the case reaches a missing name
