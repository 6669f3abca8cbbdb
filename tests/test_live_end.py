"""The end of a live session (outcome, record, mail), what refuses to start,
what stops a session half-way, and the names a session looks up as it goes."""

import datetime as real_datetime
import sys
import types

import pytest

import Ostrel
import sim_table
import Tolvane
from live_support import C, CUR, DEFAULTS, SENDER, T, TO, live  # noqa: F401 - live is a fixture
from virtual_clock import VirtualClock

PARAMS = list(DEFAULTS)


class FixedDatetime(real_datetime.datetime):
    """The date-time class on 5 March 2025, late in the evening."""

    @classmethod
    def now(cls, tz=None):
        return cls(2025, 3, 5, 23, 59, 30)

    @classmethod
    def today(cls):
        return cls.now()


LIMIT_5 = (0.1, 100, 200, 300, 400, 5, 1000)


@pytest.mark.parametrize("spins, args, limits, outcome, balance", [
    # Goal reached.
    ([14], dict(goal=5), None, "Won", 105),
    # Goal of 0 or less: no round at all, and still a win.
    ([], dict(goal=0), None, "Won", 100),
    ([], dict(goal=-3), None, "Won", 100),
    # The next stake no longer fits above the loss limit.
    ([0, 0], dict(max_loss=40), None, "Lost", 68),
    # A loss limit below the first stake: no round, the balance untouched.
    ([], dict(max_loss=9.99), None, "Tied", 100),
    # Only step 1 is within the table limit; back at the start balance exactly
    # when it ends the session, or not.
    ([5, 5, 0], dict(), LIMIT_5, "Tied", 100),
    ([5, 0], dict(), LIMIT_5, "Table Limit", 95),
])
def test_outcome_and_record(live, monkeypatch, spins, args, limits, outcome, balance):
    monkeypatch.setattr(Tolvane, "datetime", FixedDatetime)
    live.reset(spins=spins, **({"max_bets": limits} if limits else {}))
    assert live.play(**args) is None
    goal = args.get("goal", 20)
    assert live.record == ["05/03/2025", C, "Tolvane", 1, 100, goal, balance, outcome, "00:00:00"]
    assert live.mail == dict(casino=C, table=T, to_addr=TO, result=outcome, currency=CUR, base_unit=1,
                             initial_balance=100, balance=balance, goal=goal, total_time="00:00:00",
                             name="Tolvane", from_addr=SENDER)
    if not spins:
        assert live.table.saved_balances == [[1], [100]]
        assert live.ostrel_calls() == ["max_bets", "is_light", "format_time", "save_balance",
                                       "save_balance", "save_data", "send_email"]


def test_money_is_rounded_and_the_base_unit_kept_as_given(live):
    live.reset(spins=[14], currency="EUR")
    live.play(currency="EUR", base_unit=0.50, initial_balance=100.004, goal=2.345, max_loss=40.126)
    record = live.record
    assert record[3:7] == [0.5, 100.0, round(2.345, 2), 102.5]
    assert record[7] == "Won"
    assert live.mail["currency"] == "EUR" and live.mail["initial_balance"] == 100.0
    # The first stake: 10 units of 0.5.
    assert live.table.rounds[0].staked == 5.0


def test_mail_arguments_by_position_and_the_sender_by_keyword(live):
    live.reset(spins=[14])
    live.play(goal=5)
    (call,) = [c for c in live.table.calls if c.name == "send_email"]
    assert call.args == (C, T, TO, "Won", CUR, 1, 100, 105, 5, "00:00:00", "Tolvane")
    assert call.kwargs == {"from_addr": SENDER}
    assert "@" in SENDER


@pytest.mark.parametrize("tick, seconds", [(59.9, 59), (0.0, 0), (3600.5, 3600)])
def test_duration_is_cut_to_whole_seconds(live, monkeypatch, tick, seconds):
    # No round, so the clock is read exactly twice: at the start and at the end.
    clock = VirtualClock(start=1_700_000_000.25, tick=tick)
    monkeypatch.setattr(Tolvane, "time", clock)
    live.play(goal=0)
    assert live.table.calls_to("format_time") == [(seconds,)]
    assert clock.reads == 2


def test_a_failing_store_cuts_the_end_short(live):
    live.reset(spins=[14])
    Ostrel.fail("save_balance", after=1)
    with pytest.raises(sim_table.TableError):
        live.play(goal=5)
    assert len(live.table.saved_balances) == 1
    assert live.table.saved_records == [] and live.table.mails == []


# ---- refusals and errors ------------------------------------------------------------

@pytest.mark.parametrize("base_unit", [0, -1, -0.5, 0.0])
@pytest.mark.parametrize("number", [0, [1, 2, 0, 0, 0, "Conservative"]])
def test_a_base_unit_of_zero_or_less_is_refused_before_any_work(live, base_unit, number):
    live.write_settings('{"Tolvane_first_dozen_bet_before_switch": "1"}')
    with pytest.raises(ValueError, match="base unit"):
        live.play(base_unit=base_unit, number=number, goal=5)
    # The settings are not consumed, the host is not asked anything.
    assert live.settings_file.read_text() == '{"Tolvane_first_dozen_bet_before_switch": "1"}'
    assert live.ostrel_calls() == [] and live.clock.reads == 0


# Positive, though the first stake rounds to 0.00: the session still ends as
# the rules end it.
@pytest.mark.parametrize("base_unit", [0.0004, 1e-9, 5e-324])
def test_a_tiny_base_unit_with_no_goal_ends_the_session_as_won(live, base_unit):
    live.reset(spins=[])
    assert live.play(base_unit=base_unit, goal=0) is None
    assert live.record[3] == base_unit and live.record[7] == "Won"
    assert live.ostrel_calls() == ["max_bets", "is_light", "format_time", "save_balance",
                                   "save_balance", "save_data", "send_email"]


@pytest.mark.parametrize("setup, args, error", [
    (None, dict(number=[1, 2, 0, 0, 0]), IndexError),
    (None, dict(number=[]), IndexError),
    (dict(max_bets=(0.1, 100, 200, 300, 400)), {}, IndexError),
    (dict(script=("max_bets", [None])), {}, TypeError),
    (dict(script=("find_best_combination", [{5: 1.0}])), {}, TypeError),
    (dict(script=("result_check", ["x"])), {}, TypeError),
    (dict(script=("can_I_bet", [RuntimeError("host lost the table")])), {}, RuntimeError),
    (dict(spins=[0], fail="click_at_repeat"), {}, sim_table.TableError),
])
def test_errors_propagate_and_nothing_is_stored(live, setup, args, error):
    setup = dict(setup or {})
    script, fail = setup.pop("script", None), setup.pop("fail", None)
    live.reset(**setup)
    if script:
        Ostrel.script(*script)
    if fail:
        Ostrel.fail(fail)
    with pytest.raises(error):
        live.play(**args)
    assert live.table.saved_balances == []
    assert live.table.saved_records == [] and live.table.mails == []


def _twin(*args, **kwargs):
    namespace = {}
    exec(f"def Tolvane_Strategy({', '.join(PARAMS)}): pass", namespace)
    return namespace["Tolvane_Strategy"](*args, **kwargs)


@pytest.mark.parametrize("args, kwargs", [
    ((), {}),
    (tuple(DEFAULTS.values())[:10], {}),
    (tuple(DEFAULTS.values()) + (1,), {}),
    (tuple(DEFAULTS.values())[:10], {"colour": False}),
    (tuple(DEFAULTS.values())[:10], {"livestats": False}),
    (tuple(DEFAULTS.values()), {"casino": C}),
    ((C, T), {k: v for k, v in DEFAULTS.items() if k not in ("casino", "table", "goal", "to_addr")}),
])
def test_a_wrong_call_is_refused_like_a_python_function_before_any_work(live, args, kwargs):
    with pytest.raises(TypeError) as expected:
        _twin(*args, **kwargs)
    with pytest.raises(TypeError) as got:
        Tolvane.Tolvane_Strategy(*args, **kwargs)
    assert str(got.value) == str(expected.value)
    assert live.ostrel_calls() == [] and live.clock.reads == 0


def test_arguments_bind_by_name_in_any_order(live):
    live.reset(spins=[14])
    kwargs = dict(reversed(list({**DEFAULTS, "goal": 5}.items())))
    assert Tolvane.Tolvane_Strategy(**kwargs) is None
    assert live.record[7] == "Won"


# ---- names looked up at the moment of use --------------------------------------------

def test_replaced_staking_functions_are_what_the_session_calls(live, monkeypatch):
    live.reset(spins=[0, 0])
    calls = []

    def bet_amount_per_step(step):
        calls.append(step)
        return 7 * step

    monkeypatch.setattr(Tolvane, "bet_amount_per_step", bet_amount_per_step)
    monkeypatch.setattr(Tolvane, "winning_pairs", lambda step, a, b: [(4, 5), (5, 6)])
    live.play(max_loss=22)
    # Stakes of 7 and 14 units are charged; the newest pairs come from the replacement.
    assert live.table.saved_balances[1] == [100, 93, 79]
    assert calls[:3] == [1, 1, 2]
    assert (C, T, 5, 6) in live.table.calls_to("click_on_cheval")
    assert (C, T, 22, 23) not in live.table.calls_to("click_on_cheval")


def test_replaced_dozen_test_and_profit_decide_the_round(live, monkeypatch):
    live.reset(spins=[0])
    monkeypatch.setattr(Tolvane, "get_dozen", lambda result: 2)
    monkeypatch.setattr(Tolvane, "profit_on_step", lambda *a: 1000)
    live.play()
    assert live.record[6:8] == [1090, "Won"]


def test_the_host_module_is_looked_up_at_each_call(live, monkeypatch):
    live.reset(spins=[14])
    seen = []

    def proxy_op(name):
        def op(*args, **kwargs):
            seen.append(name)
            return getattr(Ostrel, name)(*args, **kwargs)
        return op

    proxy = types.SimpleNamespace(**{n: proxy_op(n) for n in sim_table.OPERATIONS})
    monkeypatch.setattr(Tolvane, "Ostrel", proxy)
    live.play(goal=5)
    assert seen == live.ostrel_calls() and "send_email" in seen
    # Removing an operation mid-session shows up at its next use.
    live.reset(spins=[0])
    del proxy.click_at_repeat
    with pytest.raises(AttributeError, match="click_at_repeat"):
        live.play()
    assert live.table.mails == []


def test_a_removed_module_function_is_a_name_error(live, monkeypatch):
    monkeypatch.delattr(Tolvane, "bet_amount_per_step")
    with pytest.raises(NameError, match="bet_amount_per_step"):
        live.play()
    assert live.ostrel_calls() == ["max_bets"]
