"""Plain-Python live session and settings reader, written straight from the
rules, used as the oracle the compiled Tolvane_Strategy must agree with call
for call. It drives the same stand-in host modules; tests install the same
virtual clock as this module's `time`.

`placements` records (step, first_dozen, second_dozen) for every round whose
bets were placed, so a test can tell which stake was in force.
"""

import json
import os
import time
from datetime import datetime

import Live_Graph
import Ostrel
import pyautogui

import reference_model

get_dozen = reference_model.get_dozen
get_number_splits = reference_model.get_number_splits
winning_numbers = reference_model.winning_numbers
winning_pairs = reference_model.winning_pairs
amount_per_dozen = reference_model.amount_per_dozen
amount_per_split = reference_model.amount_per_split
bet_amount_per_step = reference_model.bet_amount_per_step
profit_on_step = reference_model.profit_on_step
min_profit_net_on_step = reference_model.min_profit_net_on_step
conservative_step = reference_model.conservative_step
money = reference_model.money

SENDER = None  # set by the tests to the address the build was given
placements = []


def read_data_from_file(file_path):
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as file:
        return json.load(file)


def process_data(data):
    return (
        data.get("Tolvane_first_dozen_bet_before_switch"),
        data.get("Tolvane_second_dozen_bet_before_switch"),
        data.get("Tolvane_switch_after"),
        data.get("Tolvane_first_dozen_bet_after_switch"),
        data.get("Tolvane_second_dozen_bet_after_switch"),
        data.get("option_menu_mode"),
    )


def Tolvane_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                     to_addr, version, liveStats):
    if base_unit <= 0:
        raise ValueError("base unit must be greater than 0")
    if number == 0:
        user_data_path = os.path.join(os.getenv("APPDATA"), "Pellora_Roulette")
        os.makedirs(user_data_path, exist_ok=True)
        file_path = os.path.join(user_data_path, "form_data.txt")
        data = read_data_from_file(file_path)
        open(file_path, "w").close()
        while data == None:  # noqa: E711 - the equality test is the rule
            data = read_data_from_file(file_path)
        settings = process_data(data)
        first_dozen_before_switch = int(settings[0])
        second_dozen_before_switch = int(settings[1])
        if settings[2] == False or settings[2] == " " or settings[2] == "" or settings[2] == None:  # noqa: E711,E712
            switch_after = 0
            first_dozen_after_switch = 0
            second_dozen_after_switch = 0
        else:
            switch_after = int(settings[2])
            first_dozen_after_switch = int(settings[3])
            second_dozen_after_switch = int(settings[4])
        mode = settings[5]
        number = [first_dozen_before_switch, second_dozen_before_switch, switch_after,
                  first_dozen_after_switch, second_dozen_after_switch, mode]

    first_dozen_before_switch = number[0]
    second_dozen_before_switch = number[1]
    switch_after = number[2]
    first_dozen_after_switch = number[3]
    second_dozen_after_switch = number[4]
    mode = number[5]

    start = time.time()
    screen_width, screen_height = pyautogui.size()
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = round(initial_balance, 2)
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    repeat = False
    repeat_after_win = False
    step = 1
    straight_up_numbers = []
    spin = 1
    cons_losses = 0
    first_dozen = first_dozen_before_switch
    second_dozen = second_dozen_before_switch
    spins = []
    balances = []
    max_bets = Ostrel.max_bets(casino, table)
    max_dozen = max_bets[5]
    bet_amount = money(bet_amount_per_step(step), base_unit)

    mute_called = False
    message_told = False
    while Ostrel.is_light(casino, table):
        if not mute_called:
            Ostrel.mute(casino, table)
            mute_called = True
        if not message_told:
            Ostrel.speak_message()
            time.sleep(7)
            Ostrel.speak_message()
            message_told = True

    if liveStats:
        live_graph = Live_Graph.LiveGraph("Live Stats", "Tolvane", "assets/Ostrel_logo.ico", initial_balance)
        live_graph.update_graph("Tolvane", [0], [initial_balance], 0)
        live_graph.keep_alive()

    def on_dozens(amount):
        unit_counts_dict_dozen = Ostrel.find_best_combination(casino, table, currency, amount, version)
        for base_unit_1, count in unit_counts_dict_dozen.items():
            Ostrel.click_at_base_unit(casino, table, currency, base_unit_1, balance, initial_balance, version)
            for click in range(count):
                Ostrel.click_on_twelve(casino, table, first_dozen)
                time.sleep(0.05)
            for click in range(count):
                Ostrel.click_on_twelve(casino, table, second_dozen)
                time.sleep(0.05)

    def on_every_pair(amount):
        unit_counts_dict = Ostrel.find_best_combination(casino, table, currency, amount, version)
        for base_unit_1, count in unit_counts_dict.items():
            Ostrel.click_at_base_unit(casino, table, currency, base_unit_1, balance, initial_balance, version)
            for split in winning_pairs(step, first_dozen, second_dozen):
                for click in range(count):
                    Ostrel.click_on_cheval(casino, table, split[0], split[1])
                    time.sleep(0.1)

    while (balance >= (initial_balance - max_loss) + bet_amount and balance < initial_balance + goal
           and round(amount_per_dozen(step), 2) <= max_dozen):
        if Ostrel.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats:
                live_graph.update_graph("Tolvane", spins, balances, bet_amount)
                live_graph.keep_alive()
            Ostrel.click_at(screen_width / 2, screen_height / 2)
            time.sleep(0.01)
            Ostrel.click_at(screen_width / 2, screen_height / 2)
            placements.append((step, first_dozen, second_dozen))
            if repeat_after_win:
                Ostrel.click_at_repeat(casino, table, initial_balance, version)
            elif step == 1:
                on_dozens(money(reference_model.amount_per_dozen(1), base_unit))
            elif repeat:
                # The plan's own rises over the step before, never a replaced function's.
                Ostrel.click_at_repeat(casino, table, initial_balance, version)
                time.sleep(0.1)
                on_dozens(money(reference_model.dozen_rise(step), base_unit))
                if reference_model.adds_pairs(step):
                    unit_counts_dict_split = Ostrel.find_best_combination(
                        casino, table, currency, money(reference_model.amount_per_split(step), base_unit), version)
                    for base_unit_1, count in unit_counts_dict_split.items():
                        Ostrel.click_at_base_unit(casino, table, currency, base_unit_1, balance,
                                                  initial_balance, version)
                        split1 = winning_pairs(step, first_dozen, second_dozen)[-1]
                        split2 = winning_pairs(step, first_dozen, second_dozen)[-2]
                        for click in range(count):
                            Ostrel.click_on_cheval(casino, table, split1[0], split1[1])
                            time.sleep(0.05)
                        for click in range(count):
                            Ostrel.click_on_cheval(casino, table, split2[0], split2[1])
                            time.sleep(0.05)
                else:
                    on_every_pair(money(reference_model.pair_rise(step), base_unit))
            else:
                n = get_number_splits(step)
                total = get_number_splits(step) * money(amount_per_split(step), base_unit)
                if Ostrel.optimize_bet_placement(casino, table, currency, n, total, version) == "Old way":
                    on_every_pair(money(amount_per_split(step), base_unit))
                else:
                    bets, doubles = Ostrel.optimize_bet_placement(casino, table, currency, n, total, version)
                    for i in range(len(bets)):
                        if bets[i] != 0:
                            Ostrel.click_at_base_unit(casino, table, currency, bets[i], balance,
                                                      initial_balance, version)
                            for split in winning_pairs(step, first_dozen, second_dozen):
                                Ostrel.click_on_cheval(casino, table, split[0], split[1])
                                time.sleep(0.1)
                        if doubles[i] != 0:
                            for j in range(doubles[i]):
                                if casino == "Stake_us":
                                    time.sleep(0.5)
                                Ostrel.click_at_double(casino, table, initial_balance, version)
                                time.sleep(0.5)
                on_dozens(money(amount_per_dozen(step), base_unit))

        bet_amount = money(bet_amount_per_step(step), base_unit)
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        if not Ostrel.bet_time_closed(casino, table):
            continue
        if not Ostrel.can_I_bet(casino, table):
            continue
        spin += 1
        result = Ostrel.result_check(casino, table, 1)
        dozen = get_dozen(result)
        if dozen == first_dozen or dozen == second_dozen:
            cons_losses = 0
            balance = balance + money(base_unit, profit_on_step(result, first_dozen, second_dozen,
                                                                straight_up_numbers, step))
            balance = round(balance, 2)
            if balance >= initial_balance_1:
                initial_balance_1 = balance
                step = 1
                bet_amount = money(10, base_unit)
                repeat = False
                repeat_after_win = False
            else:
                delta = round(initial_balance_1 - balance, 2)
                if mode == "Conservative" and delta < money(base_unit, min_profit_net_on_step(step)):
                    step = conservative_step(base_unit, delta)
                    repeat = False
                    repeat_after_win = False
                else:
                    repeat_after_win = True
        else:
            cons_losses += 1
            step += 1
            bet_amount = money(bet_amount_per_step(step), base_unit)
            repeat_after_win = False
            if switch_after != 0 and cons_losses % switch_after == 0:
                repeat = False
                if [first_dozen, second_dozen] == [first_dozen_after_switch, second_dozen_after_switch]:
                    first_dozen, second_dozen = first_dozen_before_switch, second_dozen_before_switch
                else:
                    first_dozen, second_dozen = first_dozen_after_switch, second_dozen_after_switch
            else:
                repeat = True
        straight_up_numbers = winning_numbers(step, first_dozen, second_dozen)

    spins.append(spin)
    balances.append(balance)
    if liveStats:
        live_graph.update_graph("Tolvane", spins, balances, 0)
        live_graph.keep_alive()
    if balance >= initial_balance + goal:
        result = "Won"
    elif balance < (initial_balance - max_loss) + round(bet_amount, 2) and balance != initial_balance:
        result = "Lost"
    elif balance == initial_balance:
        result = "Tied"
    else:
        result = "Table Limit"
    end = time.time()
    total_time = Ostrel.format_time(int(end - start))
    formatted_date = datetime.now().strftime("%d/%m/%Y")
    Ostrel.save_balance(spins)
    Ostrel.save_balance(balances)
    Ostrel.save_data([formatted_date, casino, "Tolvane", base_unit, initial_balance, goal, balance,
                      result, total_time])
    Ostrel.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
                      goal, total_time, "Tolvane", from_addr=SENDER)
    if liveStats:
        live_graph.run()
