// One round's progression of live play, written once over a money kind
// (kinds.hpp): the loop's test with the table limit, the stake paid, and the
// move after the winning number (a win that makes a new high starts over, a
// conservative win drops to the step that wins back the gap, any other win
// repeats the bets; a loss steps up and may switch the pair of dozens), and
// the name of the session's outcome. Live play adds the host's work around it:
// its operations, the placing of chips, the records and the mail.
#pragma once

#include "staking.hpp"

namespace tolvane {

// `Setting` holds one of the six settings as given (the strategy module: the
// host's objects; the rules alone: plain ints); `Covered` as in SessionState.
template <class K, class Covered, class Setting>
struct LiveState {
    using V = typename K::V;
    V base_unit;
    V initial_balance;    // never changes: the goal and the loss limit count from it
    V initial_balance_1;  // the high-water mark: a win that reaches it starts over at step 1
    V balance;
    V max_loss;
    V goal;
    V max_dozen;   // the table's limit on one dozen
    V bet_amount;  // the stake of the step in play
    V reset_bet;   // the stake after a reset, where the kind keeps it (FastMoney)
    typename K::Step step;
    typename K::Step cons_losses;  // losses in a row, for the switch of the pair
    Covered straight_up_numbers;   // covered by the splits of the step in play
    // The pair in force, the pairs before and after a switch, the losses
    // between two switches (0: never), the mode ("Conservative" or not).
    Setting first_dozen, second_dozen;
    Setting first_dozen_before_switch, second_dozen_before_switch;
    Setting first_dozen_after_switch, second_dozen_after_switch;
    Setting switch_after, mode;
    bool repeat = false;            // the next bets repeat the last and add the step's rise
    bool repeat_after_win = false;  // the next bets repeat the last as they were
};

enum class Outcome { Won, Lost, Tied, TableLimit };

inline const char* outcome_name(Outcome o) noexcept {
    switch (o) {
        case Outcome::Won: return "Won";
        case Outcome::Lost: return "Lost";
        case Outcome::Tied: return "Tied";
        default: return "Table Limit";
    }
}

namespace live {

// The stake and the gain of a number of units.
template <class K, class S>
typename K::V stake(const S& s, const typename K::V& units) {
    return money<K>(units, s.base_unit);
}
template <class K, class S>
typename K::V gain(const S& s, const typename K::V& units) {
    return money<K>(s.base_unit, units);
}

// The loop's test: the stake fits into the loss limit, the goal is not
// reached, and the step's stake on a dozen stays within the table's limit.
template <class K, class S, class Calls>
bool playing(const S& s, const Calls& calls) {
    if (!K::ge(s.balance, K::add(K::sub(s.initial_balance, s.max_loss), s.bet_amount))) return false;
    if (!K::lt(s.balance, K::add(s.initial_balance, s.goal))) return false;
    return K::le(K::round2(K::units(calls.amount_per_dozen(s.step))), s.max_dozen);
}

// The stake of the step is paid when the bets are placed.
template <class K, class S, class Calls>
void pay(S& s, const Calls& calls) {
    s.bet_amount = stake<K>(s, K::units(calls.bet_amount_per_step(s.step)));
    s.balance = K::round2(K::sub(s.balance, K::round2(s.bet_amount)));
}

template <class K, class S, class Calls, class Result>
void won(S& s, const Calls& calls, const Result& result) {
    s.cons_losses = K::no_steps();
    // profit_on_step gives the whole return of the winning bets in units,
    // the stakes on them included.
    const auto gross =
        calls.profit_on_step(result, s.first_dozen, s.second_dozen, s.straight_up_numbers, s.step);
    s.balance = K::round2(K::add(s.balance, gain<K>(s, K::units(gross))));
    if (K::ge(s.balance, s.initial_balance_1)) {
        s.initial_balance_1 = s.balance;
        s.step = K::first_step();
        s.bet_amount = K::reset_stake(s);
        s.repeat = false;
        s.repeat_after_win = false;
        return;
    }
    const typename K::V delta = K::round2(K::sub(s.initial_balance_1, s.balance));
    if (calls.conservative(s.mode) &&
        K::lt(delta, gain<K>(s, K::units(calls.min_profit_net_on_step(s.step))))) {
        s.step = K::steps(calls.conservative_step(s.base_unit, delta));
        s.repeat = false;
        s.repeat_after_win = false;
        return;
    }
    s.repeat_after_win = true;
}

template <class K, class S, class Calls>
void lost(S& s, const Calls& calls) {
    s.cons_losses = K::step_up(s.cons_losses);
    s.step = K::step_up(s.step);
    s.bet_amount = stake<K>(s, K::units(calls.bet_amount_per_step(s.step)));
    s.repeat_after_win = false;
    if (!calls.switch_due(s.switch_after, s.cons_losses)) {
        s.repeat = true;
        return;
    }
    s.repeat = false;
    if (calls.same_pair(s.first_dozen, s.second_dozen, s.first_dozen_after_switch, s.second_dozen_after_switch)) {
        s.first_dozen = s.first_dozen_before_switch;
        s.second_dozen = s.second_dozen_before_switch;
    } else {
        s.first_dozen = s.first_dozen_after_switch;
        s.second_dozen = s.second_dozen_after_switch;
    }
}

// The move after a round's winning number, and the numbers the next step covers.
template <class K, class S, class Calls, class Result>
void settle(S& s, const Calls& calls, const Result& result) {
    if (calls.dozen_won(result, s.first_dozen, s.second_dozen)) won<K>(s, calls, result);
    else lost<K>(s, calls);
    calls.cover(s.step, s.first_dozen, s.second_dozen, s.straight_up_numbers);
}

// How the session ended, once the loop's test has failed.
template <class K, class S>
Outcome outcome(const S& s) {
    if (K::ge(s.balance, K::add(s.initial_balance, s.goal))) return Outcome::Won;
    if (K::lt(s.balance, K::add(K::sub(s.initial_balance, s.max_loss), K::round2(s.bet_amount))) &&
        K::ne(s.balance, s.initial_balance)) {
        return Outcome::Lost;
    }
    if (K::eq(s.balance, s.initial_balance)) return Outcome::Tied;
    return Outcome::TableLimit;
}

}  // namespace live

// Live play's rule calls with no namespace, for a solve of live sessions on
// their own: winning numbers 0 to 36, steps below limits::kModerateStep, the
// settings as ints (dozens 1 to 3, the mode kConservativeMode or another
// int). Where live play would raise or leave those ranges, LeavesKind.
constexpr std::int64_t kConservativeMode = 1;

template <class K>
struct LiveRulesAloneCalls {
    rules::IntCalls<rules::RulesAlone> alone{};

    static std::int64_t moderate(std::int64_t step) {
        if (!IntKind::holds(step)) throw LeavesKind{};
        return step;
    }
    std::int64_t amount_per_dozen(std::int64_t step) const { return alone.amount_per_dozen(moderate(step)); }
    std::int64_t bet_amount_per_step(std::int64_t step) const { return alone.bet_amount_per_step(moderate(step)); }
    std::int64_t min_profit_net_on_step(std::int64_t step) const {
        return alone.min_profit_net_on_step(moderate(step));
    }
    bool dozen_won(std::int64_t result, std::int64_t first, std::int64_t second) const noexcept {
        const std::int64_t got = dozen_of(result);
        return got == first || got == second;
    }
    std::int64_t profit_on_step(std::int64_t result, std::int64_t first, std::int64_t second, const Rows& covered,
                                std::int64_t step) const {
        return rules::profit_on_step<IntKind>(alone, result, first, second, covered, moderate(step));
    }
    std::int64_t conservative_step(const typename K::V& base_unit, const typename K::V& delta) const {
        return rules::conservative_step_alone<K>(base_unit, delta);
    }
    bool conservative(std::int64_t mode) const noexcept { return mode == kConservativeMode; }
    bool switch_due(std::int64_t switch_after, std::int64_t losses) const noexcept {
        return switch_after != 0 && losses % switch_after == 0;
    }
    bool same_pair(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) const noexcept {
        return a == c && b == d;
    }
    void cover(std::int64_t step, std::int64_t first, std::int64_t second, Rows& covered) const {
        if (step == 1) {
            covered.clear();
            return;
        }
        const detail::RowOrder* order = nullptr;
        std::int64_t missing = 0;
        if (!row_order_of(first, second, order, missing)) throw LeavesKind{};
        covered.assign_rows(*order, moderate(step));
    }
};

}  // namespace tolvane
