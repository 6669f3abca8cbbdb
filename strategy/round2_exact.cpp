// round(x, 2) on the exact binary value, in a file of its own: it needs
// nothing of the module's state, so code outside the strategy module (the
// exact analysis) links it alone.
#include "number.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane::detail {

// Python rounds the exact binary value to the nearest multiple of 0.01, ties
// to even, and returns the double nearest to that decimal. With the value as
// an integer significand M times 2**e, the decimal is N/100 where N is
// M*100*2**e rounded half-even; N and 100 are exact doubles, so one IEEE
// division gives the nearest double. At 2**46 and above every double is
// already the nearest double to its own two-decimal rounding.
double round2_exact(double x) noexcept {
    if (!std::isfinite(x) || x == 0.0) return x;
    const double ax = std::fabs(x);
    if (ax >= 70368744177664.0) return x;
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

}  // namespace tolvane::detail
