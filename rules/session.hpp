// A simulated session, written once over a money kind (kinds.hpp): its state
// between two spins and the rules of one spin. The simulator plays it over
// the fast kind and hands over to the interpreter's kind where a value leaves
// the fast one; the exact analysis runs the same spin from every state it reaches.
#pragma once

#include "staking.hpp"

namespace tolvane {

// `Covered` holds the numbers the splits cover: Rows with the rules alone,
// or whatever a replaced winning_numbers returned in the strategy module.
template <class K, class Covered = Rows>
struct SessionState {
    using V = typename K::V;
    V base_unit;
    V initial_balance;    // never changes: the goal and the loss limit count from it
    V initial_balance_1;  // the high-water mark: the balance at the last reset
    V balance;
    V max_loss;
    V goal;
    V bet_amount;  // staked on the next spin
    V reset_bet;   // the stake after a reset, where the kind keeps it (FastMoney)
    typename K::Step step;
    Covered straight_up_numbers;  // covered by the splits on the next spin
};

namespace session {

// The loop's test, the first half first.
template <class K, class C>
TOLVANE_ALWAYS_INLINE bool more(const SessionState<K, C>& s) {
    return K::ge(s.balance, K::add(K::sub(s.initial_balance, s.max_loss), s.bet_amount)) &&
           K::lt(s.balance, K::add(s.initial_balance, s.goal));
}

template <class K, class C>
TOLVANE_ALWAYS_INLINE bool reached(const SessionState<K, C>& s) {
    return K::ge(s.balance, K::add(s.initial_balance, s.goal));
}

// The whole stake is paid before the spin.
template <class K, class C>
TOLVANE_ALWAYS_INLINE void pay(SessionState<K, C>& s) {
    s.balance = K::round2(K::sub(s.balance, s.bet_amount));
}

// A spin won on the dozens, given its gross return in units. Everything is
// worked out before the state changes, so that a kind that leaves mid-way
// leaves it as it was.
template <class K, class C>
TOLVANE_ALWAYS_INLINE void win(SessionState<K, C>& s, const typename K::V& gross) {
    const typename K::V balance = K::round2(K::add(s.balance, money<K>(s.base_unit, gross)));
    if (!K::ge(balance, s.initial_balance_1)) {
        s.balance = balance;
        return;
    }
    const typename K::V bet_amount = K::reset_stake(s);
    s.balance = balance;
    s.initial_balance_1 = balance;
    s.step = K::first_step();
    s.bet_amount = bet_amount;
}

// The stake of the step a loss has just reached, given its units.
template <class K, class C>
TOLVANE_ALWAYS_INLINE void lose(SessionState<K, C>& s, const typename K::V& units) {
    s.bet_amount = money<K>(units, s.base_unit);
}

// The rest of a spin from its winning number: the rule calls go through
// `calls`; a kind that cannot hold an answer hands over (K::handing_over).
template <class K, class C, class Calls, class Result>
TOLVANE_ALWAYS_INLINE void settle(SessionState<K, C>& s, const Calls& calls, const Result& result) {
    if (calls.dozen_won(result)) {
        const auto gross = calls.profit_on_step(result, s.straight_up_numbers, s.step);
        K::handing_over(Phase::Won, gross, [&] { win(s, K::units(gross)); });
    } else {
        s.step = K::step_up(s.step);
        const auto units = calls.bet_amount_per_step(s.step);
        K::handing_over(Phase::Lost, units, [&] { lose(s, K::units(units)); });
    }
    calls.cover(s.step, s.straight_up_numbers);
}

// One spin from a state that passed the loop's test.
template <class K, class C, class Calls, class Result>
TOLVANE_ALWAYS_INLINE void spin(SessionState<K, C>& s, const Calls& calls, const Result& result) {
    pay(s);
    settle(s, calls, result);
}

}  // namespace session

// A session's rule calls with no namespace: the rules alone, for winning
// numbers 0 to 36 and steps below limits::kModerateStep.
struct RulesAloneCalls {
    bool dozen_won(std::int64_t result) const noexcept { return bet_on(dozen_of(result)); }
    std::int64_t profit_on_step(std::int64_t result, const Rows& covered, std::int64_t step) const {
        const rules::IntCalls<rules::RulesAlone> alone{};
        return rules::profit_on_step<IntKind>(alone, result, kFirstDozen, kSecondDozen, covered, step);
    }
    std::int64_t bet_amount_per_step(std::int64_t step) const {
        const rules::IntCalls<rules::RulesAlone> alone{};
        return rules::bet_amount_per_step<IntKind>(alone, step);
    }
    void cover(std::int64_t step, Rows& covered) const noexcept { covered.assign_rows(kSessionRows, step); }
};

}  // namespace tolvane
