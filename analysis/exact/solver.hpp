// The simulated session as a Markov chain over its states, solved exactly
// for a fair single-zero wheel (each of 0..36 with probability 1/37).
#pragma once

#include "spin.hpp"

#include <cstdint>
#include <functional>

namespace tolvane::exact {

// What a session is worth from a state on.
struct Value {
    double chance;         // of ending with the goal reached
    double spins;          // expected number of spins still to come
    double final_balance;  // expected balance at the end
};

struct Solution {
    Value value;
    std::int64_t states;  // states that play a spin, each solved once
    std::int64_t marks;   // high-water marks the session can reach
    std::int64_t widest_mark;  // most states at one mark: the solve's working set
};

// Why a session cannot be solved; the module maps each to a Python error.
struct TooManyStates {
    std::int64_t needed;  // states found, a lower bound when `complete` is false
    bool complete;
};
struct NeverEnds {};           // some state returns to itself for sure
struct UnorderedStates {};     // a cycle other than a return to the mark

// Solves the session. Counts the states first, holding one mark's states at
// a time, and throws TooManyStates before solving when there are more than
// max_states. `tick` runs once per state visited and may throw to interrupt.
Solution solve(const Rules& rules, std::int64_t max_states, const std::function<void()>& tick);

}  // namespace tolvane::exact
