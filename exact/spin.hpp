// One spin of the simulated session, from a state and a winning number: all
// the exact solver knows of the rules goes through this header.
//
// The solver needs the session's state as a value it can copy, compare and
// hash, and the state after one spin for each of the 37 numbers. The body
// below is the fast session's arithmetic of strategy/analysis.cpp (money as a
// double plus whether Python holds it as an int, ints kept below 2**53) over
// the inline rule helpers of strategy/staking.hpp and strategy/table.hpp.
// When the strategy's one-spin function over the fast number kind exists,
// `Rules`, `State`, `first_state`, `playing`, `reached` and `next_state` are
// meant to become thin forwards to it, and nothing else here changes.
// `number_classes` must then still group only numbers that function settles
// alike; the tests compare the solve with sums over all 37 numbers.
#pragma once

#include "staking.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane::exact {

// A money value: a double, and whether the interpreter would hold it as an
// int. The fast session's Money in strategy/analysis.cpp, which the strategy
// keeps to itself for now; at the merge both become its fast number kind. Ints are kept below 2**53 in magnitude, where a double holds them
// exactly and int arithmetic gives what double arithmetic gives; mixed with
// a float, Python converts the int exactly, as here.
struct Money {
    double v;
    bool is_int;
};

constexpr double kExactInts = 9007199254740992.0;  // 2**53

inline bool fits(const Money& m) noexcept { return !m.is_int || std::fabs(m.v) < kExactInts; }
inline Money plus(Money a, Money b) noexcept { return {a.v + b.v, a.is_int && b.is_int}; }
inline Money minus(Money a, Money b) noexcept { return {a.v - b.v, a.is_int && b.is_int}; }
inline Money times(Money a, Money b) noexcept { return {a.v * b.v, a.is_int && b.is_int}; }
inline Money rounded(Money a) noexcept { return a.is_int ? a : Money{round2(a.v), false}; }

// Raised where an int of the session would leave the range the doubles hold
// exactly; the caller turns it into the Python error it documents.
struct OutOfExactRange {};

inline Money checked(Money m) {
    if (!fits(m)) throw OutOfExactRange{};
    return m;
}

// What never changes during a session, set up as the simulator sets it up.
struct Rules {
    Money base_unit, initial_balance, max_loss, goal;
    Money reset_bet;  // round(10 * base_unit, 2), the stake after a reset
    Money limit;      // initial_balance - max_loss
    Money target;     // initial_balance + goal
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
    r.initial_balance = rounded(initial_balance);
    r.max_loss = rounded(max_loss);
    r.goal = rounded(goal);
    r.reset_bet = checked(rounded(times(Money{10.0, true}, base_unit)));
    r.limit = checked(minus(r.initial_balance, r.max_loss));
    r.target = checked(plus(r.initial_balance, r.goal));
    return r;
}

// The first stake is 10 * base_unit, not rounded.
inline State first_state(const Rules& r) {
    const Money balance = rounded(r.initial_balance);
    return {balance, r.initial_balance, checked(times(Money{10.0, true}, r.base_unit)), 1};
}

// The loop test: the next stake fits into the loss limit and the goal is not
// reached yet.
inline bool playing(const Rules& r, const State& s) {
    const Money stop_loss = checked(plus(r.limit, s.bet));
    return s.balance.v >= stop_loss.v && s.balance.v < r.target.v;
}

inline bool reached(const Rules& r, const State& s) { return s.balance.v >= r.target.v; }

// The numbers the splits cover at a step, as a bit mask over 0..36: the
// session bets on dozens 1 and 2, whose rows are taken from the higher dozen
// down.
inline std::uint64_t covered_mask(std::int64_t step) noexcept {
    const detail::RowOrder& order = detail::kRowOrders[2][1];
    const std::int64_t rows = step - 1;
    if (rows <= 0) return 0;
    return order.mask[rows < order.count ? rows : order.count];
}

// Pay the stake, spin `winning_number`, settle: the state the next loop test sees.
inline State next_state(const Rules& r, const State& s, int winning_number) {
    State n = s;
    n.balance = checked(rounded(minus(s.balance, s.bet)));
    const int dozen = dozen_of(winning_number);
    if (dozen == 1 || dozen == 2) {
        std::int64_t units = 3 * detail::dozen_units(s.step);
        if ((covered_mask(s.step) >> winning_number) & 1u) {
            units += (column_of(winning_number) == 2 ? 36 : 18) * detail::split_units(s.step);
        }
        const Money won = checked(rounded(times(r.base_unit, Money{static_cast<double>(units), true})));
        n.balance = checked(rounded(plus(n.balance, won)));
        if (n.balance.v >= s.mark.v) {
            n.mark = n.balance;
            n.step = 1;
            n.bet = r.reset_bet;
        }
    } else {
        n.step = s.step + 1;
        const std::int64_t units =
            2 * detail::dozen_units(n.step) + detail::split_count(n.step) * detail::split_units(n.step);
        n.bet = checked(rounded(times(Money{static_cast<double>(units), true}, r.base_unit)));
    }
    return n;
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
