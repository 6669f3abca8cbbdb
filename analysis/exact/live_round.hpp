// One round of the live session for the exact solves: live play's own
// progression (rules/live.hpp) over the fast number kind with the rules
// alone, on a state between two rounds, and what the wheel's numbers do to it.
#pragma once

#include "live.hpp"

#include "rules/live.hpp"
#include "rules/number_groups.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>

namespace tolvane::exact {

// The round's state as a play plays it (rules/live.hpp): live play's, or the
// simulated session's (SimulatedPlay).
template <class Play>
using RoundOf = LiveState<FastMoney, Rows, std::int64_t, Play>;
using Round = RoundOf<LivePlay>;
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

// The session's start as its play sets it up (rules/live.hpp), for the rules
// as given: live play's from the six settings and the table's limit, the
// simulated session's from the money alone.
template <class Play>
RoundOf<Play> start_of(const LiveRules& r) {
    if constexpr (std::is_same_v<Play, SimulatedPlay>) {
        return live::simulated_start<FastMoney>(r.base_unit, r.initial_balance, r.goal, r.max_loss);
    } else {
        const PlaySettings<std::int64_t> settings{r.first_before, r.second_before, r.switch_after, r.first_after,
                                                  r.second_after, r.conservative ? kConservativeMode : 0};
        return live::live_start<FastMoney, Rows>(Calls{}, r.base_unit, r.initial_balance, r.goal, r.max_loss,
                                                 settings, [&] { return r.table_limit; });
    }
}

// The rules as the start sets them up: the money rounded, the settings the
// play's own (the simulated session's dozens, switch and mode are its
// start's, whatever the rules said).
template <class Play>
LiveRules rounded(const LiveRules& r) {
    const RoundOf<Play> s = start_of<Play>(r);
    LiveRules out = r;
    out.initial_balance = s.initial_balance;
    out.goal = s.goal;
    out.max_loss = s.max_loss;
    out.first_before = s.first_dozen_before_switch;
    out.second_before = s.second_dozen_before_switch;
    out.first_after = s.first_dozen_after_switch;
    out.second_after = s.second_dozen_after_switch;
    out.switch_after = s.switch_after;
    out.conservative = Calls{}.conservative(s.mode);
    return out;
}

template <class Play>
Node node_of(const RoundOf<Play>& s) {
    return {s.balance, s.initial_balance_1, s.bet_amount, s.step, s.cons_losses, s.first_dozen, s.second_dozen};
}

// The state before the first round.
template <class Play>
Node first_node(const LiveRules& r) {
    return node_of<Play>(start_of<Play>(r));
}

// The play's state for `n`: the start with what a round changes, its covered
// numbers laid out where the round is to be played (`covered`): the loop
// test and the outcome never look at them. The repeat flags only shape how
// the chips are placed: no money follows from them.
template <class Play>
RoundOf<Play> round_at(const RoundOf<Play>& start, const Node& n, bool covered) {
    RoundOf<Play> s = start;
    s.initial_balance_1 = n.mark;
    s.balance = n.balance;
    s.bet_amount = n.bet;
    s.step = n.step;
    s.cons_losses = n.losses;
    s.first_dozen = n.first;
    s.second_dozen = n.second;
    s.repeat = false;
    s.repeat_after_win = false;
    if (covered) Calls{}.cover(n.step, n.first, n.second, s.straight_up_numbers);
    return s;
}

// Whether the session's first round is played at all.
template <class Play>
bool plays_at_start(const LiveRules& r) {
    return live::playing<FastMoney>(start_of<Play>(r), Calls{});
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
