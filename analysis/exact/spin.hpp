// One spin of the simulated session, from a state and a winning number: all
// the exact solver knows of the rules goes through this header, and it is the
// session's own spin (rules/session.hpp) over the fast number kind, with the
// rules alone.
//
// The solver needs the session's state as a value it can copy, compare and
// hash, and the state after one spin for each of the 37 numbers.
#pragma once

#include "wheel.hpp"

#include "rules/number_groups.hpp"
#include "rules/session.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane::exact {

// A money value: a double, and whether the interpreter would hold it as an int.
using Money = FastValue;

inline bool fits(const Money& m) noexcept { return FastMoney::fits(m); }

// Raised where an int of the session would leave the range the doubles hold
// exactly; the caller turns it into the Python error it documents.
using OutOfExactRange = LeavesKind;

// What never changes during a session, set up as the simulator sets it up.
struct Rules {
    Money base_unit, initial_balance, max_loss, goal;
    Money reset_bet;  // round(10 * base_unit, 2), the stake after a reset
    Wheel wheel;
};

// The session between two spins. `mark` is the high-water mark; the covered
// numbers are a function of the step, so they are not held.
struct State {
    Money balance, mark, bet;
    std::int64_t step;
};

inline Rules make_rules(Money base_unit, Money initial_balance, Money goal, Money max_loss, const Wheel& wheel) {
    Rules r{};
    r.wheel = wheel;
    r.base_unit = base_unit;
    r.initial_balance = FastMoney::round2(initial_balance);
    r.max_loss = FastMoney::round2(max_loss);
    r.goal = FastMoney::round2(goal);
    r.reset_bet = money<FastMoney>(FastMoney::of(10), base_unit);
    return r;
}

// The strategy's session state for `s`. Every field of the three structs is
// named, so a field added to any of them fails to compile here until it is
// carried over.
inline SessionState<FastMoney> session_of(const Rules& r, const State& s) {
    if (!IntKind::holds(s.step)) throw OutOfExactRange{};
    const auto& [base_unit, initial_balance, max_loss, goal, reset_bet, wheel] = r;
    (void)wheel;  // how the numbers come up, not where the session stands
    const auto& [balance, mark, bet, step] = s;
    SessionState<FastMoney> st{};
    auto& [st_base_unit, st_initial_balance, st_initial_balance_1, st_balance, st_max_loss, st_goal, st_bet_amount,
           st_reset_bet, st_step, st_straight_up_numbers] = st;
    st_base_unit = base_unit;
    st_initial_balance = initial_balance;
    st_initial_balance_1 = mark;
    st_balance = balance;
    st_max_loss = max_loss;
    st_goal = goal;
    st_bet_amount = bet;
    st_reset_bet = reset_bet;
    st_step = step;
    RulesAloneCalls{}.cover(step, st_straight_up_numbers);
    return st;
}

// The first stake is 10 * base_unit, not rounded.
inline State first_state(const Rules& r) {
    return {FastMoney::round2(r.initial_balance), r.initial_balance,
            FastMoney::mul(FastMoney::of(10), r.base_unit), 1};
}

// The loop test: the next stake fits into the loss limit and the goal is not
// reached yet.
inline bool playing(const Rules& r, const State& s) { return session::more(session_of(r, s)); }

inline bool reached(const Rules& r, const State& s) { return session::reached(session_of(r, s)); }

// Pay the stake, spin `winning_number`, settle: the state the next loop test
// sees, every field named as in session_of.
inline State next_state(const Rules& r, const State& s, int winning_number) {
    SessionState<FastMoney> st = session_of(r, s);
    session::spin(st, RulesAloneCalls{}, std::int64_t{winning_number});
    const auto& [base_unit, initial_balance, mark, balance, max_loss, goal, bet, reset_bet, step, covered] = st;
    (void)base_unit, (void)initial_balance, (void)max_loss, (void)goal, (void)reset_bet, (void)covered;
    State next{};
    auto& [next_balance, next_mark, next_bet, next_step] = next;
    next_balance = balance;
    next_mark = mark;
    next_bet = bet;
    next_step = step;
    return next;
}

// The winning numbers that settle a spin alike at a step, each group as one
// of its numbers and the odds of all of them: the session's pair of dozens.
inline Groups number_classes(const Wheel& wheel, std::int64_t step) {
    Rows covered;
    RulesAloneCalls{}.cover(step, covered);
    return weighed(wheel, number_groups(kFirstDozen, kSecondDozen, covered));
}

}  // namespace tolvane::exact
