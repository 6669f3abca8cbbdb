// The winning numbers that settle a round alike at a step, for a pair of
// dozens: a loss, and a dozen win on a number the splits do not cover, cover
// in an outer column, or cover in the middle column (two splits hold it).
// A solve plays each group once instead of each of the 37 numbers, and
// weighs it by the odds of all its numbers.
#pragma once

#include "table.hpp"

#include <cstdint>

namespace tolvane {

struct NumberGroup {
    int number;             // the least of them: the one the round is played with
    std::uint64_t numbers;  // all of them, bit n for number n
};

struct NumberGroups {
    NumberGroup items[4];
    int size;
};

// `covered`: the numbers the splits cover at the step, as the rules' cover lays them out.
inline NumberGroups number_groups(std::int64_t first, std::int64_t second, const Rows& covered) noexcept {
    NumberGroups g{};
    int slot_of[4] = {-1, -1, -1, -1};
    for (int n = 0; n <= 36; ++n) {
        const int dozen = dozen_of(n);
        int kind = 0;
        if (dozen == first || dozen == second) kind = !covered.contains_int(n) ? 1 : (column_of(n) == 2 ? 3 : 2);
        if (slot_of[kind] < 0) {
            slot_of[kind] = g.size;
            g.items[g.size++] = {n, 0};
        }
        g.items[slot_of[kind]].numbers |= std::uint64_t{1} << n;
    }
    return g;
}

}  // namespace tolvane
