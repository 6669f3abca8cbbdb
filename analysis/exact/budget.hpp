// What one solve may hold in memory at once, whatever max_states allows. The
// solves run inside the host's desktop process or beside it on the player's
// PC, often one of 8 GB: 1 GiB leaves the host and the rest of the machine
// room, and every session the default max_states admits on the grid holds far
// less (tens of MB at most). Each solve works out what it would hold from
// its own structures and refuses before it grows past the budget.
#pragma once

#include <cstddef>

namespace tolvane::exact {

constexpr std::size_t kMemoryBudget = std::size_t{1} << 30;
constexpr const char* kMemoryBudgetText = "1 GiB";

// A solve that would hold `bytes` at once, more than the budget.
struct OverBudget {
    double bytes;
};

// Refuses `bytes` (a double: counts times sizes overflow no integer here).
inline void within_budget(double bytes) {
    if (bytes > static_cast<double>(kMemoryBudget)) throw OverBudget{bytes};
}

}  // namespace tolvane::exact
