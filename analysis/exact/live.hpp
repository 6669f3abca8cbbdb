// The live session as a Markov chain over its states, solved exactly for a
// single-zero wheel with the odds of its LiveRules (wheel.hpp), with the host
// answering every betting window, so that every round reads a result. The rounds are live play's own
// progression (rules/live.hpp) over the fast number kind, with the rules alone.
#pragma once

#include "solver.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace tolvane::exact {

// What never changes during a live session. The dozens must be 1 to 3 (the
// caller refuses others as live play would); table_limit is +inf for none.
struct LiveRules {
    Money base_unit, initial_balance, goal, max_loss, table_limit;
    std::int64_t first_before, second_before, switch_after, first_after, second_after;
    bool conservative;
    Wheel wheel;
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
    std::int64_t largest_part;     // most states in one cycle of states, where the search looks for them
    bool pair_in_state;            // the pairs return differently, so the state keeps the pair
    bool on_grid;                  // solved on the grid of cents.hpp, not by the search
};

// Best: on the grid where the session allows it (outside the "Conservative"
// mode, the pairs returning alike, its amounts whole cents below the grid's
// limit), else by the search over its states. Search: the search alone.
// Checked: as Best, every grid state's round also played by the rules and
// compared (GridMismatch where they differ).
enum class LiveMethod { Best, Search, Checked };

// Finds or counts the states first and throws TooManyStates before solving
// when more than max_states play a round; NeverEnds when some states never
// leave one another. `tick` runs often during the work and may throw to interrupt.
LiveFigures solve_live(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick,
                       LiveMethod method = LiveMethod::Best);

// The grid solve (live_grid.cpp), for rules already rounded as live play
// rounds them; nullopt where the session is off the grid.
std::optional<LiveFigures> solve_live_on_grid(const LiveRules& rules, std::int64_t max_states,
                                              const std::function<void()>& tick, bool check);

}  // namespace tolvane::exact
