// The number kinds of the strategy module: the rules' own (rules/kinds.hpp)
// and NumKind, the interpreter's semantics for every number; and FastNum,
// the fast kind taking the answers of by-name calls, which may hold any number.
#pragma once

#include "number.hpp"
#include "rules/kinds.hpp"

#include <cstdint>

namespace tolvane {

// Arguments a caller has as an int64 already, or as Nums that may hold one:
// the fast routes take either. `is_int`/`int_value` as on Num; a moderate int
// is one IntKind holds as a step.
inline bool is_int(std::int64_t) noexcept { return true; }
inline bool is_int(const Num& n) noexcept { return n.is_int(); }
inline bool is_moderate(std::int64_t v) noexcept { return IntKind::holds(v); }
inline bool is_moderate(const Num& n) noexcept { return n.is_int() && IntKind::holds(n.int_value()); }
inline std::int64_t int_value(std::int64_t v) noexcept { return v; }
inline std::int64_t int_value(const Num& n) noexcept { return n.int_value(); }
inline Num as_num(std::int64_t v) noexcept { return Num::of(v); }
inline const Num& as_num(const Num& n) noexcept { return n; }

struct NumKind {
    using V = Num;
    using Step = Num;
    static Num of(std::int64_t v) noexcept { return Num::of(v); }
    static Num add(const Num& a, const Num& b) { return tolvane::add(a, b); }
    static Num iadd(const Num& a, const Num& b) { return tolvane::iadd(a, b); }
    static Num sub(const Num& a, const Num& b) { return tolvane::sub(a, b); }
    static Num mul(const Num& a, const Num& b) { return tolvane::mul(a, b); }
    static bool eq(const Num& a, const Num& b) { return tolvane::eq(a, b); }
    static bool ne(const Num& a, const Num& b) { return tolvane::ne(a, b); }
    static bool le(const Num& a, const Num& b) { return tolvane::le(a, b); }
    static bool lt(const Num& a, const Num& b) { return tolvane::lt(a, b); }
    static bool ge(const Num& a, const Num& b) { return tolvane::ge(a, b); }
    static bool gt(const Num& a, const Num& b) { return tolvane::gt(a, b); }
    static Num round2(const Num& x) { return tolvane::round2(x); }

    // Every answer of a by-name call is a value of this kind.
    static const Num& units(const Num& n) noexcept { return n; }
    static const Num& steps(const Num& n) noexcept { return n; }
    static Num first_step() noexcept { return Num::of(1); }
    static Num no_steps() noexcept { return Num::of(0); }
    // `step += 1`
    static Num step_up(const Num& step) { return tolvane::iadd(step, Num::of(1)); }
    // The stake after a reset (rules/live.hpp) is worked out when a reset
    // needs it: with a base unit of another type the interpreter runs its
    // arithmetic there.
    static constexpr bool keeps_reset_stake = false;
    // This kind holds every answer: nothing to hand over.
    template <class Body>
    static void handing_over(Phase, const Num&, Body&& body) {
        body();
    }
};

// Where a fast spin left its kind after a by-name call, with that call's
// answer: the general kind carries on from there.
struct HandOver {
    Phase phase;
    Num units;
};

// The fast kind in the strategy module: the answers of by-name calls are
// Nums, and one that leaves the kind after the call hands it over, since the
// call cannot be made again.
struct FastNum : FastMoney {
    using FastMoney::steps;
    using FastMoney::units;
    static V units(const Num& n) { return from(n); }
    template <class Body>
    static void handing_over(Phase phase, const Num& units, Body&& body) {
        try {
            body();
        } catch (const LeavesKind&) {
            throw HandOver{phase, units};
        }
    }

    static V from(const Num& n) {
        if (n.is_float()) return {n.float_value(), false};
        if (n.is_int()) return checked({static_cast<double>(n.int_value()), true});
        throw LeavesKind{};
    }
    static Num to_num(V m) { return m.is_int ? Num::of(static_cast<std::int64_t>(m.v)) : Num::of(m.v); }
    static Step step_from(const Num& n) {
        if (!n.is_int() || n.int_value() >= limits::kFastSteps) throw LeavesKind{};
        return n.int_value();
    }
};

}  // namespace tolvane
