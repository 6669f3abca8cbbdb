// What one solve may hold in memory at once, whatever max_states allows. The
// solves run inside the host's desktop process or beside it on the player's
// PC, often one of 8 GB: 1 GiB leaves the host and the rest of the machine
// room, and the largest session of the host's candidates holds far less
// (some 130 MB live). Each solve works out what it would hold from its own
// structures and refuses before it grows past the budget.
#pragma once

#include <cstddef>

namespace tolvane::exact {

constexpr std::size_t kMemoryBudget = std::size_t{1} << 30;
constexpr const char* kMemoryBudgetText = "1 GiB";

// A solve that would hold `bytes` at once, more than the budget: all it
// would hold where `complete`, else what a growing search held so far.
struct OverBudget {
    double bytes;
    bool complete;
};

// Refuses `bytes` (a double: counts times sizes overflow no integer here);
// `complete` says whether that is all the solve would hold.
inline void within_budget(double bytes, bool complete = true) {
    if (bytes > static_cast<double>(kMemoryBudget)) throw OverBudget{bytes, complete};
}

}  // namespace tolvane::exact
