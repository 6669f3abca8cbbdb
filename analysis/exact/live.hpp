// The live session as a Markov chain over its states, solved exactly for a
// fair single-zero wheel, with the host answering every betting window, so
// that every round reads a result. The rounds are live play's own
// progression (rules/live.hpp) over the fast number kind, with the rules alone.
#pragma once

#include "solver.hpp"

#include <cstdint>
#include <functional>

namespace tolvane::exact {

// What never changes during a live session. The dozens must be 1 to 3 (the
// caller refuses others as live play would); table_limit is +inf for none.
struct LiveRules {
    Money base_unit, initial_balance, goal, max_loss, table_limit;
    std::int64_t first_before, second_before, switch_after, first_after, second_after;
    bool conservative;
};

enum { kWon, kLost, kTied, kTableLimit, kOutcomes };

struct LiveFigures {
    double chance[kOutcomes];
    // With d the final balance less `offset` (the start balance, where finite):
    double balance[kOutcomes];     // E[d; outcome]
    double balance_sq[kOutcomes];  // E[d**2; outcome]
    double offset;
    double rounds, rounds_sq;      // E[rounds], E[rounds**2]
    std::int64_t states;           // states that play a round, each solved once
    std::int64_t largest_part;     // most states in one cycle of states
    bool pair_in_state;            // the pairs return differently, so the state keeps the pair
};

// Finds the states first and throws TooManyStates before solving when more
// than max_states play a round; NeverEnds when some states never leave one
// another. `tick` runs once per unit of work and may throw to interrupt.
LiveFigures solve_live(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick);

}  // namespace tolvane::exact
