// The simulated session as a Markov chain over its states, solved exactly
// for a single-zero wheel with the odds of its Rules (wheel.hpp).
#pragma once

#include "spin.hpp"

#include <bit>
#include <cstdint>
#include <functional>

namespace tolvane::exact {

// A double as a key. Zero is keyed as +0.0: -0.0 behaves the same in every later operation.
inline std::uint64_t bits(double v) noexcept { return std::bit_cast<std::uint64_t>(v + 0.0); }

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
    bool grid = false;         // solved on the grid of amounts, not by the general search
};

// Why a session cannot be solved; the module maps each to a Python error.
struct TooManyStates {
    std::int64_t needed;  // states found, a lower bound when `complete` is false
    bool complete;
};
struct TooManySteps {         // the stakes stay within the loss limit for more steps than this
    std::size_t limit;
};
struct NeverEnds {};           // some state returns to itself for sure
struct UnorderedStates {};     // a cycle other than a return to the mark

// Solves the session: on the grid of amounts (grid.hpp) where its amounts
// allow, else by a search over its states. Either knows the states before
// solving and throws TooManyStates when there are more than max_states.
// `tick` runs often during the work and may throw to interrupt; `check`
// spins every state of a grid solve with the strategy's spin as well.
Solution solve(const Rules& rules, std::int64_t max_states, const std::function<void()>& tick, bool check = false);

}  // namespace tolvane::exact
