"""Tests of the stand-in host (host_sim/): the table the strategy is proven against."""

import csv
import email
import inspect
import json
import sys
import time as real_time

import pytest

import Live_Graph
import Ostrel
import Percentages
import pyautogui
import sim_chips
import sim_common
import sim_ops
import sim_reset
from virtual_clock import VirtualClock

C, T, CUR = "Sim_casino", "Sim_table", "USD"
# The 16 row splits, two per row: (1, 2), (2, 3), (4, 5) ...
ROW_SPLITS = [(3 * r - 2 + i, 3 * r - 1 + i) for r in range(1, 9) for i in (0, 1)]


@pytest.fixture(autouse=True)
def _leave_default_stand_ins():
    # Later test files find the stand-ins as they are after import.
    yield
    sim_reset.reset_all()


@pytest.fixture
def sim(tmp_path):
    return sim_reset.reset_all(out_dir=tmp_path, balance=100)


def place(chip, targets, times=1):
    """Select a chip and put it `times` times on each target (dozen int or split pair)."""
    Ostrel.click_at_base_unit(C, T, CUR, chip, 100, 100, "v")
    for target in targets:
        for _ in range(times):
            if isinstance(target, tuple):
                Ostrel.click_on_cheval(C, T, *target)
            else:
                Ostrel.click_on_twelve(C, T, target)


def close_and_read():
    assert Ostrel.bet_time_closed(C, T) is True
    assert Ostrel.can_I_bet(C, T) is True
    return Ostrel.result_check(C, T, 1)


def cents(x):
    return round(x * 100)


# ---- chip breakdowns ---------------------------------------------------------------------

@pytest.mark.parametrize("currency, unit, upto", [("USD", 0.1, 3000), ("SEK", 1, 3000), ("JPY", 10, 1500)])
def test_breakdown_makes_every_amount_exactly_largest_chip_first(sim, currency, unit, upto):
    chips = set(sim_chips.DEFAULT_CHIPS[currency])
    amounts = [round(k * unit, 2) for k in range(upto + 1)] + [round(12345.6 * unit * 10, 2)]
    for amount in amounts:
        got = Ostrel.find_best_combination(C, T, currency, amount, "v")
        assert sum(cents(v) * k for v, k in got.items()) == cents(amount), (amount, got)
        assert set(got) <= chips and all(type(k) is int and k > 0 for k in got.values())
        assert list(got) == sorted(got, reverse=True)


def test_breakdown_of_a_non_greedy_chip_set_uses_fewest_chips(tmp_path):
    sim_reset.reset_all(out_dir=tmp_path, chips=[1, 3, 4])
    # Largest-first would give 4+1+1 for 6 and 4+4+1+1 for 10.
    expected = {6: {3: 2}, 10: {4: 1, 3: 2}, 7: {4: 1, 3: 1}, 2: {1: 2}}
    for amount, chips in expected.items():
        assert Ostrel.find_best_combination(C, T, "ANY", amount, "v") == chips


@pytest.mark.parametrize("chips, amount, error", [
    (None, 0.05, ValueError),          # below the smallest chip's step
    (None, 0.15, ValueError),
    (None, 0.105, ValueError),         # not whole cents
    (None, -1, ValueError),
    (None, "5", TypeError),
    (None, True, TypeError),
    ([0.2, 0.5], 0.3, ValueError),     # multiple of the gcd, still unmakeable
    ([0.2, 0.5], 0.1, ValueError),
])
def test_breakdown_refuses_amounts_it_cannot_make(tmp_path, chips, amount, error):
    sim_reset.reset_all(out_dir=tmp_path, chips=chips)
    with pytest.raises(error):
        Ostrel.find_best_combination(C, T, CUR, amount, "v")


def test_breakdown_of_a_gap_chip_set_still_makes_what_it_can(tmp_path):
    sim_reset.reset_all(out_dir=tmp_path, chips=[0.2, 0.5])
    assert Ostrel.find_best_combination(C, T, CUR, 0.7, "v") == {0.5: 1, 0.2: 1}
    assert Ostrel.find_best_combination(C, T, CUR, 0.6, "v") == {0.2: 3}
    assert Ostrel.find_best_combination(C, T, CUR, 0, "v") == {}


# ---- placement plans ---------------------------------------------------------------------

def run_plan(bets, doubles, pairs):
    for chip, presses in zip(bets, doubles, strict=True):
        if chip != 0:
            place(chip, pairs)
        for _ in range(presses):
            Ostrel.click_at_double(C, T, 100, "v")


def old_way_clicks(breakdown, n):
    return sum(1 + k * n for k in breakdown.values())


def test_every_plan_leaves_the_share_on_each_split_and_saves_clicks(sim):
    kinds = set()
    for n in range(2, 17, 2):
        for base in (0.1, 0.2, 0.5, 1, 2, 5):
            for k in range(1, 13):
                per = round(k * base, 2)
                answer = Ostrel.optimize_bet_placement(C, T, CUR, n, n * per, "v")
                kinds.add(answer == "Old way")
                if answer == "Old way":
                    continue
                bets, doubles = answer
                assert len(bets) == len(doubles)
                pairs = ROW_SPLITS[-n:]
                run_plan(bets, doubles, pairs)
                assert sim.layout_splits() == {p: per for p in pairs}, (n, per, answer)
                assert sim.layout_dozens() == {}
                plan_clicks = sum(1 + n for b in bets if b) + sum(doubles)
                plain = Ostrel.find_best_combination(C, T, CUR, per, "v")
                assert plan_clicks < old_way_clicks(plain, n), (n, per, answer)
                close_and_read()  # the next case starts on an empty layout
    assert kinds == {True, False}


@pytest.mark.parametrize("mode, n, per, expected", [
    ("auto", 16, 4, ([2], [1])),          # 18 clicks instead of 33
    ("auto", 16, 8, ([2], [2])),          # 19 instead of 51
    ("auto", 16, 0.4, ([0.2], [1])),
    ("auto", 2, 4, ([2], [1])),           # 4 clicks against 5: the smallest saving still counts
    ("auto", 2, 1, "Old way"),            # one chip: nothing to save
    ("auto", 2, 0.3, "Old way"),          # 0.1, double, 0.1 is 7 clicks; plain is 6
    ("auto", 16, 3, "Old way"),
    ("old", 16, 4, "Old way"),
    ("plans", 2, 1, ([1], [0])),
    ("plans", 16, 3, ([2, 1], [0, 0])),   # 34 clicks; 1, double, 1 would be 35
])
def test_placement_answers_by_mode(tmp_path, mode, n, per, expected):
    sim_reset.reset_all(out_dir=tmp_path, placement=mode)
    assert Ostrel.optimize_bet_placement(C, T, CUR, n, n * per, "v") == expected


@pytest.mark.parametrize("n, total, error", [
    (3, 1.0, ValueError),      # 0.333... per split is no money
    (2, 0.3, ValueError),      # 0.15 per split: no such chips
    (0, 1.0, ValueError),
    (2.0, 1.0, TypeError),
])
def test_placement_refuses_impossible_splits(sim, n, total, error):
    with pytest.raises(error):
        Ostrel.optimize_bet_placement(C, T, CUR, n, total, "v")


# ---- layout, repeat, double, ledger --------------------------------------------------------

def test_rounds_settle_repeat_and_double_in_the_ledger(tmp_path):
    table = sim_reset.reset_all(out_dir=tmp_path, balance=100, spins=[13, 0, 23])
    # Round 1: 5 on each of dozens 1 and 2 (a 2, a 2, a 1), 1 on split 22/23; 13 wins dozen 2.
    place(2, [1, 2], times=2)
    place(1, [1, 2, (22, 23)])
    assert table.balance == 89
    assert close_and_read() == 13
    r1 = table.rounds[0]
    assert (r1.dozens, r1.splits) == ({1: 5, 2: 5}, {(22, 23): 1})
    assert r1.dozen_chips == {1: {2: 2, 1: 1}, 2: {2: 2, 1: 1}}
    assert (r1.staked, r1.payout, r1.net, r1.balance) == (11, 15, 4, 104)
    assert table.layout_dozens() == {} and table.layout_splits() == {}
    # Round 2: repeat, then double everything; zero takes it all.
    Ostrel.click_at_repeat(C, T, 100, "v")
    assert table.layout_dozens() == {1: 5, 2: 5} and table.on_split(22, 23) == 1
    Ostrel.click_at_double(C, T, 100, "v")
    assert table.layout_dozens() == {1: 10, 2: 10} and table.on_split(22, 23) == 2
    assert close_and_read() == 0
    r2 = table.rounds[1]
    assert r2.split_chips == {(22, 23): {1: 2}} and r2.payout == 0 and table.balance == 82
    # Round 3: repeat brings back the doubled layout; 23 wins dozen 2 and the split.
    Ostrel.click_at_repeat(C, T, 100, "v")
    assert close_and_read() == 23
    assert table.rounds[2].payout == 10 * 3 + 2 * 18
    assert table.balance == 82 - 22 + 66
    assert table.balance == 100 + sum(e.amount for e in table.ledger)
    assert [e.round for e in table.ledger if e.kind == "payout"] == [1, 3, 3]


def test_repeat_after_an_empty_round_and_double_of_nothing_place_nothing(sim):
    close_and_read()
    Ostrel.click_at_double(C, T, 100, "v")
    Ostrel.click_at_repeat(C, T, 100, "v")
    assert sim.layout.is_empty() and sim.balance == 100 and sim.ledger == []


def test_overdraft_refusal_places_nothing_it_cannot_pay(tmp_path):
    table = sim_reset.reset_all(out_dir=tmp_path, balance=3, refuse_overdraft=True)
    place(2, [1])
    for refused in (lambda: Ostrel.click_on_twelve(C, T, 2), lambda: Ostrel.click_at_double(C, T, 3, "v")):
        with pytest.raises(Ostrel.TableError, match="insufficient"):
            refused()
    assert table.layout_dozens() == {1: 2} and table.balance == 1


# ---- the betting window ------------------------------------------------------------------

def test_window_cycle_and_what_a_closed_window_refuses(sim):
    with pytest.raises(Ostrel.TableError, match="not spun"):
        Ostrel.result_check(C, T, 1)
    place(1, [1])
    assert Ostrel.bet_time_closed(C, T) is True
    assert Ostrel.bet_time_closed(C, T) is True          # still closed: no second spin
    assert len(sim.spins) == 1 and len(sim.rounds) == 1
    for refused in (lambda: Ostrel.click_on_twelve(C, T, 2),
                    lambda: Ostrel.click_on_cheval(C, T, 1, 2),
                    lambda: Ostrel.click_at_repeat(C, T, 100, "v"),
                    lambda: Ostrel.click_at_double(C, T, 100, "v")):
        with pytest.raises(Ostrel.TableError, match="closed"):
            refused()
    number = Ostrel.result_check(C, T, 1)                # readable while closed
    assert Ostrel.can_I_bet(C, T) is True and sim.window_open
    assert Ostrel.result_check(C, T, 1) == number == sim.spins[-1]
    Ostrel.click_at_repeat(C, T, 100, "v")
    assert sim.layout_dozens() == {1: 1}


def test_a_chip_click_needs_a_selected_chip(sim):
    with pytest.raises(Ostrel.TableError, match="no chip selected"):
        Ostrel.click_on_twelve(C, T, 1)


def test_a_round_whose_first_can_I_bet_said_no_still_spins_and_reports(sim):
    sim.queue_spins([7])
    Ostrel.script("can_I_bet", [False])
    assert Ostrel.can_I_bet(C, T) is False
    assert close_and_read() == 7
    assert sim.rounds[0].staked == 0 and sim.rounds[0].number == 7


@pytest.mark.parametrize("simulate, spins_after, chips_left", [(None, 1, {}), (False, 0, {1: 1})])
def test_scripted_bet_time_closed_keeps_the_window_coherent(sim, simulate, spins_after, chips_left):
    place(1, [1])
    Ostrel.script("bet_time_closed", [False], simulate=simulate)
    assert Ostrel.bet_time_closed(C, T) is False
    assert len(sim.spins) == spins_after
    Ostrel.can_I_bet(C, T)
    assert sim.layout_dozens() == chips_left     # inert answer: chips stay for the next round


# ---- scripting, failures, the call log ----------------------------------------------------

def test_scripts_are_consumed_then_the_simulation_answers(sim):
    boom = RuntimeError("host lost the table")
    Ostrel.script("is_light", [True, Ostrel.SIMULATE, boom, True])
    assert Ostrel.is_light(C, T) is True
    assert Ostrel.is_light(C, T) is False      # the simulation's own answer
    with pytest.raises(RuntimeError, match="lost"):
        Ostrel.is_light(C, T)
    assert Ostrel.is_light(C, T) is True
    assert sim.unused_scripts() == {}
    assert Ostrel.is_light(C, T) is False
    Ostrel.script("max_bets", lambda casino, table: [casino, table])
    assert Ostrel.max_bets(C, T) == [C, T] == Ostrel.max_bets(C, T)
    Ostrel.script("max_bets", None)
    assert Ostrel.max_bets(C, T)[5] == 500
    with pytest.raises(ValueError, match="no host operation"):
        Ostrel.script("can_i_bet", [True])


def test_injected_failure_fires_on_its_call_and_leaves_the_table_untouched(sim):
    Ostrel.fail("click_on_cheval", ZeroDivisionError("x"), after=1, times=2)
    place(1, [(1, 2)])
    for _ in range(2):
        with pytest.raises(ZeroDivisionError):
            Ostrel.click_on_cheval(C, T, 4, 5)
    Ostrel.click_on_cheval(C, T, 4, 5)
    assert sim.layout_splits() == {(1, 2): 1, (4, 5): 1} and sim.balance == 98
    assert [c.name for c in sim.calls] == ["click_at_base_unit"] + ["click_on_cheval"] * 4
    assert sim.calls[2] == ("click_on_cheval", (C, T, 4, 5), {})
    assert [i for i, _ in sim.errors] == [2, 3]


def test_each_declared_operation_is_a_host_function_that_refuses_a_wrong_call_unlogged(sim):
    for name, op in sim_ops.DECLARATIONS.items():
        function = getattr(Ostrel, name)
        assert inspect.signature(function) == op.signature and function.__doc__ == op.doc
        with pytest.raises(TypeError, match=f"^{name}\\(\\)"):
            function(*range(len(op.signature.parameters) + 1))
    assert sim.calls == [] and sim_common.journal == []


def test_an_operation_declared_without_a_simulation_is_checked_logged_and_scriptable(sim, monkeypatch):
    def confirm_bets(t, casino, table):
        t.bind(casino, table)

    monkeypatch.setitem(sim_ops.DECLARATIONS, "confirm_bets", None)   # gone again after the test
    sim_ops.operation(confirm_bets)
    assert sim.call("confirm_bets", (C, T), {}) is None
    with pytest.raises(ValueError, match="belongs to casino"):
        sim.call("confirm_bets", ("Other_casino", T), {})
    Ostrel.script("confirm_bets", ["confirmed"])
    assert sim.call("confirm_bets", (C, T), {}) == "confirmed"
    assert sim.call_names() == ["confirm_bets"] * 3 and [i for i, _ in sim.errors] == [1]


def test_journal_orders_events_across_the_stand_ins(sim):
    clock = VirtualClock()
    graph = Live_Graph.LiveGraph("Live Stats", "S", "icon.ico", 100)
    Ostrel.can_I_bet(C, T)
    clock.sleep(0.05)
    graph.update_graph("S", [0], [100], 0)
    pyautogui.size()
    assert sim_common.journal_names() == [
        "Live_Graph.LiveGraph", "Ostrel.can_I_bet", "time.sleep", "Live_Graph.update_graph",
        "pyautogui.size"]
    Ostrel.reset()
    assert sim_common.journal == []


# ---- strict arguments --------------------------------------------------------------------

@pytest.mark.parametrize("call, error", [
    (lambda: Ostrel.click_on_cheval(C, T, 3, 4), ValueError),      # two rows
    (lambda: Ostrel.click_on_cheval(C, T, 2, 1), ValueError),      # larger first
    (lambda: Ostrel.click_on_cheval(C, T, 1, 3), ValueError),
    (lambda: Ostrel.click_on_cheval(C, T, 0, 1), ValueError),
    (lambda: Ostrel.click_on_cheval(C, T, 35.0, 36), TypeError),
    (lambda: Ostrel.click_on_twelve(C, T, 4), ValueError),
    (lambda: Ostrel.click_on_twelve(C, T, True), TypeError),
    (lambda: Ostrel.result_check(C, T, 1.0), ValueError),
    (lambda: Ostrel.result_check(C, T, True), ValueError),
    (lambda: Ostrel.click_at(960, 540), TypeError),
    (lambda: Ostrel.click_at(1920.5, 540.0), ValueError),
    (lambda: Ostrel.click_at_base_unit(C, T, CUR, 0.3, 100, 100, "v"), ValueError),
    (lambda: Ostrel.click_at_base_unit(C, T, "XXX", 1, 100, 100, "v"), ValueError),
    (lambda: Ostrel.max_bets("Other_casino", T), ValueError),     # the table is bound
    (lambda: Ostrel.max_bets(C, 7), TypeError),
    (lambda: Ostrel.find_best_combination(C, T, "EUR", 1, "v"), ValueError),
    (lambda: Ostrel.format_time(59.9), TypeError),
    (lambda: Ostrel.format_time(-1), ValueError),
    (lambda: Ostrel.save_data(["05/03/2025", C, "S", 1, 100, 10, 100, "Won"]), ValueError),
    (lambda: Ostrel.save_data(["2025-03-05", C, "S", 1, 100, 10, 100, "Won", "0"]), ValueError),
    (lambda: Ostrel.save_data(["05/03/2025", C, "S", 1, 100, 10, 100, "won", "0"]), ValueError),
    (lambda: Ostrel.save_balance([1, "2"]), TypeError),
    (lambda: Ostrel.send_email(C, T, "u@x", "Won", CUR, 1, 100, 110, 10, "t", "S"), TypeError),
    (lambda: Ostrel.send_email(C, T, "u@x", "Won", CUR, 1, 100, 110, 10, "t", "S", "s@y"), TypeError),
    (lambda: Ostrel.send_email(C, T, "u@x", "Win", CUR, 1, 100, 110, 10, "t", "S", from_addr="s@y"),
     ValueError),
])
def test_wrong_host_calls_are_refused(sim, call, error):
    Ostrel.find_best_combination(C, T, CUR, 1, "v")      # binds casino, table and currency
    Ostrel.click_at(1920.0, 0.5)                         # the screen edge is on the screen
    with pytest.raises(error):
        call()
    assert sim.layout.is_empty() and sim.balance == 100


def test_non_strict_table_accepts_loose_arguments(tmp_path):
    table = sim_reset.reset_all(out_dir=tmp_path, strict=False)
    Ostrel.max_bets("A", "B")
    Ostrel.max_bets("Other", "C")
    Ostrel.click_at(960, 540)
    assert table.clicks == [(960, 540)]


# ---- set-up answers and records ----------------------------------------------------------

def test_light_phase_limits_and_base_units_are_configurable(tmp_path):
    table = sim_reset.reset_all(out_dir=tmp_path, light_calls=2, max_bets=[1, 2, 3],
                                base_units={"USD": [1, 5]})
    assert [Ostrel.is_light(C, T) for _ in range(4)] == [True, True, False, False]
    Ostrel.mute(C, T)
    Ostrel.speak_message()
    Ostrel.speak_message()
    assert (table.mute_calls, table.messages_spoken) == (1, 2)
    limits = Ostrel.max_bets(C, T)
    assert limits == [1, 2, 3]
    limits.append(4)
    assert Ostrel.max_bets(C, T) == [1, 2, 3]            # answers are copies
    assert Ostrel.get_base_units("Other", "table", "USD") == [1, 5]
    with pytest.raises(ValueError, match="no base units"):
        Ostrel.get_base_units(C, T, "GBP")
    sim_reset.reset_all(out_dir=tmp_path)
    assert Ostrel.get_base_units(C, T, "GBP") == [0.1, 0.2, 0.5, 1, 2, 5]
    assert len(Ostrel.max_bets(C, T)) >= 6


@pytest.mark.parametrize("seconds, text", [
    (0, "00:00:00"), (59, "00:00:59"), (61, "00:01:01"), (3725, "01:02:05"),
    (86399, "23:59:59"), (360000, "100:00:00")])
def test_format_time(sim, seconds, text):
    assert Ostrel.format_time(seconds) == text


def test_records_and_mail_land_in_the_output_folder(sim, tmp_path):
    Ostrel.save_balance([0, 1, 3])
    Ostrel.save_balance([100, 95.5, 110])
    record = ["05/03/2025", C, "Strat", 0.5, 100, 10, 110.5, "Won", "00:01:40"]
    Ostrel.save_data(record)
    Ostrel.send_email(C, T, "user@example.com", "Won", CUR, 0.5, 100, 110.5, 10, "00:01:40",
                      "Strat", from_addr="support@example.com")
    lines = (tmp_path / "balances.jsonl").read_text().splitlines()
    assert [json.loads(line)["values"] for line in lines] == [[0, 1, 3], [100, 95.5, 110]]
    with open(tmp_path / "records.csv", newline="") as fh:
        assert list(csv.reader(fh)) == [[str(v) for v in record]]
    msg = email.message_from_bytes((tmp_path / "mail_0001.eml").read_bytes())
    assert (msg["From"], msg["To"]) == ("support@example.com", "user@example.com")
    assert "Won" in msg["Subject"]
    assert sim.mails[0]["from_addr"] == "support@example.com" and sim.mails[0]["balance"] == 110.5
    assert sim.saved_records == [record] and len(sim.files) == 3


# ---- the offline wheel, the graph, the screen, the clock --------------------------------

def test_offline_wheel_is_seeded_uniformish_and_scriptable():
    Percentages.reset(5)
    first = [Percentages.spin_wheel() for _ in range(20000)]
    Percentages.seed(5)
    assert [Percentages.spin_wheel() for _ in range(20000)] == first
    assert set(first) == set(range(37))
    assert all(400 < first.count(n) < 700 for n in range(37))   # ~540 each
    Percentages.script([0, 36, ValueError("bad"), 12])
    assert [Percentages.spin_wheel(), Percentages.spin_wheel()] == [0, 36]
    with pytest.raises(ValueError):
        Percentages.spin_wheel()
    assert Percentages.spin_wheel() == 12 and Percentages.scripted_left() == 0
    assert Percentages.draws == 40004


def test_graph_records_copies_and_saves_a_png(sim, tmp_path):
    pytest.importorskip("matplotlib")
    xs, ys = [0], [100]
    graph = Live_Graph.LiveGraph("Live Stats", "S", "icon.ico", 100)
    graph.update_graph("S", xs, ys, 0)
    graph.keep_alive()
    xs.append(1)
    ys.append(90)
    graph.update_graph("S", xs, ys, 10)
    graph.run()
    assert [(u.xs, u.ys, u.stake) for u in graph.updates] == [([0], [100], 0), ([0, 1], [100, 90], 10)]
    assert all(u.xs_obj is xs and u.ys_obj is ys for u in graph.updates)
    assert graph.events == ["update", "keep_alive", "update", "run"]
    assert Live_Graph.graphs == [graph]
    assert graph.png_path.parent == tmp_path
    assert graph.png_path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    with pytest.raises(ValueError):
        graph.update_graph("S", [0, 1], [100], 0)


def test_graph_run_without_matplotlib_still_records(sim, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.figure", None)
    monkeypatch.setitem(sys.modules, "matplotlib.backends.backend_agg", None)
    graph = Live_Graph.LiveGraph("t", "S", "i", 1)
    graph.run()
    assert graph.run_calls == 1 and graph.png_path is None


def test_screen_size_unpacks_to_two_ints_and_counts_reads(sim):
    width, height = pyautogui.size()
    assert (width, height) == (1920, 1080) and type(width) is int
    pyautogui.set_size(1366, 767)
    assert pyautogui.size() == (1366, 767) and pyautogui.size_calls == 2
    Ostrel.click_at(683.0, 383.5)                        # odd height: a .5 centre is on screen
    with pytest.raises(ValueError):
        pyautogui.set_size(0, 10)


def test_virtual_clock_sleeps_without_sleeping():
    clock = VirtualClock(start=1000.0)
    seen = []
    clock.on_sleep(lambda s, c: seen.append((s, c.now)))
    began = real_time.perf_counter()
    clock.sleep(3600)
    clock.sleep(0.05)
    assert real_time.perf_counter() - began < 1.0
    assert clock.time() == pytest.approx(4600.05) and clock.monotonic() == pytest.approx(3600.05)
    assert clock.sleeps == [3600, 0.05] and seen == [(3600, 4600.0), (0.05, pytest.approx(4600.05))]
    for bad, error in (("1", TypeError), (-0.1, ValueError), (float("nan"), ValueError)):
        with pytest.raises(error):
            clock.sleep(bad)
    assert len(clock.sleeps) == 2
    ticking = VirtualClock(start=0.0, tick=59.9)
    start = ticking.time()
    assert int(ticking.time() - start) == 59 and ticking.sleeps == []


def test_virtual_clock_installs_and_restores(sim):
    import types
    holder = types.SimpleNamespace(time=real_time)
    clock = VirtualClock()
    with clock.installed(holder):
        assert holder.time is clock
        holder.time.sleep(7)
    assert holder.time is real_time and clock.sleeps == [7]
