// Amounts as whole cents, and why a grid of them is exact: every balance is
// a round(x, 2), the double nearest to a whole number of cents k; so is each
// stake and each win's pay-out. Below 2**35 in magnitude such doubles lie
// 1e-2 apart while one addition errs by less than 1e-5, so the round(x, 2)
// after it gives the double of the exact sum of the cents: a round moves k by
// a fixed number of cents per step and number group, the same at every
// balance. Comparisons of such doubles order them as their cents. A grid
// takes those amounts from one round per step and group of the rules' own
// arithmetic, and each solve can check every state against the rules.
#pragma once

#include "solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvane::exact {

// A state the grid cannot hold exactly (past about 3e10, not whole cents, a
// win that pays back less than its stake) met by a grid solve: the method
// was chosen before the solve (method_for, live.hpp), so this is a fault, never a
// reason to try the search.
struct GridFault {};

// Where a checked solve found the grid's step other than the rules' own.
struct GridMismatch {
    double balance;
    std::int64_t step;
    int number;
};

// A grid solve ticks once per this many cells, however long a row: a signal
// check about every millisecond, where a wide mark's rows would space them
// tens of milliseconds apart.
constexpr std::size_t kCellsPerTick = 256;

// Amounts stay below this magnitude on the grid (see the top of this file).
constexpr double kGridLimit = 34359738368.0;  // 2**35
constexpr std::size_t kMaxSteps = 1 << 14;  // see Plan

inline bool same(const Money& a, const Money& b) noexcept { return bits(a.v) == bits(b.v) && a.is_int == b.is_int; }

inline std::int64_t cents_of(double v) {
    if (!(std::fabs(v) < kGridLimit)) throw GridFault{};
    const auto k = static_cast<std::int64_t>(std::llround(v * 100.0));
    if (bits(static_cast<double>(k) / 100.0) != bits(v)) throw GridFault{};
    return k;
}

// Whether a session's balances, from its loss limit's floor to its goal, lie
// below the grid's limit: there every amount a round reaches is whole cents.
inline bool within_grid(double balance, double floor, double top) noexcept {
    return std::fabs(balance) < kGridLimit && std::fabs(floor) < kGridLimit && std::fabs(top) < kGridLimit;
}

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept { return -floor_div(-a, b); }

// The least k (cents) at which `holds` is true, for a test that is false
// below some k and true from there on, found exactly: from `guess` the
// bracket doubles until it holds the change, then halves down to it. A
// change outside the grid's limit is a state off the grid.
template <class Holds>
std::int64_t least_cents(double guess, const Holds& holds) {
    constexpr auto kLimit = static_cast<std::int64_t>(kGridLimit) * 100;
    if (!(std::fabs(guess) < kGridLimit)) throw GridFault{};
    const auto start = static_cast<std::int64_t>(std::ceil(guess * 100.0));
    std::int64_t below = start - 1, at = start;  // holds(below) false, holds(at) true once bracketed
    for (std::int64_t reach = 1; !holds(at); reach *= 2) {
        below = at;
        at = start + reach;
        if (at > kLimit) throw GridFault{};
    }
    for (std::int64_t reach = 1; holds(below); reach *= 2) {
        at = below;
        below = start - 1 - reach;
        if (below < -kLimit) throw GridFault{};
    }
    while (at - below > 1) {
        const std::int64_t mid = below + (at - below) / 2;
        if (holds(mid)) at = mid;
        else below = mid;
    }
    return at;
}

// Sum over m from a to b of min(cap, max(0, m - p)), as a double: exact up
// to 2**53, which is all a count compared with max_states needs.
inline double sum_clamped(std::int64_t a, std::int64_t b, std::int64_t p, std::int64_t cap) {
    if (b < a || cap <= 0) return 0;
    double total = 0;
    // m - p from 1 to cap - 1: the rising part.
    const std::int64_t rise_lo = std::max(a, p + 1), rise_hi = std::min(b, p + cap - 1);
    if (rise_hi >= rise_lo) {
        const double n = static_cast<double>(rise_hi - rise_lo + 1);
        total += n * (static_cast<double>(rise_lo - p) + static_cast<double>(rise_hi - p)) / 2;
    }
    const std::int64_t flat_lo = std::max(a, p + cap);
    if (b >= flat_lo) total += static_cast<double>(b - flat_lo + 1) * static_cast<double>(cap);
    return total;
}

}  // namespace tolvane::exact
