// The wheel a solve spins: the relative odds of 0 to 36. A group of numbers
// weighs the sum of its numbers' odds, and a solve divides by the total
// where the fair wheel's count of numbers divided by 37: with every number
// at 1 the weights are the counts and the total is 37, so the figures are
// the fair wheel's to the bit.
#pragma once

#include "rules/number_groups.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace tolvane::exact {

constexpr int kNumbers = 37;  // 0 to 36

class Wheel {
public:
    Wheel() { odds_.fill(1.0); }

    // Odds finite, not negative, some above 0 (the caller checks), scaled by
    // a power of two to the largest in [1, 2): that changes no figure (every
    // weight and the total scale alike, exactly) and keeps the sums, the
    // total and its inverse in range. All ones stay ones.
    explicit Wheel(const std::array<double, kNumbers>& odds) {
        double top = 0.0;
        for (const double w : odds) top = std::fmax(top, w);
        int exponent = 0;
        std::frexp(top, &exponent);
        for (std::size_t n = 0; n < odds.size(); ++n) odds_[n] = std::ldexp(odds[n], 1 - exponent);
        total_ = weight((std::uint64_t{1} << kNumbers) - 1);
        inverse_ = 1.0 / total_;
    }

    // The odds of the numbers in `numbers` (bit n for number n), summed from 0 up.
    double weight(std::uint64_t numbers) const noexcept {
        double w = 0.0;
        for (int n = 0; n < kNumbers; ++n) {
            if ((numbers >> n) & 1u) w += odds_[static_cast<std::size_t>(n)];
        }
        return w;
    }
    double total() const noexcept { return total_; }
    // 1 / total, worked out once: the cells of a grid solve multiply by it.
    double inverse() const noexcept { return inverse_; }

private:
    std::array<double, kNumbers> odds_{};
    double total_ = kNumbers;
    double inverse_ = 1.0 / kNumbers;
};

// The groups of a step as a solve plays them: one number of each, and the
// odds of all its numbers.
struct Group {
    int number;
    double weight;
};
struct Groups {
    Group items[4];
    int size;
};

inline Groups weighed(const Wheel& wheel, const NumberGroups& g) noexcept {
    Groups out{};
    out.size = g.size;
    for (int i = 0; i < g.size; ++i) out.items[i] = {g.items[i].number, wheel.weight(g.items[i].numbers)};
    return out;
}

}  // namespace tolvane::exact
