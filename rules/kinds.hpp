// The number kinds the rules are written over, with no interpreter: each a
// set of the operations the rules use.
//  * IntKind: plain int64 units, for steps below limits::kModerateStep;
//  * FastMoney: a session's money in doubles, for ints below 2**53 and
//    floats, which leaves the kind (throws LeavesKind) before it would give
//    an answer the interpreter would not.
// The strategy module adds NumKind, the interpreter's semantics for every
// number (strategy/kinds.hpp). A rule written as a template over a kind is
// written once for all of them.
#pragma once

#include "limits.hpp"
#include "money.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane {

// Unchecked int64 arithmetic: safe because it only ever computes the plan's
// figures at steps below limits::kModerateStep, where the proof beside that
// limit bounds every result below 2**63. Callers keep to that range.
struct IntKind {
    using V = std::int64_t;
    using Step = std::int64_t;
    static constexpr V of(std::int64_t v) noexcept { return v; }
    static constexpr V add(V a, V b) noexcept { return a + b; }
    static constexpr V iadd(V a, V b) noexcept { return a + b; }
    static constexpr V sub(V a, V b) noexcept { return a - b; }
    static constexpr V mul(V a, V b) noexcept { return a * b; }
    static constexpr bool eq(V a, V b) noexcept { return a == b; }
    static constexpr bool le(V a, V b) noexcept { return a <= b; }
    static constexpr bool holds(V step) noexcept { return step > -limits::kModerateStep && step < limits::kModerateStep; }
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

// Where a spin stood when an answer of a rule call would not fit the kind.
enum class Phase { Won, Lost };

struct FastMoney {
    using V = FastValue;
    using Step = std::int64_t;

    static V checked(V m) {
        if (m.is_int && !(std::fabs(m.v) < limits::kExactInts)) throw LeavesKind{};
        return m;
    }
    static bool fits(V m) noexcept { return !m.is_int || std::fabs(m.v) < limits::kExactInts; }
    static V of(std::int64_t v) noexcept { return {static_cast<double>(v), true}; }
    static V add(V a, V b) { return checked({a.v + b.v, a.is_int && b.is_int}); }
    static V sub(V a, V b) { return checked({a.v - b.v, a.is_int && b.is_int}); }
    static V mul(V a, V b) { return checked({a.v * b.v, a.is_int && b.is_int}); }
    static bool ge(V a, V b) noexcept { return a.v >= b.v; }
    static bool lt(V a, V b) noexcept { return a.v < b.v; }
    static bool le(V a, V b) noexcept { return a.v <= b.v; }
    static bool gt(V a, V b) noexcept { return a.v > b.v; }
    static bool eq(V a, V b) noexcept { return a.v == b.v; }
    static bool ne(V a, V b) noexcept { return a.v != b.v; }
    // An int stays an int.
    static V round2(V a) noexcept { return a.is_int ? a : V{tolvane::round2(a.v), false}; }

    // Units and steps answered by the rules alone (plain ints).
    static V units(std::int64_t n) { return checked(of(n)); }
    static Step steps(std::int64_t n) {
        if (n >= limits::kFastSteps) throw LeavesKind{};
        return n;
    }
    static Step first_step() noexcept { return 1; }
    static Step no_steps() noexcept { return 0; }
    // From below kFastSteps, one step at a time never reaches an overflow.
    static Step step_up(Step step) noexcept { return step + 1; }
    // The stake after a reset (rules/live.hpp) is a pure function of the base
    // unit: worked out once when the state is set up, and kept.
    static constexpr bool keeps_reset_stake = true;
    // The rest of a spin after a rule call: with the rules alone there is no
    // call to hand over, and LeavesKind goes to the caller.
    template <class Answer, class Body>
    static void handing_over(Phase, const Answer&, Body&& body) {
        body();
    }
};

}  // namespace tolvane
