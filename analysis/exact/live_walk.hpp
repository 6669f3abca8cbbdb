// A session's probability mass walked forward a round at a time from its
// start: where it ends (outcome and final balance), how much still plays
// after each round, and the spread of the balances still playing. The
// rounds are the play's own (live_round.hpp), as both solves play them.
#pragma once

#include "live.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::exact {

// The walk stops once less than this still plays: below what a double
// holds beside 1, so the ends sum to 1 in double arithmetic.
constexpr double kWalkSettled = 0x1p-70;

struct WalkEnd {
    int outcome;
    Money balance;
    double probability;
};

// The balances of the sessions still playing after a round: the 10th
// percentile, the median and the 90th, each the least balance whose
// cumulative share among them reaches it.
struct WalkBand {
    double low, median, high;
};

struct Walk {
    std::vector<WalkEnd> ends;      // by outcome, then rising balance
    std::vector<double> playing;    // playing[n]: the mass still playing after n rounds
    std::vector<WalkBand> band;     // band[n] while some still plays, where asked for
    double unsettled = 0.0;         // still playing when the walk stopped: playing.back()
    std::int64_t visits = 0;        // states walked, a state once per round it holds mass
};

// Thrown where the walk would visit more than its bound of states before
// settling: `rounds` walked by then, `playing` the mass still playing.
struct WalkTooLong {
    std::int64_t limit, rounds;
    double playing;
};

// For rules as solve_live takes them (rounded here as the play's start
// rounds them). `tick` runs often and may throw to interrupt.
template <class Play>
Walk walk_live(const LiveRules& rules, std::int64_t max_visits, bool band, const std::function<void()>& tick);

// walk_live's walk over the grid's layout (live_grid.cpp), for rounded
// rules the grid solves; nullopt for others.
template <class Play>
std::optional<Walk> walk_on_grid(const LiveRules& rules, std::int64_t max_visits, bool band,
                                 const std::function<void()>& tick);

// Thrown by flow_ends for a session the grid does not solve, or solves in
// the "Conservative" mode: its ends are the walk's.
struct NotFlowed {};

// Every way the session ends with its chance, as walk_live's ends, from the
// grid's forward flow (live_grid.cpp): exact with no stopping rule, about a
// solve's cost. For rules as solve_live takes them.
template <class Play>
std::vector<WalkEnd> flow_ends(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick);

}  // namespace tolvane::exact
