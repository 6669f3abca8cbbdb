// The staking plan: units staked per dozen and per split at each step, what
// a spin pays back, the least net gain of a winning spin, and the least step
// that wins back an amount of money.
#pragma once

#include "table.hpp"

namespace tolvane {

// The rules of the plan, each written once over a number kind (kinds.hpp)
// and over `Calls`, the other rule functions a rule calls by name: the
// interpreter's lookups, or the module's own functions in plain ints.
namespace rules {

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
template <class K, class Calls>
TOLVANE_ALWAYS_INLINE typename K::V profit_on_step(const Calls& calls, const typename K::V& result, const typename K::V& first_dozen,
                             const typename K::V& second_dozen, const Covered& winning_numbers,
                             const typename K::V& step) {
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

// The module's own rule functions in plain ints, for the arguments IntKind
// holds (moderate steps, results and dozens; covered numbers held as rows).
// `Own` says whether a name still holds the module's own function; the first
// one that does not marks the answer void, and the caller then runs the
// general form from its start. Nothing here runs Python code, so nothing can
// tell that the lookups were made and the work done before that point.
template <class Own>
struct IntCalls {
    Own own;
    mutable bool void_ = false;

    bool holds(Fn f) const {
        if (own(f)) return true;
        void_ = true;
        return false;
    }
    std::int64_t get_dozen(std::int64_t r) const { return holds(F_get_dozen) ? dozen_of(r) : 0; }
    std::int64_t get_column(std::int64_t r) const { return holds(F_get_column) ? column_of(r) : 0; }
    bool contains(const Covered& c, std::int64_t r) const noexcept { return c.contains_int(r); }
    std::int64_t amount_per_dozen(std::int64_t s) const {
        return holds(F_amount_per_dozen) ? rules::amount_per_dozen<IntKind>(s) : 0;
    }
    std::int64_t amount_per_split(std::int64_t s) const {
        return holds(F_amount_per_split) ? rules::amount_per_split<IntKind>(s) : 0;
    }
    std::int64_t get_number_splits(std::int64_t s) const {
        return holds(F_get_number_splits) ? rules::get_number_splits<IntKind>(s) : 0;
    }
    std::int64_t bet_amount_per_step(std::int64_t s) const {
        return holds(F_bet_amount_per_step) ? rules::bet_amount_per_step<IntKind>(*this, s) : 0;
    }
};

// Names looked up in the module's namespace.
struct OwnIn {
    const Namespace& ns;
    bool operator()(Fn f) const { return ns.own(f); }
};

// No namespace: the rules alone.
struct RulesAlone {
    constexpr bool operator()(Fn) const noexcept { return true; }
};

}  // namespace rules

namespace detail {

Num bet_amount_per_step_general(const Namespace& ns, const Num& step);
Num profit_on_step_general(const Namespace& ns, const Num& result, const Num& first_dozen,
                           const Num& second_dozen, const Covered& winning_numbers, const Num& step);

}  // namespace detail

inline Num amount_per_dozen(const Num& step) {
    if (moderate_int(step)) return Num::of(rules::amount_per_dozen<IntKind>(step.int_value()));
    return rules::amount_per_dozen<NumKind>(step);
}

inline Num amount_per_split(const Num& step) {
    if (moderate_int(step)) return Num::of(rules::amount_per_split<IntKind>(step.int_value()));
    return rules::amount_per_split<NumKind>(step);
}

inline Num call_amount_per_dozen(const Namespace& ns, const Num& step) {
    return by_name(ns, F_amount_per_dozen, [&] { return amount_per_dozen(step); }, AsNum{}, step);
}

inline Num call_amount_per_split(const Namespace& ns, const Num& step) {
    return by_name(ns, F_amount_per_split, [&] { return amount_per_split(step); }, AsNum{}, step);
}

// The module's own bet_amount_per_step; `step` a Num or a plain int64.
template <class Step>
TOLVANE_ALWAYS_INLINE Num bet_amount_per_step(const Namespace& ns, const Step& step) {
    if (is_moderate(step)) {
        const rules::IntCalls<rules::OwnIn> own{{ns}};
        // The body of the function itself, with the calls it makes.
        const std::int64_t units = rules::bet_amount_per_step<IntKind>(own, plain_int(step));
        if (!own.void_) return Num::of(units);
    }
    return detail::bet_amount_per_step_general(ns, as_num(step));
}

// The module's own profit_on_step; dozens and step Nums or plain int64s.
template <class Dozen, class Step>
TOLVANE_ALWAYS_INLINE Num profit_on_step(const Namespace& ns, const Num& result, const Dozen& first_dozen,
                                         const Dozen& second_dozen, const Covered& winning_numbers,
                                         const Step& step) {
    if (result.is_int() && is_plain_int(first_dozen) && is_plain_int(second_dozen) && is_moderate(step) &&
        winning_numbers.holds_rows()) {
        const rules::IntCalls<rules::OwnIn> own{{ns}};
        const std::int64_t units =
            rules::profit_on_step<IntKind>(own, result.int_value(), plain_int(first_dozen), plain_int(second_dozen),
                                           winning_numbers, plain_int(step));
        if (!own.void_) return Num::of(units);
    }
    return detail::profit_on_step_general(ns, result, as_num(first_dozen), as_num(second_dozen), winning_numbers,
                                          as_num(step));
}

TOLVANE_ALWAYS_INLINE Num call_bet_amount_per_step(const Namespace& ns, const Num& step) {
    return by_name(ns, F_bet_amount_per_step, [&] { return bet_amount_per_step(ns, step); }, AsNum{}, step);
}

TOLVANE_ALWAYS_INLINE Num call_profit_on_step(const Namespace& ns, const Num& result, const Num& first_dozen,
                               const Num& second_dozen, const Covered& winning_numbers, const Num& step) {
    return by_name(
        ns, F_profit_on_step,
        [&] { return profit_on_step(ns, result, first_dozen, second_dozen, winning_numbers, step); }, AsNum{},
        result, first_dozen, second_dozen, winning_numbers, step);
}

// The rule functions by name, for the general forms.
struct ByName {
    const Namespace& ns;
    Num get_dozen(const Num& r) const { return call_get_dozen(ns, r); }
    Num get_column(const Num& r) const { return call_get_column(ns, r); }
    bool contains(const Covered& c, const Num& r) const { return c.contains(r); }
    Num amount_per_dozen(const Num& s) const { return call_amount_per_dozen(ns, s); }
    Num amount_per_split(const Num& s) const { return call_amount_per_split(ns, s); }
    Num get_number_splits(const Num& s) const { return call_get_number_splits(ns, s); }
    Num bet_amount_per_step(const Num& s) const { return call_bet_amount_per_step(ns, s); }
};

// A money amount in any number kind; the same rule as money<K>.
inline Num money(const Num& a, const Num& b) { return tolvane::money<NumKind>(a, b); }

Num min_profit_net_on_step(const Namespace& ns, const Num& step);
Num conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta);

Num call_min_profit_net_on_step(const Namespace& ns, const Num& step);
Num call_conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta);

// A base unit of 0 or less stakes nothing or less, and its session or
// search would never end.
void require_positive_base_unit(const char* function, const Num& base_unit);

}  // namespace tolvane
