// The staking plan: units staked per dozen and per split at each step, what
// a spin pays back, the least net gain of a winning spin, and the least step
// whose net gain wins back an amount of money.
#pragma once

#include "calls.hpp"
#include "kinds.hpp"
#include "table.hpp"

namespace tolvane::rules {

// Each rule is written once over a number kind K and over `Calls`, the rule
// functions it calls by name (calls.hpp).

template <class K>
TOLVANE_ALWAYS_INLINE typename K::V amount_per_dozen(const typename K::V& step) {
    if (K::le(step, K::of(9))) return K::mul(K::of(5), step);
    return K::mul(K::of(45), K::sub(step, K::of(8)));
}

template <class K>
TOLVANE_ALWAYS_INLINE typename K::V amount_per_split(const typename K::V& step) {
    if (K::eq(step, K::of(0))) return K::of(0);
    if (K::le(K::of(1), step) && K::le(step, K::of(9))) return K::of(1);
    return K::sub(step, K::of(8));
}

template <class K, class Calls>
TOLVANE_ALWAYS_INLINE typename K::V bet_amount_per_step(const Calls& calls, const typename K::V& step) {
    typename K::V dozens = K::mul(K::of(2), calls.amount_per_dozen(step));
    typename K::V splits = calls.get_number_splits(step);
    splits = K::mul(splits, calls.amount_per_split(step));
    return K::add(dozens, splits);
}

// `brut_profit`: the units a spin gives back, the winning stakes included.
template <class K, class Calls, class Covered>
TOLVANE_ALWAYS_INLINE typename K::V profit_on_step(const Calls& calls, const typename K::V& result,
                                                   const typename K::V& first_dozen,
                                                   const typename K::V& second_dozen,
                                                   const Covered& winning_numbers, const typename K::V& step) {
    typename K::V brut_profit = K::of(0);
    const typename K::V dozen = calls.get_dozen(result);
    if (!(K::eq(dozen, first_dozen) || K::eq(dozen, second_dozen))) return brut_profit;
    brut_profit = K::iadd(brut_profit, K::mul(K::of(3), calls.amount_per_dozen(step)));
    if (calls.contains(winning_numbers, result)) {
        const bool middle = K::eq(calls.get_column(result), K::of(2));
        brut_profit = K::iadd(brut_profit, K::mul(K::of(middle ? 36 : 18), calls.amount_per_split(step)));
    }
    return brut_profit;
}

template <class K, class Calls>
TOLVANE_ALWAYS_INLINE typename K::V min_profit_net_on_step(const Calls& calls, const typename K::V& step) {
    if (K::le(step, K::of(8))) {
        typename K::V gain = K::mul(K::of(3), calls.amount_per_dozen(step));
        return K::sub(gain, calls.bet_amount_per_step(step));
    }
    typename K::V gain = K::mul(K::of(3), calls.amount_per_dozen(step));
    gain = K::add(gain, K::mul(K::of(18), calls.amount_per_split(step)));
    return K::sub(gain, calls.bet_amount_per_step(step));
}

// The rise of a step over the one before it, in units on each dozen and on
// each pair placed at the step before: what a repeat of the last bets leaves
// to place. With the module's own rules, no by-name call.
template <class K>
typename K::V dozen_rise(const typename K::V& step) {
    return K::sub(amount_per_dozen<K>(step), amount_per_dozen<K>(K::sub(step, K::of(1))));
}
template <class K>
typename K::V pair_rise(const typename K::V& step) {
    return K::sub(amount_per_split<K>(step), amount_per_split<K>(K::sub(step, K::of(1))));
}
// Whether the step covers more pairs than the one before it.
template <class K>
bool adds_pairs(const typename K::V& step) {
    return !K::le(get_number_splits<K>(step), get_number_splits<K>(K::sub(step, K::of(1))));
}

// The module's own rule functions in plain ints, for the arguments IntKind
// holds (moderate steps, results and dozens; covered numbers held as rows).
// `Own` says whether a name still holds the module's own function; the first
// one that does not marks the answer void, the caller then runs the general
// form from its start, and no name is looked up after that point: the
// general form looks them up where the interpreter would. Nothing here runs
// Python code, so nothing can tell that the lookups up to that point were
// made twice.
template <class Own>
struct IntCalls {
    Own own;
    mutable bool void_ = false;

    bool holds(Rule r) const {
        if (void_) return false;
        if (own(r)) return true;
        void_ = true;
        return false;
    }
    std::int64_t get_dozen(std::int64_t r) const { return holds(Rule::get_dozen) ? dozen_of(r) : 0; }
    std::int64_t get_column(std::int64_t r) const { return holds(Rule::get_column) ? column_of(r) : 0; }
    template <class Covered>
    bool contains(const Covered& c, std::int64_t r) const noexcept {
        return c.contains_int(r);
    }
    std::int64_t amount_per_dozen(std::int64_t s) const {
        return holds(Rule::amount_per_dozen) ? rules::amount_per_dozen<IntKind>(s) : 0;
    }
    std::int64_t amount_per_split(std::int64_t s) const {
        return holds(Rule::amount_per_split) ? rules::amount_per_split<IntKind>(s) : 0;
    }
    std::int64_t get_number_splits(std::int64_t s) const {
        return holds(Rule::get_number_splits) ? rules::get_number_splits<IntKind>(s) : 0;
    }
    std::int64_t bet_amount_per_step(std::int64_t s) const {
        return holds(Rule::bet_amount_per_step) ? rules::bet_amount_per_step<IntKind>(*this, s) : 0;
    }
    std::int64_t min_profit_net_on_step(std::int64_t s) const {
        return holds(Rule::min_profit_net_on_step) ? rules::min_profit_net_on_step<IntKind>(*this, s) : 0;
    }
};

// No namespace: the rules alone.
struct RulesAlone {
    constexpr bool operator()(Rule) const noexcept { return true; }
};

// The least step from 1 whose least net gain, as money, reaches `delta`
// (`while delta > money(base_unit, min_profit_net_on_step(step)): step += 1`),
// with the rules alone. The gain rises with the step, so the walk's answer
// is found by bisection; a walk that would pass limits::kModerateStep leaves the kind.
// The module's conservative_step (strategy/staking.cpp) is the same rule's
// other home: it walks step by step while any name it calls may be rebound
// (each call is seen, in Python's order), takes steps past int64 and raises
// what Python raises mid-walk, and only bisects once it knows nothing can
// see it; none of that exists here, and this one throws where the module
// would go on. The module's is tested against Python (test_table_staking.py),
// this one against the step-by-step walk in tools/rules_alone.cpp.
template <class K>
typename K::Step conservative_step_alone(const typename K::V& base_unit, const typename K::V& delta) {
    const IntCalls<RulesAlone> alone{};
    const auto walks_on = [&](std::int64_t step) {
        return K::gt(delta, money<K>(base_unit, K::units(alone.min_profit_net_on_step(step))));
    };
    if (!walks_on(1)) return K::steps(1);
    std::int64_t walked = 1, hi = 2;
    while (walks_on(hi)) {
        walked = hi;
        hi *= 2;
        if (hi >= limits::kModerateStep) throw LeavesKind{};
    }
    while (hi - walked > 1) {
        const std::int64_t mid = walked + (hi - walked) / 2;
        if (walks_on(mid)) walked = mid;
        else hi = mid;
    }
    return K::steps(hi);
}

}  // namespace tolvane::rules
