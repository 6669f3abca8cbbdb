// The staking plan: units staked per dozen and per split at each step, what
// a spin pays back, the least net gain of a winning spin, and the least step
// that wins back an amount of money.
#pragma once

#include "table.hpp"

namespace tolvane {

// The functions a simulated spin runs are defined here, inline: for a step
// that is a plain int, and while every function they call by name is the
// module's own, they work in plain ints. The first function found replaced
// sends the call to the general form, before anything has been called, so
// that form runs from its start with the same lookups and calls.
namespace detail {

// Below this magnitude no figure of the plan, the product of two of them
// included (splits times stake per split), can overflow 64 bits.
constexpr std::int64_t kModerateStep = std::int64_t{1} << 30;

inline bool moderate_int(const Num& n) noexcept {
    return n.is_int() && n.int_value() > -kModerateStep && n.int_value() < kModerateStep;
}

constexpr std::int64_t dozen_units(std::int64_t step) noexcept { return step <= 9 ? 5 * step : 45 * (step - 8); }

constexpr std::int64_t split_units(std::int64_t step) noexcept {
    return step == 0 ? 0 : (1 <= step && step <= 9 ? 1 : step - 8);
}

constexpr std::int64_t split_count(std::int64_t step) noexcept { return step <= 9 ? 2 * (step - 1) : 16; }

// bet_amount_per_step(step); false if a function it calls is not the module's own.
inline bool own_bet_units(const Namespace& ns, std::int64_t step, std::int64_t* units) {
    if (!ns.own(F_amount_per_dozen) || !ns.own(F_get_number_splits) || !ns.own(F_amount_per_split)) return false;
    *units = 2 * dozen_units(step) + split_count(step) * split_units(step);
    return true;
}

// profit_on_step(...) for covered numbers kept as rows; false as above.
inline bool own_profit_units(const Namespace& ns, std::int64_t result, std::int64_t first_dozen,
                             std::int64_t second_dozen, const Covered& covered, std::int64_t step,
                             std::int64_t* units) {
    if (!ns.own(F_get_dozen)) return false;
    const std::int64_t dozen = dozen_of(result);
    if (dozen != first_dozen && dozen != second_dozen) {
        *units = 0;
        return true;
    }
    if (!ns.own(F_amount_per_dozen)) return false;
    std::int64_t brut_profit = 3 * dozen_units(step);
    if (covered.contains_int(result)) {
        if (!ns.own(F_get_column)) return false;
        const bool middle = column_of(result) == 2;
        if (!ns.own(F_amount_per_split)) return false;
        brut_profit += (middle ? 36 : 18) * split_units(step);
    }
    *units = brut_profit;
    return true;
}

Num bet_amount_per_step_general(const Namespace& ns, const Num& step);
Num profit_on_step_general(const Namespace& ns, const Num& result, const Num& first_dozen,
                           const Num& second_dozen, const Covered& winning_numbers, const Num& step);
Num amount_per_dozen_general(const Num& step);
Num amount_per_split_general(const Num& step);

}  // namespace detail

inline Num amount_per_dozen(const Num& step) {
    if (detail::moderate_int(step)) return Num::of(detail::dozen_units(step.int_value()));
    return detail::amount_per_dozen_general(step);
}

inline Num amount_per_split(const Num& step) {
    if (detail::moderate_int(step)) return Num::of(detail::split_units(step.int_value()));
    return detail::amount_per_split_general(step);
}

inline Num call_amount_per_dozen(const Namespace& ns, const Num& step) {
    return by_name(ns, F_amount_per_dozen, [&] { return amount_per_dozen(step); }, AsNum{}, step);
}

inline Num call_amount_per_split(const Namespace& ns, const Num& step) {
    return by_name(ns, F_amount_per_split, [&] { return amount_per_split(step); }, AsNum{}, step);
}

inline Num bet_amount_per_step(const Namespace& ns, const Num& step) {
    std::int64_t units;
    if (detail::moderate_int(step) && detail::own_bet_units(ns, step.int_value(), &units)) return Num::of(units);
    return detail::bet_amount_per_step_general(ns, step);
}

inline Num profit_on_step(const Namespace& ns, const Num& result, const Num& first_dozen,
                          const Num& second_dozen, const Covered& winning_numbers, const Num& step) {
    std::int64_t units;
    if (result.is_int() && first_dozen.is_int() && second_dozen.is_int() && detail::moderate_int(step) &&
        winning_numbers.is_virtual() &&
        detail::own_profit_units(ns, result.int_value(), first_dozen.int_value(), second_dozen.int_value(),
                                 winning_numbers, step.int_value(), &units)) {
        return Num::of(units);
    }
    return detail::profit_on_step_general(ns, result, first_dozen, second_dozen, winning_numbers, step);
}

inline Num call_bet_amount_per_step(const Namespace& ns, const Num& step) {
    return by_name(ns, F_bet_amount_per_step, [&] { return bet_amount_per_step(ns, step); }, AsNum{}, step);
}

inline Num call_profit_on_step(const Namespace& ns, const Num& result, const Num& first_dozen,
                               const Num& second_dozen, const Covered& winning_numbers, const Num& step) {
    return by_name(
        ns, F_profit_on_step,
        [&] { return profit_on_step(ns, result, first_dozen, second_dozen, winning_numbers, step); }, AsNum{},
        result, first_dozen, second_dozen, winning_numbers, step);
}

// Money of a number of units, as the host rounds it: a stake is
// round(units * base_unit, 2) and a gain round(base_unit * units, 2). The
// operands keep the rules' order, since a number type's multiplication need
// not be symmetric.
inline Num money_stake(const Num& units, const Num& base_unit) { return round2(mul(units, base_unit)); }
inline Num money_gain(const Num& base_unit, const Num& units) { return round2(mul(base_unit, units)); }

Num min_profit_net_on_step(const Namespace& ns, const Num& step);
Num conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta);

Num call_min_profit_net_on_step(const Namespace& ns, const Num& step);
Num call_conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta);

// A base unit of 0 or less stakes nothing or less, and its session or
// search would never end.
void require_positive_base_unit(const char* function, const Num& base_unit);

}  // namespace tolvane
