// How money is rounded: built-in round(x, 2) of a double bit for bit, and a
// money amount as units times the base unit.
#pragma once

#include "inline.hpp"
#include "limits.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane {

namespace detail {

// Python rounds the exact binary value to the nearest multiple of 0.01, ties
// to even, and returns the double nearest to that decimal. With the value as
// an integer significand M times 2**e, the decimal is N/100 where N is
// M*100*2**e rounded half-even; N and 100 are exact doubles, so one IEEE
// division gives the nearest double.
inline double round2_exact(double x) noexcept {
    if (!std::isfinite(x) || x == 0.0) return x;
    const double ax = std::fabs(x);
    if (ax >= limits::kTwoDecimalsExact) return x;
    int exp = 0;
    const double m = std::frexp(ax, &exp);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(m, 53));
    const int shift = 53 - exp;  // ax = significand / 2**shift, shift >= 7 here
    const std::uint64_t scaled = significand * 100u;  // < 2**60
    std::uint64_t n = 0;
    if (shift < 64) {
        n = scaled >> shift;
        const std::uint64_t rem = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rem > half || (rem == half && (n & 1u))) ++n;
    }
    return std::copysign(static_cast<double>(n) / 100.0, x);
}

}  // namespace detail

// Built-in round(x, 2) of a float. y = |x| * 100 is within half an ulp of the
// exact product; unless y lies that close to a half, the exact product and y
// have the same nearest integer n, and n / 100 (one IEEE division of exact
// doubles) is the double nearest to the decimal, which is what Python returns.
// The few values near a half take the exact route.
inline double round2(double x) noexcept {
    const double ax = std::fabs(x);
    if (!(ax < limits::kTwoDecimalsExact)) return x;  // NaN, infinities, and 2**46 on
    const double y = ax * 100.0;
    const double whole = static_cast<double>(static_cast<std::int64_t>(y));  // y < 2**53: exact
    const double off = (y - whole) - 0.5;
    if (std::fabs(off) > y * 0x1p-52) return std::copysign((whole + (off > 0 ? 1.0 : 0.0)) / 100.0, x);
    return detail::round2_exact(x);
}

// A money amount: units times the base unit (or the base unit times units,
// in the rules' operand order, which a number type's multiplication may
// heed), rounded as the rules round money. Stakes and gains both come from here.
template <class K>
TOLVANE_ALWAYS_INLINE typename K::V money(const typename K::V& a, const typename K::V& b) {
    return K::round2(K::mul(a, b));
}

}  // namespace tolvane
