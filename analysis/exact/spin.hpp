// One spin of the simulated session, from a state and a winning number: all
// the exact solver knows of the rules goes through this header, and it is the
// session's own spin (rules/session.hpp) over the fast number kind, with the
// rules alone.
//
// The solver needs the session's state as a value it can copy, compare and
// hash, and the state after one spin for each of the 37 numbers.
#pragma once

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
};

// The session between two spins. `mark` is the high-water mark; the covered
// numbers are a function of the step, so they are not held.
struct State {
    Money balance, mark, bet;
    std::int64_t step;
};

inline Rules make_rules(Money base_unit, Money initial_balance, Money goal, Money max_loss) {
    Rules r{};
    r.base_unit = base_unit;
    r.initial_balance = FastMoney::round2(initial_balance);
    r.max_loss = FastMoney::round2(max_loss);
    r.goal = FastMoney::round2(goal);
    r.reset_bet = money<FastMoney>(FastMoney::of(10), base_unit);
    return r;
}

// The strategy's session state for `s`.
inline SessionState<FastMoney> session_of(const Rules& r, const State& s) {
    SessionState<FastMoney> st{};
    st.base_unit = r.base_unit;
    st.initial_balance = r.initial_balance;
    st.initial_balance_1 = s.mark;
    st.balance = s.balance;
    st.max_loss = r.max_loss;
    st.goal = r.goal;
    st.bet_amount = s.bet;
    st.reset_bet = r.reset_bet;
    st.step = s.step;
    if (!IntKind::holds(s.step)) throw OutOfExactRange{};
    RulesAloneCalls{}.cover(s.step, st.straight_up_numbers);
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

// Pay the stake, spin `winning_number`, settle: the state the next loop test sees.
inline State next_state(const Rules& r, const State& s, int winning_number) {
    SessionState<FastMoney> st = session_of(r, s);
    session::spin(st, RulesAloneCalls{}, std::int64_t{winning_number});
    return {st.balance, st.initial_balance_1, st.bet_amount, st.step};
}

// The numbers the splits cover at a step, as a bit mask over 0..36.
inline std::uint64_t covered_mask(std::int64_t step) noexcept {
    return kSessionRows.mask[detail::sliced(step - 1, kSessionRows.count)];
}

// The winning numbers that settle alike at a step, each group as one of its
// numbers and how many it holds: a loss (zero and the third dozen), and a
// dozen win on a number not covered, covered in an outer column, or covered
// in the middle column. A solve spins each group once instead of 37 numbers.
struct NumberClass {
    int number;
    int count;
};
struct NumberClasses {
    NumberClass items[4];
    int size;
};

inline NumberClasses number_classes(std::int64_t step) noexcept {
    NumberClasses c{};
    int slot_of[4] = {-1, -1, -1, -1};
    const std::uint64_t covered = covered_mask(step);
    for (int n = 0; n <= 36; ++n) {
        const int dozen = dozen_of(n);
        int kind = 0;
        if (dozen == 1 || dozen == 2) kind = !((covered >> n) & 1u) ? 1 : (column_of(n) == 2 ? 3 : 2);
        if (slot_of[kind] < 0) {
            slot_of[kind] = c.size;
            c.items[c.size++] = {n, 0};
        }
        ++c.items[slot_of[kind]].count;
    }
    return c;
}

}  // namespace tolvane::exact
