// The session solved on a grid of amounts: balances as whole cells of a
// number of cents, a dense array of values per step for one mark at a time.
#pragma once

#include "cents.hpp"
#include "solver.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::exact {

// One step of the progression. Step 1 is the one after a reset.
struct Step {
    Money bet;            // staked at the step
    std::int64_t pay;     // that stake, in cells
    bool loses = false;   // some numbers lose
    double lost;          // the odds of those numbers
    int wins;             // win groups, each as a number, its numbers' odds, what it adds net
    int number[3];
    double weight[3];
    std::int64_t net[3];  // cells, the stake paid: never below 0
    int lost_number;
    std::int64_t widest = 0;  // the largest net
    bool moves = false;       // every win moves the balance
    // The win groups padded to three for the solve's bulk loop.
    std::int64_t bulk_net[3] = {0, 0, 0};
    double bulk_weight[3] = {0, 0, 0};

    // One number group's round at the step, from the balance it started at:
    // a loss moves on to the next step, a win stays on this one; `moved`
    // the balance's change in cents.
    void add_group(const Group& group, bool loss, std::int64_t moved) {
        if (loss) {
            if (loses) throw OffGrid{};
            pay = -moved;
            loses = true;
            lost = group.weight;
            lost_number = group.number;
            return;
        }
        // A win that pays back less than its stake would move down a row.
        if (moved < 0 || wins == 3) throw OffGrid{};
        number[wins] = group.number;
        weight[wins] = group.weight;
        net[wins++] = moved;
    }
};

// What a base unit and a start balance fix: the grid and the steps, for
// sessions up to the widest goal and loss limit it was made for.
class Plan {
public:
    Plan(const Rules& widest, std::int64_t max_states);

    std::int64_t origin = 0;  // cents of the start balance: cell 0
    std::int64_t cell = 1;    // cents per cell
    bool ints = false;        // the session's balances are ints
    std::vector<Step> steps;  // steps[s - 1] is step s
    std::int64_t widest_net = 0;

    // The start's spin when it is not a reset state: its first stake is 10
    // base units unrounded.
    bool start_is_reset = false;

    double amount(std::int64_t c) const noexcept;
    Money money(std::int64_t c) const noexcept { return {amount(c), ints}; }
    std::int64_t cell_of(const Money& m) const;
};

// A session on a plan: where its loss limit and goal fall per step.
class GridSession {
public:
    GridSession(const Plan& plan, const Rules& rules);

    std::int64_t states() const noexcept { return states_; }
    std::int64_t widest_mark() const noexcept { return widest_; }
    std::int64_t marks() const noexcept { return marks_; }
    std::int64_t goal_cell() const noexcept { return goal_; }

    // The solve; `mark_value(m, v)` hears each mark's value from the highest
    // down. `check` spins every state with the strategy's own spin as well,
    // and throws GridMismatch where the grid's step differs.
    Solution solve(const std::function<void()>& tick, bool check,
                   const std::function<void(std::int64_t, const Value&)>& mark_value = {});

    // Whether mark `m` of this session is, cell for cell, the start of
    // `other`: the same floors and goal seen from there.
    bool holds_start_of(std::int64_t m, const GridSession& other) const;

private:
    const Plan& plan_;
    const Rules& rules_;
    std::vector<std::int64_t> play_;  // play_[s]: least cell that plays at step s (s = 1 .. steps + 1)
    std::vector<std::int64_t> cum_;   // cum_[s]: stakes of steps 1..s, after a reset
    std::vector<std::int64_t> first_cum_;  // the same from the start
    std::vector<std::int64_t> need_;  // need_[s]: least mark above the start whose sessions reach step s
    std::int64_t goal_ = 0;           // least cell that reaches the goal
    std::int64_t states_ = 0, widest_ = 0, marks_ = 0;
    struct Successor {
        double weight;
        State state;
        std::int64_t cell;
        bool loss, ended;
    };
    std::vector<Successor> start_next_;
    State start_{};

    std::int64_t relative_play(std::size_t s, std::int64_t base) const;
    std::int64_t row_low(std::size_t s, std::int64_t m) const;
    std::int64_t row_high(std::size_t s, std::int64_t m) const;
};

// Solves on the grid, or nullopt where the session is off it.
std::optional<Solution> solve_on_grid(const Rules& rules, std::int64_t max_states, const std::function<void()>& tick,
                                      bool check);

// The states a grid solve would solve, worked out without solving; nullopt
// where the session is off the grid.
std::optional<std::int64_t> states_on_grid(const Rules& rules);

// A map over goals and loss limits at one base unit and start balance, on one wheel.
struct MapEntry {
    Value value;
    std::int64_t states;  // solved for this entry; 0 where another entry's mark held it
};
std::vector<MapEntry> solve_map(const Money& base_unit, const Money& initial_balance, const std::vector<Money>& goals,
                                const std::vector<Money>& max_losses, const Wheel& wheel, std::int64_t max_states,
                                const std::function<void()>& tick, const std::function<void(std::size_t)>& done);

}  // namespace tolvane::exact
