// One spin of the simulated session, from a state and a winning number: all
// the exact solver knows of the rules goes through this header, and it is the
// round of rules/live.hpp as the simulated session plays it (SimulatedPlay),
// over the fast number kind, with the rules alone.
//
// The solver needs the session's state as a value it can copy, compare and
// hash, and the state after one spin for each of the 37 numbers.
#pragma once

#include "wheel.hpp"

#include "rules/live.hpp"
#include "rules/number_groups.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane::exact {

// A money value: a double, and whether the interpreter would hold it as an int.
using Money = FastValue;

inline bool fits(const Money& m) noexcept { return FastMoney::fits(m); }

// Raised where an int of the session would leave the range the doubles hold
// exactly; the caller turns it into the Python error it documents.
using OutOfExactRange = LeavesKind;

using Session = SimulatedState<FastMoney>;
using SessionCalls = LiveRulesAloneCalls<FastMoney>;

// What never changes during a session, set up as the simulator sets it up,
// and the session's start.
struct Rules {
    Money base_unit, initial_balance, max_loss, goal;
    Money reset_bet;  // the stake after a reset
    Session start;
    Wheel wheel;
};

// The session between two spins. `mark` is the high-water mark; the covered
// numbers are a function of the step, so they are not held.
struct State {
    Money balance, mark, bet;
    std::int64_t step;
};

inline Rules make_rules(Money base_unit, Money initial_balance, Money goal, Money max_loss, const Wheel& wheel) {
    const Session s = live::simulated_start<FastMoney>(base_unit, initial_balance, goal, max_loss);
    return {s.base_unit, s.initial_balance, s.max_loss, s.goal, s.reset_bet, s, wheel};
}

inline State first_state(const Rules& r) {
    return {r.start.balance, r.start.initial_balance_1, r.start.bet_amount, r.start.step};
}

// The round's state for `s`: the start with what a spin changes. Every field
// of State is named, so a field added to it fails to compile here until it
// is carried over; a field added to the round's state comes with the start.
inline Session session_of(const Rules& r, const State& s) {
    if (!IntKind::holds(s.step)) throw OutOfExactRange{};
    const auto& [balance, mark, bet, step] = s;
    Session st = r.start;
    st.initial_balance_1 = mark;
    st.balance = balance;
    st.bet_amount = bet;
    st.step = step;
    live::cover<FastMoney>(st, SessionCalls{});
    return st;
}

// The loop test: the next stake fits into the loss limit and the goal is not
// reached yet.
inline bool playing(const Rules& r, const State& s) {
    return live::playing<FastMoney>(session_of(r, s), SessionCalls{});
}

inline bool reached(const Rules& r, const State& s) {
    return live::outcome<FastMoney>(session_of(r, s)) == Outcome::Won;
}

// Pay the stake, spin `winning_number`, settle: the state the next loop test sees.
inline State next_state(const Rules& r, const State& s, int winning_number) {
    Session st = session_of(r, s);
    const SessionCalls calls{};
    live::pay<FastMoney>(st, calls);
    live::settle<FastMoney>(st, calls, std::int64_t{winning_number});
    return {st.balance, st.initial_balance_1, st.bet_amount, st.step};
}

// The winning numbers that settle a spin alike at a step, each group as one
// of its numbers and the odds of all of them: the session's pair of dozens.
inline Groups number_classes(const Wheel& wheel, std::int64_t step) {
    Rows covered;
    SessionCalls{}.cover(step, kFirstDozen, kSecondDozen, covered);
    return weighed(wheel, number_groups(kFirstDozen, kSecondDozen, covered));
}

}  // namespace tolvane::exact
