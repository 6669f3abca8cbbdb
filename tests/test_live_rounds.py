"""Live play, round by round, against the simulated table: what is asked of
the host, in which order, with which arguments and pauses, and how the
progression moves. Expectations are written out by hand from the rules; each
host call's arguments are laid out by its declaration (live_support.host)."""

import pytest

import Live_Graph
import Ostrel
import pyautogui
import Tolvane
from live_support import TO, host, live, placement_rounds, played, same  # noqa: F401 - live is a fixture

A, B = (1, 2), (2, 3)
CENTRE = [host.click_at(960.0, 540.0), ("sleep", 0.01), host.click_at(960.0, 540.0)]
# A round with bets opens, bets, closes; READ: it closes, the next window opens, the number is read.
OPEN = [host.can_I_bet(), *CENTRE]
CLOSE = [host.bet_time_closed()]
READ = [*CLOSE, host.can_I_bet(), host.result_check(1)]


def dozens(chip, count, first, second, balance, initial=100):
    out = [host.click_at_base_unit(chip, balance, initial)]
    out += [host.click_on_twelve(first), ("sleep", 0.05)] * count
    out += [host.click_on_twelve(second), ("sleep", 0.05)] * count
    return out


def pairs(pause, *splits):
    return [e for p in splits for e in (host.click_on_cheval(*p), ("sleep", pause))]


def test_first_round_then_a_repeat_with_the_step_two_increase(live):
    live.reset(spins=[0, 23])
    assert live.play() is None
    rows = [
        ("size",), host.max_bets(), host.is_light(),
        *OPEN,
        host.find_best_combination(5), *dozens(5, 1, 1, 2, 100),
        *READ,
        # The zero lost: repeat press, its pause, then 5 more units per dozen
        # and one unit on each pair of the newly covered row, newest first.
        *OPEN,
        host.click_at_repeat(100), ("sleep", 0.1),
        host.find_best_combination(5), *dozens(5, 1, 1, 2, 90),
        host.find_best_combination(1), host.click_at_base_unit(1, 90, 100),
        *pairs(0.05, (23, 24), (22, 23)),
        *READ,
        # 23: dozen and middle split, 68 + 30 + 36 = 134, past the goal.
        host.format_time(0),
        host.save_balance([0, 1, 3]), host.save_balance([100, 90, 134]),
    ]
    events = live.events()
    same(events[:len(rows)], rows)
    assert [e[0] for e in events[len(rows):]] == ["save_data", "send_email"]
    assert live.table.layout_dozens() == {}
    assert live.table.rounds[1].dozens == {1: 10.0, 2: 10.0}
    assert live.table.rounds[1].splits == {(22, 23): 1.0, (23, 24): 1.0}


def test_light_table_wait_and_the_live_graph(live):
    live.reset(spins=[14], light_calls=3)
    live.play(goal=5, liveStats=True)
    same(live.events(), [
        ("size",), host.max_bets(),
        host.is_light(), host.mute(), host.speak_message(), ("sleep", 7), host.speak_message(),
        host.is_light(), host.is_light(), host.is_light(),
        ("LiveGraph", "Live Stats", "Tolvane", "assets/Ostrel_logo.ico", 100),
        ("update_graph", "Tolvane", [0], [100], 0), ("keep_alive",),
        host.can_I_bet(),
        ("update_graph", "Tolvane", [0], [100], 10), ("keep_alive",),
        *CENTRE,
        host.find_best_combination(5), *dozens(5, 1, 1, 2, 100),
        *READ,
        ("update_graph", "Tolvane", [0, 2], [100, 105], 0), ("keep_alive",),
        host.format_time(7),
        host.save_balance([0, 2]), host.save_balance([100, 105]),
        host.save_data(live.record),
        host.send_email(TO, "Won", 1, 100, 105, 5, "00:00:07", "Tolvane"),
        ("run",),
    ])
    (graph,) = Live_Graph.graphs
    first, in_loop, last = graph.updates
    # The round's point and the last point go through the same growing lists.
    assert in_loop.xs_obj is last.xs_obj and in_loop.ys_obj is last.ys_obj
    assert first.xs_obj is not in_loop.xs_obj
    assert live.table.mute_calls == 1 and live.table.messages_spoken == 2


def test_without_live_stats_no_graph_is_touched(live):
    live.reset(seed=4)
    live.play(goal=30, max_loss=90)
    assert Live_Graph.graphs == []
    assert not [e for e in live.events() if e[0] in ("LiveGraph", "update_graph", "keep_alive", "run")]
    assert live.events()[-1][0] == "send_email"


def test_an_odd_screen_is_clicked_at_its_exact_half(live):
    live.reset(spins=[14])
    pyautogui.set_size(1001, 701)
    live.play(goal=5)
    same(live.table.clicks, [(500.5, 350.5), (500.5, 350.5)])
    assert pyautogui.size_calls == 1


def test_a_win_below_the_high_repeats_the_bets_and_nothing_more(live):
    # Zero, then 5 (dozen only at step 2: 98, below the high), then two zeros.
    live.reset(spins=[0, 5, 0, 0])
    live.play(max_loss=80)
    r = placement_rounds(live.events())
    assert len(r) == 4
    # Both flags are set here (a loss, then a win): only the repeat press, no pause.
    same(r[2], [*OPEN, host.click_at_repeat(100), *CLOSE])
    same(r[3], [
        *OPEN, host.click_at_repeat(100), ("sleep", 0.1),
        host.find_best_combination(5), *dozens(5, 1, 1, 2, 76),
        host.find_best_combination(1), host.click_at_base_unit(1, 76, 100),
        *pairs(0.05, (20, 21), (19, 20)),
        *CLOSE,
    ])
    assert played(live.table) == [(A, 1), (A, 2), (A, 2), (A, 3)]
    assert live.record[6:8] == [42, "Lost"]


def test_a_repeat_from_step_ten_adds_45_units_and_a_unit_on_every_pair(live):
    live.reset(spins=[0] * 9 + [14], balance=5000)
    live.play(initial_balance=2000, max_loss=1900, goal=10)
    r = placement_rounds(live.events())
    every_pair = [(22, 23), (23, 24), (19, 20), (20, 21), (16, 17), (17, 18), (13, 14), (14, 15),
                  (10, 11), (11, 12), (7, 8), (8, 9), (4, 5), (5, 6), (1, 2), (2, 3)]
    balance = 2000 - 522
    same(r[9], [
        *OPEN, host.click_at_repeat(2000), ("sleep", 0.1),
        # 45 = 25 + 10 + 10: each chip value on the first dozen, then the second.
        host.find_best_combination(45),
        *dozens(25, 1, 1, 2, balance, 2000), *dozens(10, 2, 1, 2, balance, 2000),
        host.find_best_combination(1), host.click_at_base_unit(1, balance, 2000),
        *pairs(0.1, *every_pair),
        *CLOSE,
    ])
    assert live.table.rounds[9].dozens == {1: 90.0, 2: 90.0}
    assert set(live.table.rounds[9].splits.values()) == {2.0}


@pytest.mark.parametrize("casino, pre_pause", [("Stake_us", [("sleep", 0.5)]), ("Other_casino", [])])
def test_fresh_bets_by_the_hosts_plan_with_doubles(live, casino, pre_pause):
    live.reset(spins=[0, 30], casino=casino)
    # Anything but the exact text "Old way" is a plan; the second answer is the one used.
    Ostrel.script("optimize_bet_placement", ["old way", ([1, 0], [0, 1])])
    live.play(casino=casino, base_unit=2, number=[1, 2, 1, 2, 3, "Agressive"], goal=30, max_loss=90)
    r = placement_rounds(live.events())
    same(r[1], [
        *OPEN,
        host.optimize_bet_placement(2, 4), host.optimize_bet_placement(2, 4),
        host.click_at_base_unit(1, 80, 100),
        *pairs(0.1, (34, 35), (35, 36)),
        # Index 1: no chip, one double press.
        *pre_pause, host.click_at_double(100), ("sleep", 0.5),
        host.find_best_combination(20), *dozens(10, 2, 2, 3, 80),
        *CLOSE,
    ])
    assert live.table.rounds[1].splits == {(34, 35): 2.0, (35, 36): 2.0}
    assert live.table.rounds[1].dozens == {2: 20.0, 3: 20.0}


def test_fresh_bets_the_old_way_after_a_switch(live):
    live.reset(spins=[0, 30], placement="old")
    live.play(number=[1, 2, 1, 2, 3, "Agressive"], goal=10)
    r = placement_rounds(live.events())
    same(r[1], [
        *OPEN,
        host.optimize_bet_placement(2, 2),
        host.find_best_combination(1), host.click_at_base_unit(1, 90, 100),
        *pairs(0.1, (34, 35), (35, 36)),
        host.find_best_combination(10), *dozens(10, 1, 2, 3, 90),
        *CLOSE,
    ])


def test_a_chip_of_count_zero_is_selected_and_never_clicked(live):
    live.reset(spins=[14])
    Ostrel.script("find_best_combination", [{5: 0, 1: 5}])
    live.play(goal=5)
    r = placement_rounds(live.events())
    same(r[0], [*OPEN, host.find_best_combination(5), host.click_at_base_unit(5, 100, 100),
                *dozens(1, 5, 1, 2, 100), *CLOSE])


@pytest.mark.parametrize("plan, error", [
    (("only one",), ValueError),
    (([1], [0], [2]), ValueError),
    (5, TypeError),
    (([1, 1], [0]), IndexError),
])
def test_a_plan_of_the_wrong_shape_raises_and_nothing_is_stored(live, plan, error):
    live.reset(spins=[0])
    Ostrel.script("optimize_bet_placement", ["plan", plan])
    with pytest.raises(error):
        live.play(number=[1, 2, 1, 2, 3, "Agressive"])
    assert live.table.saved_records == [] and live.table.mails == []


# ---- progression --------------------------------------------------------------------

@pytest.mark.parametrize("number, spins, args, expected", [
    # A zero is a loss; losses climb one step each.
    ([1, 2, 0, 0, 0, "Agressive"], [0, 0, 0], dict(max_loss=80), [(A, 1), (A, 2), (A, 3)]),
    # Win below the high at step 2 (delta 2 < 8): the conservative mode drops to step 1 ...
    ([1, 2, 0, 0, 0, "Conservative"], [0, 5, 14], dict(goal=1), [(A, 1), (A, 2), (A, 1)]),
    # ... but only for the exact text.
    ([1, 2, 0, 0, 0, "conservative"], [0, 5, 14], dict(goal=1), [(A, 1), (A, 2), (A, 2)]),
    # Win at step 3 misses the drop (delta 21 > 11); a later one at step 4 makes it (5 < 14),
    # and the step-1 win that follows lands exactly on the high.
    ([1, 2, 0, 0, 0, "Conservative"], [0, 0, 5, 0, 23, 5, 14], dict(max_loss=150, goal=5),
     [(A, 1), (A, 2), (A, 3), (A, 3), (A, 4), (A, 1), (A, 1)]),
    # switch_after 1: every loss switches, even after a round that repeated a win.
    ([1, 2, 1, 2, 3, "Agressive"], [0, 13, 0, 0], dict(max_loss=90),
     [(A, 1), (B, 2), (B, 2), (A, 3)]),
    # switch_after 3 counts losses in a row, back and forth; the step keeps rising.
    ([3, 1, 3, 2, 3, "Agressive"], [0] * 8, dict(initial_balance=1000, max_loss=900),
     [((1, 3), 1), ((1, 3), 2), ((1, 3), 3), (B, 4), (B, 5), (B, 6), ((1, 3), 7), ((1, 3), 8)]),
    # A win resets the run of losses.
    ([1, 2, 2, 2, 3, "Agressive"], [0, 5, 0, 0, 0], dict(initial_balance=1000, max_loss=900),
     [(A, 1), (A, 2), (A, 2), (A, 3), (B, 4)]),
])
def test_progression(live, number, spins, args, expected):
    live.reset(spins=spins, max_bets=(0.1, 100, 200, 300, 400, 40, 1000))
    live.play(number=number, **args)
    assert played(live.table)[:len(expected)] == expected


def test_after_a_conservative_drop_the_next_round_places_fresh_bets(live):
    live.reset(spins=[0, 0, 5, 0, 23, 5])
    live.play(number=[1, 2, 0, 0, 0, "Conservative"], max_loss=150, goal=1)
    r = placement_rounds(live.events())
    # After 23 at step 4 (delta 5): step 1, dozens only, no repeat press.
    start = [*OPEN, host.find_best_combination(5), host.click_at_base_unit(5, 95, 100)]
    same(r[5][:len(start)], start)


@pytest.mark.parametrize("least_gain, conservative", [(2, False), (3, True)])
def test_a_missing_amount_equal_to_the_least_gain_is_no_reason_to_drop(live, monkeypatch, least_gain,
                                                                       conservative):
    monkeypatch.setattr(Tolvane, "min_profit_net_on_step", lambda step: least_gain)
    live.reset(spins=[0, 5, 14])
    live.play(number=[1, 2, 0, 0, 0, "Conservative"], goal=1)
    # After 5 at step 2 the session is 2 short of its high.
    assert played(live.table)[2] == (A, 1 if conservative else 2)


def test_switch_after_zero_never_switches(live):
    live.reset(spins=[0] * 8, max_bets=(0.1, 100, 200, 300, 400, 40, 1000))
    live.play(number=[1, 2, 0, 2, 3, "Agressive"], initial_balance=1000, max_loss=900)
    assert played(live.table) == [(A, s) for s in range(1, 9)]
    assert live.record[7] == "Table Limit"


def test_table_limit_of_40_units_stops_before_step_9(live):
    live.reset(spins=[0] * 8, max_bets=[0.1, 100, 200, 300, 400, 40])
    live.play(initial_balance=1000, max_loss=900)
    assert [s for _, s in played(live.table)] == list(range(1, 9))
    assert live.record[6:8] == [1000 - 416, "Table Limit"]


def test_a_round_without_bets_is_still_charged_and_scored(live):
    live.reset(spins=[5, 5])
    Ostrel.script("can_I_bet", [False])
    live.play(goal=10, liveStats=True)
    assert live.table.rounds[0].staked == 0 and len(live.table.rounds) == 2
    assert live.table.calls_to("result_check") == [(live.table.casino, live.table.table_name, 1)] * 2
    # No point and no clicks for the first round: x 0 is skipped.
    (graph,) = Live_Graph.graphs
    assert [(u.xs, u.ys) for u in graph.updates] == [([0], [100]), ([1], [105]), ([1, 3], [105, 110])]
    assert len(live.table.clicks) == 2
    assert live.record[6:8] == [110, "Won"]


def test_betting_not_closed_charges_the_step_again_and_reads_nothing(live):
    live.reset(spins=[0, 14, 14, 14])
    Ostrel.script("bet_time_closed", [False])
    live.play(goal=5)
    # Round 1 is charged but reads no result, so the step stays at 1.
    assert [c.name for c in live.table.calls].count("result_check") == 3
    assert live.table.saved_balances == [[0, 0, 1, 2, 4], [100, 90, 95, 100, 105]]
    # Round 3 repeats the win below the high; it lands exactly on the high, so
    # round 4 places fresh step-1 bets rather than pressing repeat.
    assert live.table.call_names().count("click_at_repeat") == 1


def test_second_can_i_bet_false_reads_no_result(live):
    live.reset(spins=[0, 14, 14])
    Ostrel.script("can_I_bet", [True, False])
    live.play(goal=5)
    assert live.table.saved_balances[0][:3] == [0, 0, 1]
    assert [c.name for c in live.table.calls].count("result_check") == len(live.table.rounds) - 1
