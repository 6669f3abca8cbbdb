// The simulated session as a Markov chain over its states, solved exactly
// for a fair single-zero wheel (each of 0..36 with probability 1/37).
#pragma once

#include "spin.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>

namespace tolvane::exact {

constexpr int kNumbers = 37;  // 0 to 36, each as likely

// A double as a key. Zero is keyed as +0.0: -0.0 behaves the same in every later operation.
inline std::uint64_t bits(double v) noexcept { return std::bit_cast<std::uint64_t>(v + 0.0); }

// What a session is worth from a state on.
struct Value {
    double chance;         // of ending with the goal reached
    double spins;          // expected number of spins still to come
    double final_balance;  // expected balance at the end
};

// How a session is solved: on the grid of cents (cents.hpp), or by the
// search over its states. Chosen from the session's inputs before any work
// and reported with the figures; a grid solve that meets a state off its
// grid stops with GridFault.
enum class Method { Grid, Search };

inline const char* method_name(Method m) noexcept { return m == Method::Grid ? "grid" : "search"; }

struct Solution {
    Value value;
    std::int64_t states;  // states that play a spin, each solved once
    std::int64_t marks;   // high-water marks the session can reach
    std::int64_t widest_mark;  // most states at one mark: the solve's working set
    Method method = Method::Search;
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

// The grid where every balance from the loss limit to the goal lies below
// the grid's limit, else the search.
Method method_for(const Rules& rules);

// Solves the session by `method` (method_for's where none is given). Either
// knows the states before solving and throws TooManyStates when there are
// more than max_states. `tick` runs often during the work and may throw to
// interrupt; `check` spins every state of a grid solve with the strategy's
// spin as well.
Solution solve(const Rules& rules, std::int64_t max_states, const std::function<void()>& tick, bool check = false,
               std::optional<Method> method = std::nullopt);

}  // namespace tolvane::exact
