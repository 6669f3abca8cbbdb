// One round of the live session for the exact solves: live play's own
// progression (rules/live.hpp) over the fast number kind with the rules
// alone, on a state between two rounds, and what the wheel's numbers do to it.
#pragma once

#include "live.hpp"

#include "rules/live.hpp"

#include <cstdint>
#include <map>
#include <utility>

namespace tolvane::exact {

using Round = LiveState<FastMoney, Rows, std::int64_t>;
using Calls = LiveRulesAloneCalls<FastMoney>;

// A state between two rounds: what the rest of the session depends on. The
// covered numbers follow from the step and the pair; the repeat flags only
// shape how the chips are placed.
struct Node {
    Money balance, mark, bet;
    std::int64_t step;
    std::int64_t losses;  // in a row, modulo switch_after: all a switch looks at
    std::int64_t first, second;
};

// Live play's start (rules/live.hpp) for the rules as given.
inline Round start_of(const LiveRules& r) {
    const PlaySettings<std::int64_t> settings{r.first_before, r.second_before, r.switch_after,
                                              r.first_after,  r.second_after,  r.conservative ? kConservativeMode : 0};
    return live::live_start<FastMoney, Rows>(Calls{}, r.base_unit, r.initial_balance, r.goal, r.max_loss, settings,
                                             [&] { return r.table_limit; });
}

// The rules with the money rounded as live play's start rounds it.
inline LiveRules rounded(const LiveRules& r) {
    const Round s = start_of(r);
    LiveRules out = r;
    out.initial_balance = s.initial_balance;
    out.goal = s.goal;
    out.max_loss = s.max_loss;
    return out;
}

// The state before the first round.
inline Node first_node(const LiveRules& r) {
    const Round s = start_of(r);
    return {s.balance, s.initial_balance_1, s.bet_amount, s.step, s.cons_losses, s.first_dozen, s.second_dozen};
}

// The stake a reset leaves for the loop test, as the fast kind keeps it.
inline Money reset_bet_of(const LiveRules& r) { return start_of(r).reset_bet; }

// Live play's state for `n`, its covered numbers laid out where the round is
// to be played (`covered`): the loop test and the outcome never look at them.
// Every field is named, so a field added to LiveState fails to compile here
// until it is set.
inline Round round_at(const LiveRules& r, const Money& reset_bet, const Node& n, bool covered) {
    Round s{};
    auto& [base_unit, initial_balance, initial_balance_1, balance, max_loss, goal, max_dozen, bet_amount, reset,
           step, cons_losses, straight_up_numbers, first_dozen, second_dozen, first_dozen_before_switch,
           second_dozen_before_switch, first_dozen_after_switch, second_dozen_after_switch, switch_after, mode,
           repeat, repeat_after_win] = s;
    base_unit = r.base_unit;
    initial_balance = r.initial_balance;
    initial_balance_1 = n.mark;
    balance = n.balance;
    max_loss = r.max_loss;
    goal = r.goal;
    max_dozen = r.table_limit;
    bet_amount = n.bet;
    reset = reset_bet;
    step = n.step;
    cons_losses = n.losses;
    first_dozen = n.first;
    second_dozen = n.second;
    first_dozen_before_switch = r.first_before;
    second_dozen_before_switch = r.second_before;
    first_dozen_after_switch = r.first_after;
    second_dozen_after_switch = r.second_after;
    switch_after = r.switch_after;
    mode = r.conservative ? kConservativeMode : 0;
    // Only how the chips are placed: no money follows from them.
    repeat = false;
    repeat_after_win = false;
    if (covered) Calls{}.cover(n.step, n.first, n.second, straight_up_numbers);
    return s;
}

// One of a round's returns: whether the dozens won, and the units given back.
using Return = std::pair<bool, std::int64_t>;

// Winning numbers that settle a round alike on a pair at a step, each group
// as one of its numbers and the odds of all of them.
inline Groups groups_at(const Wheel& wheel, std::int64_t step, std::int64_t first, std::int64_t second) {
    Rows covered;
    Calls{}.cover(step, first, second, covered);
    return weighed(wheel, number_groups(first, second, covered));
}

// The odds of each return of a round on a pair at a step, the returns in
// order and those no number with odds gives left out.
inline std::map<Return, double> returns_at(const Wheel& wheel, std::int64_t step, std::int64_t first,
                                           std::int64_t second) {
    const Calls calls{};
    Rows covered;
    calls.cover(step, first, second, covered);
    std::map<Return, double> out;
    for (int n = 0; n < kNumbers; ++n) {
        const double w = wheel.weight(std::uint64_t{1} << n);
        if (w == 0.0) continue;
        const bool won = calls.dozen_won(n, first, second);
        out[{won, won ? calls.profit_on_step(n, first, second, covered, step) : 0}] += w;
    }
    return out;
}

// The pair and the switch change no money when both pairs give the same
// returns with the same odds at every step. A step covers the first step - 1
// rows of its pair's order, at most 8, so from step 9 on the covered numbers
// no longer change and the returns of each pair are the same function of the
// step's amounts: steps 1 to 10 decide it.
inline bool pairs_return_alike(const LiveRules& r) {
    if (r.switch_after == 0) return true;
    for (std::int64_t step = 1; step <= 10; ++step) {
        if (returns_at(r.wheel, step, r.first_before, r.second_before) !=
            returns_at(r.wheel, step, r.first_after, r.second_after)) {
            return false;
        }
    }
    return true;
}

}  // namespace tolvane::exact
