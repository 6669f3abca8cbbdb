// A simulated session, written once over a money kind (kinds.hpp): its state
// between two spins and the rules of one spin. The simulator plays it over
// FastMoney and hands over to NumKind where a value leaves FastMoney's range;
// the exact analysis runs the same spin from every state it reaches.
#pragma once

#include "staking.hpp"

#include <utility>

namespace tolvane {

// The dozens a simulated session bets on.
constexpr std::int64_t kFirstDozen = 1;
constexpr std::int64_t kSecondDozen = 2;
// Their rows, the higher dozen's first.
inline constexpr const detail::RowOrder& kSessionRows = detail::kRowOrders[kSecondDozen][kFirstDozen];

template <class K>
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

// Where a fast spin left its kind after a by-name call, with that call's
// answer: the general kind carries on from there.
enum class Phase { Won, Lost };

struct HandOver {
    Phase phase;
    Num units;
};

template <class Phase, class Body>
void FastMoney::handing_over(Phase phase, const Num& units, Body&& body) {
    try {
        body();
    } catch (const LeavesKind&) {
        throw HandOver{phase, units};
    }
}

namespace session {

// The loop's test, the first half first.
template <class K>
TOLVANE_ALWAYS_INLINE bool more(const SessionState<K>& s) {
    return K::ge(s.balance, K::add(K::sub(s.initial_balance, s.max_loss), s.bet_amount)) &&
           K::lt(s.balance, K::add(s.initial_balance, s.goal));
}

template <class K>
TOLVANE_ALWAYS_INLINE bool reached(const SessionState<K>& s) {
    return K::ge(s.balance, K::add(s.initial_balance, s.goal));
}

// The whole stake is paid before the spin.
template <class K>
TOLVANE_ALWAYS_INLINE void pay(SessionState<K>& s) {
    s.balance = K::round2(K::sub(s.balance, s.bet_amount));
}

// A spin won on the dozens, given its gross return in units. Everything is
// worked out before the state changes, so that a kind that leaves mid-way
// leaves it as it was.
template <class K>
TOLVANE_ALWAYS_INLINE void win(SessionState<K>& s, const typename K::V& gross) {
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
template <class K>
TOLVANE_ALWAYS_INLINE void lose(SessionState<K>& s, const typename K::V& units) {
    s.bet_amount = money<K>(units, s.base_unit);
}

// The rest of a spin from its winning number: the calls by name go through
// `calls` (see SessionCalls); a kind that cannot hold an answer hands over.
template <class K, class Calls>
TOLVANE_ALWAYS_INLINE void settle(SessionState<K>& s, const Calls& calls, const Num& result) {
    if (calls.dozen_won(result)) {
        const Num gross = calls.profit_on_step(result, s.straight_up_numbers, s.step);
        K::handing_over(Phase::Won, gross, [&] { win(s, K::units(gross)); });
    } else {
        s.step = K::step_up(s.step);
        const Num units = calls.bet_amount_per_step(s.step);
        K::handing_over(Phase::Lost, units, [&] { lose(s, K::units(units)); });
    }
    calls.cover(s.step, s.straight_up_numbers);
}

// One spin from a state that passed the loop's test.
template <class K, class Calls>
TOLVANE_ALWAYS_INLINE void spin(SessionState<K>& s, const Calls& calls, const Num& result) {
    pay(s);
    settle(s, calls, result);
}

}  // namespace session

// Whether a dozen is one of the two the session bets on.
inline bool bet_on(std::int64_t dozen) noexcept { return dozen == kFirstDozen || dozen == kSecondDozen; }
inline bool bet_on(const Num& dozen) {
    return eq(dozen, Num::of(kFirstDozen)) || eq(dozen, Num::of(kSecondDozen));
}

// The rule functions of a session with no namespace: the module's own rules
// alone, for plain int winning numbers and steps below kModerateStep.
struct RulesAloneCalls {
    bool dozen_won(const Num& result) const noexcept { return bet_on(dozen_of(result.int_value())); }
    Num profit_on_step(const Num& result, const Covered& covered, std::int64_t step) const {
        const rules::IntCalls<rules::RulesAlone> alone{};
        return Num::of(
            rules::profit_on_step<IntKind>(alone, result.int_value(), kFirstDozen, kSecondDozen, covered, step));
    }
    Num bet_amount_per_step(std::int64_t step) const {
        const rules::IntCalls<rules::RulesAlone> alone{};
        return Num::of(rules::bet_amount_per_step<IntKind>(alone, step));
    }
    void cover(std::int64_t step, Covered& covered) const noexcept { covered.assign_rows(kSessionRows, step); }
};

}  // namespace tolvane
