// The number kinds the rules are written over, each a set of the operations
// the rules use:
//  * IntKind: plain int64 units, for steps whose figures cannot overflow;
//  * NumKind: Num, the interpreter's semantics for every number;
//  * FastMoney: a session's money in doubles, for ints below 2**53 and
//    floats, which leaves the kind (throws LeavesKind) before it would give
//    an answer the interpreter would not.
// A rule written as a template over a kind is written once for all three.
#pragma once

#include "inline.hpp"
#include "number.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane {

// Below this magnitude no figure of the staking plan, the product of two of
// them included (splits times stake per split), can overflow 64 bits.
constexpr std::int64_t kModerateStep = std::int64_t{1} << 30;

inline bool moderate_int(const Num& n) noexcept {
    return n.is_int() && n.int_value() > -kModerateStep && n.int_value() < kModerateStep;
}

// Arguments a caller has as plain int64 already, or as Nums that may hold
// one: the fast routes below take either.
inline bool is_plain_int(std::int64_t) noexcept { return true; }
inline bool is_plain_int(const Num& n) noexcept { return n.is_int(); }
inline bool is_moderate(std::int64_t v) noexcept { return v > -kModerateStep && v < kModerateStep; }
inline bool is_moderate(const Num& n) noexcept { return moderate_int(n); }
inline std::int64_t plain_int(std::int64_t v) noexcept { return v; }
inline std::int64_t plain_int(const Num& n) noexcept { return n.int_value(); }
inline Num as_num(std::int64_t v) noexcept { return Num::of(v); }
inline const Num& as_num(const Num& n) noexcept { return n; }

struct IntKind {
    using V = std::int64_t;
    static constexpr V of(std::int64_t v) noexcept { return v; }
    static constexpr V add(V a, V b) noexcept { return a + b; }
    static constexpr V iadd(V a, V b) noexcept { return a + b; }
    static constexpr V sub(V a, V b) noexcept { return a - b; }
    static constexpr V mul(V a, V b) noexcept { return a * b; }
    static constexpr bool eq(V a, V b) noexcept { return a == b; }
    static constexpr bool le(V a, V b) noexcept { return a <= b; }
};

struct NumKind {
    using V = Num;
    using Step = Num;
    static Num of(std::int64_t v) noexcept { return Num::of(v); }
    static Num add(const Num& a, const Num& b) { return tolvane::add(a, b); }
    static Num iadd(const Num& a, const Num& b) { return tolvane::iadd(a, b); }
    static Num sub(const Num& a, const Num& b) { return tolvane::sub(a, b); }
    static Num mul(const Num& a, const Num& b) { return tolvane::mul(a, b); }
    static bool eq(const Num& a, const Num& b) { return tolvane::eq(a, b); }
    static bool le(const Num& a, const Num& b) { return tolvane::le(a, b); }
    static bool lt(const Num& a, const Num& b) { return tolvane::lt(a, b); }
    static bool ge(const Num& a, const Num& b) { return tolvane::ge(a, b); }
    static Num round2(const Num& x) { return tolvane::round2(x); }

    // For a session's rules (session.hpp).
    static const Num& units(const Num& n) noexcept { return n; }
    static Num first_step() noexcept { return Num::of(1); }
    static Num step_up(const Num& step) { return tolvane::add(step, Num::of(1)); }
    // The stake after a reset, worked out when a reset needs it.
    template <class State>
    static Num reset_stake(const State& s);
    // This kind holds every answer: nothing to hand over.
    template <class Phase, class Body>
    static void handing_over(Phase, const Num&, Body&& body) {
        body();
    }
};

// A money value of the fast kind: a double, and whether the interpreter
// would hold it as an int. Ints stay below 2**53 in magnitude, where a double
// holds them exactly and int arithmetic gives what double arithmetic gives;
// mixed with a float, Python converts the int exactly, as here.
struct FastValue {
    double v;
    bool is_int;
};

// Thrown by FastMoney where a value leaves its range; nothing has been
// changed by the operation that throws it.
struct LeavesKind {};

struct FastMoney {
    using V = FastValue;
    using Step = std::int64_t;

    static constexpr double kExactInts = 9007199254740992.0;  // 2**53
    // Steps stay far below where adding one could overflow.
    static constexpr std::int64_t kStepLimit = std::int64_t{1} << 62;

    static V checked(V m) {
        if (m.is_int && !(std::fabs(m.v) < kExactInts)) throw LeavesKind{};
        return m;
    }
    static V of(std::int64_t v) noexcept { return {static_cast<double>(v), true}; }
    static V add(V a, V b) { return checked({a.v + b.v, a.is_int && b.is_int}); }
    static V sub(V a, V b) { return checked({a.v - b.v, a.is_int && b.is_int}); }
    static V mul(V a, V b) { return checked({a.v * b.v, a.is_int && b.is_int}); }
    static bool ge(V a, V b) noexcept { return a.v >= b.v; }
    static bool lt(V a, V b) noexcept { return a.v < b.v; }
    // An int stays an int.
    static V round2(V a) noexcept { return a.is_int ? a : V{tolvane::round2(a.v), false}; }

    // For a session's rules (session.hpp). Units from a rule function, as a
    // value of this kind.
    static V units(const Num& n) { return from(n); }
    static Step first_step() noexcept { return 1; }
    // From below kStepLimit, one step a spin never reaches an overflow.
    static Step step_up(Step step) noexcept { return step + 1; }
    // A pure function of the base unit, worked out once when the state is loaded.
    template <class State>
    static V reset_stake(const State& s) noexcept {
        return s.reset_bet;
    }
    // The rest of a spin that has made a by-name call: leaving the kind
    // there hands the call's answer over (HandOver), since the call cannot be
    // made again.
    template <class Phase, class Body>
    static void handing_over(Phase phase, const Num& units, Body&& body);

    static V from(const Num& n) {
        if (n.is_float()) return {n.float_value(), false};
        if (n.is_int()) return checked({static_cast<double>(n.int_value()), true});
        throw LeavesKind{};
    }
    static Num to_num(V m) { return m.is_int ? Num::of(static_cast<std::int64_t>(m.v)) : Num::of(m.v); }
    static Step step_from(const Num& n) {
        if (!n.is_int() || n.int_value() >= kStepLimit) throw LeavesKind{};
        return n.int_value();
    }
};

// A money amount: units times the base unit (or the base unit times units,
// in the rules' operand order, which a number type's multiplication may
// heed), rounded as the rules round money.
template <class K>
TOLVANE_ALWAYS_INLINE typename K::V money(const typename K::V& a, const typename K::V& b) {
    return K::round2(K::mul(a, b));
}

template <class State>
Num NumKind::reset_stake(const State& s) {
    return money<NumKind>(of(10), s.base_unit);
}

}  // namespace tolvane
