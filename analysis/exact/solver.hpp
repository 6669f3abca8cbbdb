// The exact solves' common ground: a session as a Markov chain over its
// states, solved exactly for a single-zero wheel with the odds of wheel.hpp
// (the fair one: each of 0..36 with probability 1/37), by one grid solve and one search (live.hpp) over the
// round of rules/live.hpp; and the simulated session's figures read off them.
#pragma once

#include "wheel.hpp"

#include "rules/live.hpp"
#include "worker.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::exact {

// A money value: a double, and whether the interpreter would hold it as an int.
using Money = FastValue;

inline bool fits(const Money& m) noexcept { return FastMoney::fits(m); }

// Raised where an int of the session would leave the range the doubles hold
// exactly; the caller turns it into the Python error it documents.
using OutOfExactRange = LeavesKind;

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

// The simulated session's money as given; the rest of it is its play's
// (rules/live.hpp: SimulatedPlay).
struct Simulated {
    Money base_unit, initial_balance, goal, max_loss;
    Wheel wheel;
};

// The live session's method rule (live.hpp) for the simulated session.
Method method_for(const Simulated& session);

// Solves the session by `method` (method_for's where none is given) as the
// live session's solve solves its play: its chance is the chance of "Won",
// its spins the rounds. Either method knows the states before solving and
// throws TooManyStates when there are more than max_states. `tick` runs
// often during the work and may throw to interrupt; `check` plays every
// state of a grid solve by the rules as well.
Solution solve(const Simulated& session, std::int64_t max_states, const std::function<void()>& tick,
               bool check = false, std::optional<Method> method = std::nullopt);

// The states a grid solve would solve, worked out without solving.
std::int64_t states_on_grid(const Simulated& session);

// A map over goals and loss limits at one base unit and start balance, on one wheel.
struct MapEntry {
    Value value;
    std::int64_t states;  // solved for this entry; 0 where its column's solve gave it
    Method method;
};
// Its solves spread over `threads` workers, each entry reported to `job` as
// it is done; the figures the same whatever `threads` is.
std::vector<MapEntry> solve_map(const Money& base_unit, const Money& initial_balance, const std::vector<Money>& goals,
                                const std::vector<Money>& max_losses, const Wheel& wheel, std::int64_t max_states,
                                Job& job, unsigned threads);

}  // namespace tolvane::exact
