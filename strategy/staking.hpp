// The staking plan in the strategy module: the rules (rules/staking.hpp)
// over the interpreter's numbers, their by-name calls, and the entry
// functions' own forms.
#pragma once

#include "rules/staking.hpp"
#include "table.hpp"

namespace tolvane {

namespace rules {

// Names looked up in the module's namespace.
struct OwnIn {
    const Namespace& ns;
    bool operator()(Rule r) const { return ns.own(fn_of(r)); }
};

}  // namespace rules

namespace detail {

Num bet_amount_per_step_general(const Namespace& ns, const Num& step);
Num profit_on_step_general(const Namespace& ns, const Num& result, const Num& first_dozen,
                           const Num& second_dozen, const Covered& winning_numbers, const Num& step);

}  // namespace detail

inline Num amount_per_dozen(const Num& step) {
    if (is_moderate(step)) return Num::of(rules::amount_per_dozen<IntKind>(step.int_value()));
    return rules::amount_per_dozen<NumKind>(step);
}

inline Num amount_per_split(const Num& step) {
    if (is_moderate(step)) return Num::of(rules::amount_per_split<IntKind>(step.int_value()));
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

// The rule functions by name, for the general forms: each rule call of the
// list, by name in the module.
struct ByName {
    const Namespace& ns;
#define TOLVANE_X(rule)                                              \
    template <class... Args>                                         \
    auto rule(const Args&... args) const {                           \
        return call_##rule(ns, args...);                             \
    }
    TOLVANE_RULE_CALLS(TOLVANE_X)
#undef TOLVANE_X
    bool contains(const Covered& c, const Num& r) const { return c.contains(r); }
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
