// The simulated session through the live session's solves: its rules are
// its play's (SimulatedPlay), its chance the chance of "Won", its spins the
// rounds, its final balance the start's plus every outcome's E[d].
#include "solver.hpp"

#include "live.hpp"
#include "live_chain.hpp"
#include "live_round.hpp"

#include <cmath>

namespace tolvane::exact {

namespace {

LiveRules live_rules_of(const Simulated& s) {
    LiveRules r{};
    r.base_unit = s.base_unit;
    r.initial_balance = s.initial_balance;
    r.goal = s.goal;
    r.max_loss = s.max_loss;
    r.wheel = s.wheel;
    return rounded<SimulatedPlay>(r);
}

}  // namespace

Value simulated_value(const LiveFigures& f) { return {f.chance[kWon], f.rounds, f.offset + f.mean_d}; }

Method method_for(const Simulated& session) { return method_for<SimulatedPlay>(live_rules_of(session)); }

Solution solve(const Simulated& session, std::int64_t max_states, const std::function<void()>& tick, bool check,
               std::optional<Method> method) {
    const LiveRules r = live_rules_of(session);
    // Without a loss limit or a goal the progression or the marks never end.
    if (plays_at_start<SimulatedPlay>(r) && (std::isinf(r.max_loss.v) || std::isinf(r.goal.v))) {
        throw TooManyStates{max_states + 1, false};
    }
    LiveMethod how = check ? LiveMethod::Checked : LiveMethod::Best;
    if (method) how = *method == Method::Grid ? LiveMethod::Grid : LiveMethod::Search;
    const LiveFigures f = solve_live<SimulatedPlay>(r, max_states, tick, how);
    return {simulated_value(f), f.states, f.marks, f.widest_mark, f.method};
}

std::int64_t states_on_grid(const Simulated& session) {
    const LiveRules r = live_rules_of(session);
    return plays_at_start<SimulatedPlay>(r) ? grid_states<SimulatedPlay>(r) : 0;
}

}  // namespace tolvane::exact

