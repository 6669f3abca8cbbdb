// A session as a Markov chain over its states, solved exactly for a
// single-zero wheel with the odds of its LiveRules (wheel.hpp): live play's, with the host answering every betting
// window, so that every round reads a result, or the simulated session's.
// The rounds are the play's own round (rules/live.hpp) over the fast number
// kind, with the rules alone: one grid solve (live_grid.cpp) and one search
// (live.cpp) for both.
#pragma once

#include "solver.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
    double mean_d;                 // E[d], every outcome's E[d; outcome] summed
    double rounds, rounds_sq;      // E[rounds], E[rounds**2]
    std::int64_t states;           // states that play a round, each solved once
    std::int64_t largest_part;     // most states in one cycle of states, where the search looks for them
    bool pair_in_state;            // the pairs return differently, so the state keeps the pair
    Method method;
    std::int64_t marks = 0;        // high-water marks the session can reach
    std::int64_t widest_mark = 0;  // most states at one mark: the solve's working set
};

// The grid where the pairs return alike, every balance from the loss
// limit's floor to the goal lies below the grid's limit and the first stake
// charges a cent at least (a stake of 0.00 moves no balance down a row);
// else the search. For rules rounded as the play's start rounds them.
template <class Play>
Method method_for(const LiveRules& rules);

// Best: by method_for's method. Grid, Search: by that one. Checked: as
// Best, every grid state's round also played by the rules and compared
// (GridMismatch where they differ).
enum class LiveMethod { Best, Grid, Search, Checked };

// Finds or counts the states first and throws TooManyStates before solving
// when more than max_states play a round; NeverEnds when some states never
// leave one another. `tick` runs often during the work and may throw to interrupt.
// `Play`: live play's session, or the simulated one (rules/live.hpp), whose
// outcomes are "Won" (the goal reached) and "Lost".
template <class Play = LivePlay>
LiveFigures solve_live(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick,
                       LiveMethod method = LiveMethod::Best);

// The grid solve (live_grid.cpp), for rules already rounded as the play
// rounds them, whose start plays; GridFault where it meets a state off the grid.
template <class Play>
LiveFigures solve_live_on_grid(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick,
                               bool check);

// The states the grid solve would solve, worked out without solving, for
// rules as solve_live_on_grid takes them.
template <class Play>
std::int64_t grid_states(const LiveRules& rules);

// A map over goals and loss limits of one live session (its goal and loss
// limit aside): per goal, then per loss limit, the entry's figures (on the
// grid without E[rounds**2]) and the states solved for it, 0 where its
// column's solve gave it. done(i) as each entry is known.
struct LiveMapEntry {
    LiveFigures figures;
    std::int64_t states;
};
std::vector<LiveMapEntry> solve_live_map(const LiveRules& session, const std::vector<Money>& goals,
                                         const std::vector<Money>& max_losses, std::int64_t max_states, Job& job,
                                         unsigned threads);

// A session's figures from the marks: the chance of "Won", E[rounds] and
// E[d] (d the final balance less offset), its grid's states, marks and
// widest mark; won NaN where the marks do not give them.
struct LimitFigures {
    double won, rounds, mean_d, offset;
    std::int64_t states, marks, widest_mark;
};

// The figures of sessions that differ from one session in their goal and
// loss limit alone, laid out over its span (from its loss limit's floor to
// its goal) as a map's columns are: a mark's forward pass reads the limit
// and the goal only through its rows' extents relative to the mark, so
// marks whose extents match are shared between the sessions of every
// batch, kept from one batch to the next. A batch's missing marks are passed
// on `threads` workers, then each session's marks folded from the lowest up:
// the same equations as its own solve, summed in another order. NaN for a
// session the grid does not solve outside the "Conservative" mode, one
// whose start ends at once, or one wider than the span. Not for two threads at once.
class LimitChances {
public:
    LimitChances(const LiveRules& widest, bool simulated);
    ~LimitChances();
    LimitChances(const LimitChances&) = delete;
    LimitChances& operator=(const LimitChances&) = delete;

    // (goal, loss limit) pairs; max_states bounds each as its own solve.
    std::vector<LimitFigures> figures(const std::vector<std::pair<Money, Money>>& sessions, std::int64_t max_states,
                                      Job& job, unsigned threads);
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The simulated session's figures (solver.hpp) from its live figures.
Value simulated_value(const LiveFigures& f);

}  // namespace tolvane::exact
