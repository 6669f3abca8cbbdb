// The grid solve of both sessions (live play's and the simulated one, each
// its play of rules/live.hpp) on the grid of cents.hpp, with pairs that
// return alike: then a state is a mark, a step and a balance, a loss moves to
// the next step, a win to a higher balance of the same step or to a reset at
// a new mark. Marks are solved from the highest down, one mark's rows at a
// time: outside the "Conservative" mode its steps from the last down, each
// from its highest balance down, with the mark's own reset (a win landing on
// the mark exactly) as the one unknown. The amounts come from one round of
// the play per step and number group, the loss limit's and the goal's place
// from its loop test, each ended state's outcome from its outcome rule; a
// start that is not a reset (the simulated session's unrounded first stake)
// plays its own round onto mark 0; `check` plays every state's round as well.
#include "live.hpp"

#include "budget.hpp"
#include "cents.hpp"
#include "live_chain.hpp"
#include "live_round.hpp"
#include "live_walk.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#if !defined(TOLVANE_GRID_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#include <emmintrin.h>
#define TOLVANE_GRID_SSE2 1
#else
#define TOLVANE_GRID_SSE2 0
#endif
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::exact {

namespace {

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

    // One number group's round at the step, from the balance it started at:
    // a loss moves on to the next step, a win stays on this one; `moved`
    // the balance's change in cents.
    void add_group(const Group& group, bool loss, std::int64_t moved) {
        if (loss) {
            if (loses) throw GridFault{};
            pay = -moved;
            loses = true;
            lost = group.weight;
            lost_number = group.number;
            return;
        }
        // A win that pays back less than its stake would move down a row.
        if (moved < 0 || wins == 3) throw GridFault{};
        number[wins] = group.number;
        weight[wins] = group.weight;
        net[wins++] = moved;
    }
};

// A value as a + c x, x the figures of the mark's reset state, not known
// until its own equation is solved; E[rounds**2] as a + c x2 + d x1, since
// the rounds after a return add to those before it.
// The chain's value slots first (live_chain.hpp), then E[rounds**2], c and d.
constexpr std::size_t kRoundsSq = kWidth, kC = kWidth + 1, kD = kWidth + 2, kCellWidth = kWidth + 3;
struct LiveCell {
    double v[kCellWidth];

    static LiveCell ended(std::size_t o, double d) {
        LiveCell c{};
        c.v[kChance + o] = 1.0;
        c.v[kBalance + o] = d;
        c.v[kBalanceSq + o] = d * d;
        return c;
    }
    static LiveCell unknown() {
        LiveCell c{};
        c.v[kC] = 1.0;
        return c;
    }
    // Whether the cell is a state that ended with outcome o.
    bool ends_as(std::size_t o) const { return v[kChance + o] == 1.0; }
};

// The simulated session's figures are its chance of "Won", E[d] and
// E[rounds]: its grid keeps those alone, a quarter of the live cell.
struct SimulatedCell {
    double won, d, rounds, c;

    static SimulatedCell ended(std::size_t o, double d) { return {o == kWon ? 1.0 : 0.0, d, 0.0, 0.0}; }
    static SimulatedCell unknown() { return {0.0, 0.0, 0.0, 1.0}; }
    bool ends_as(std::size_t o) const { return won == (o == kWon ? 1.0 : 0.0); }
};

template <class Play>
using CellOf = std::conditional_t<std::is_same_v<Play, SimulatedPlay>, SimulatedCell, LiveCell>;

// The wheel's total odds and its inverse, held by value where cells are
// written: the cells could otherwise alias them.
struct Total {
    double total, inverse;
    explicit Total(const Wheel& wheel) : total(wheel.total()), inverse(wheel.inverse()) {}
};

// The sum over a round's numbers, each weighed by its odds, settled into the
// state's own figures: numbers with odds `self` repeat the state and are
// moved across.
inline void settle_cell(const LiveCell& sum, double self, Total t, LiveCell& out) {
    if (self == 0) {
        for (std::size_t k = 0; k < kRounds; ++k) out.v[k] = sum.v[k] * t.inverse;
        const double rounds = (sum.v[kRounds] + t.total) * t.inverse;
        out.v[kRounds] = rounds;
        out.v[kRoundsSq] = (sum.v[kRoundsSq] + 2.0 * sum.v[kRounds] + t.total) * t.inverse;
        out.v[kC] = sum.v[kC] * t.inverse;
        out.v[kD] = (sum.v[kD] + 2.0 * sum.v[kC]) * t.inverse;
        return;
    }
    const double stay = t.total - self;
    if (!(stay > 0.0)) throw NeverEnds{};
    for (std::size_t k = 0; k < kRounds; ++k) out.v[k] = sum.v[k] / stay;
    const double rounds = (sum.v[kRounds] + t.total) / stay;
    const double c = sum.v[kC] / stay;
    out.v[kRounds] = rounds;
    out.v[kRoundsSq] = (sum.v[kRoundsSq] + 2.0 * sum.v[kRounds] + t.total + 2.0 * self * rounds) / stay;
    out.v[kC] = c;
    out.v[kD] = (sum.v[kD] + 2.0 * sum.v[kC] + 2.0 * self * c) / stay;
}

inline void settle_cell(const SimulatedCell& sum, double self, Total t, SimulatedCell& out) {
    if (self == 0) {
        out = {sum.won * t.inverse, sum.d * t.inverse, (sum.rounds + t.total) * t.inverse, sum.c * t.inverse};
        return;
    }
    const double stay = t.total - self;
    if (!(stay > 0.0)) throw NeverEnds{};
    out = {sum.won / stay, sum.d / stay, (sum.rounds + t.total) / stay, sum.c / stay};
}

TOLVANE_ALWAYS_INLINE void add(LiveCell& sum, const LiveCell& v, double w) noexcept {
    for (std::size_t k = 0; k < kCellWidth; ++k) sum.v[k] += w * v.v[k];
}

TOLVANE_ALWAYS_INLINE void add(SimulatedCell& sum, const SimulatedCell& v, double w) noexcept {
    sum.won += w * v.won;
    sum.d += w * v.d;
    sum.rounds += w * v.rounds;
    sum.c += w * v.c;
}

// An end's figures into a sum, `w` times: an end holds its outcome's
// chance and balances alone, the fold's sums a mark's many ends.
TOLVANE_ALWAYS_INLINE void add_end(LiveCell& sum, const LiveCell& v, double w) noexcept {
    for (std::size_t k = 0; k < kRounds; ++k) sum.v[k] += w * v.v[k];
}

// What the fold reads of the simulated session's end, packed: its chance of
// "Won" and balance, half a cell, read for every end of every mark.
struct WonAt {
    double won, d;
};

TOLVANE_ALWAYS_INLINE void add_end(SimulatedCell& sum, const WonAt& v, double w) noexcept {
    sum.won += w * v.won;
    sum.d += w * v.d;
}

// A cell whose value is a + c x (and E[rounds**2] a + c x2 + d x1), with x
// the mark's reset known.
inline LiveCell resolved(const LiveCell& a, const LiveCell& x) {
    LiveCell out{};
    for (std::size_t k = 0; k <= kRounds; ++k) out.v[k] = a.v[k] + a.v[kC] * x.v[k];
    out.v[kRoundsSq] = a.v[kRoundsSq] + a.v[kC] * x.v[kRoundsSq] + a.v[kD] * x.v[kRounds];
    return out;
}

inline SimulatedCell resolved(const SimulatedCell& a, const SimulatedCell& x) {
    return {a.won + a.c * x.won, a.d + a.c * x.d, a.rounds + a.c * x.rounds, 0.0};
}

// The reset state's figures from its equation t = a + c x: x = a / (1 - c).
inline LiveCell solved_reset(const LiveCell& t) {
    const double stay = 1.0 - t.v[kC];
    if (!(stay > 0.0)) throw NeverEnds{};
    LiveCell x{};
    for (std::size_t k = 0; k <= kRounds; ++k) x.v[k] = t.v[k] / stay;
    x.v[kRoundsSq] = (t.v[kRoundsSq] + t.v[kD] * x.v[kRounds]) / stay;
    return x;
}

inline SimulatedCell solved_reset(const SimulatedCell& t) {
    const double stay = 1.0 - t.c;
    if (!(stay > 0.0)) throw NeverEnds{};
    return {t.won / stay, t.d / stay, t.rounds / stay, 0.0};
}

inline void fill_figures(const LiveCell& x, LiveFigures& f) {
    f.mean_d = 0.0;
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        f.chance[o] = x.v[kChance + o];
        f.balance[o] = x.v[kBalance + o];
        f.balance_sq[o] = x.v[kBalanceSq + o];
        f.mean_d += f.balance[o];
    }
    f.rounds = x.v[kRounds];
    f.rounds_sq = x.v[kRoundsSq];
}

// What the simulated session's grid does not keep is NaN.
inline void fill_figures(const SimulatedCell& x, LiveFigures& f) {
    for (std::size_t o = 0; o < kOutcomes; ++o) f.chance[o] = f.balance[o] = f.balance_sq[o] = NAN;
    f.chance[kWon] = x.won;
    f.mean_d = x.d;
    f.rounds = x.rounds;
    f.rounds_sq = NAN;
}

inline double won_of(const LiveCell& c) { return c.v[kChance + kWon]; }
inline double won_of(const SimulatedCell& c) { return c.won; }
inline double d_of(const LiveCell& c) {
    double d = 0.0;
    for (std::size_t o = 0; o < kOutcomes; ++o) d += c.v[kBalance + o];
    return d;
}
inline double d_of(const SimulatedCell& c) { return c.d; }

template <class Play>
class LiveGrid {
public:
    using Round = RoundOf<Play>;
    using Cell = CellOf<Play>;

    // `span`: how far the steps are laid out (NaN: this session's own span
    // from its loss limit to its goal), so that sessions of a map share them.
    LiveGrid(const LiveRules& r, const std::function<void()>& tick, bool check, double span = NAN)
        : r_(r), tick_(tick), check_(check), round_start_(start_of<Play>(r)) {
        reset_bet_ = round_start_.reset_bet;
        conservative_ = r.conservative;
        const Node start = node_of<Play>(round_start_);
        first_ = start;
        // The start plays as the reset of its mark where its stake is the
        // reset's: a balance's int or float changes nothing below the grid's limit.
        start_is_reset_ = bits(start.bet.v) == bits(reset_bet_.v);
        if (!start_is_reset_ && conservative_) throw GridFault{};
        origin_ = cents_of(start.balance.v);
        // Balances stay ints only with an int base unit: any other stake makes
        // them floats from the first round on, and an int start plays as the
        // float of its value does.
        ints_ = start.balance.is_int && r.base_unit.is_int;
        offset_ = start.balance.v;
        const double floor = r.initial_balance.v - r.max_loss.v;
        const double top = r.initial_balance.v + r.goal.v;
        if (!(std::fabs(floor) < kGridLimit) || !(std::fabs(top) < kGridLimit)) throw GridFault{};
        lay_out_steps(std::isnan(span) ? top - floor : span);
        find_limits(floor, top);
    }

    std::int64_t states() const noexcept { return states_; }
    std::int64_t widest_mark() const noexcept { return widest_mark_; }
    std::int64_t goal_cell() const noexcept { return goal_; }
    std::int64_t widest_net() const noexcept { return widest_; }

    // What the solve holds at once: the widest mark's rows (in the
    // "Conservative" mode each cell a state of the mark's chain), the
    // states a loss ends and the ring of resets.
    double held_bytes() const {
        double ends = 0;
        for (std::size_t s = 2; s <= n_ + 1; ++s) {
            const auto [from, to] = ends_span(s);
            ends += static_cast<double>(std::max<std::int64_t>(0, to - from));
        }
        const double per_state = conservative_ ? MarkChain::bytes_per_state() : sizeof(Cell);
        // Past each row's end, room for the resets its wins reach.
        const double room = static_cast<double>(n_) * static_cast<double>(widest_ + 1);
        return static_cast<double>(widest_mark_) * per_state +
               (ends + room + 2.0 * static_cast<double>(widest_ + 1)) * sizeof(Cell);
    }

    LiveFigures solve() {
        lay_out_ends();
        if constexpr (Play::conservative) {
            if (conservative_) return solve_chained();
        }
        std::vector<std::int64_t> lo(n_ + 2, 0), len(n_ + 2, 0), at(n_ + 2, 0);
        for (std::int64_t m = goal_ - 1; m >= 0; --m) {
            std::size_t total = 0;
            for (std::size_t s = 2; s <= n_; ++s) {
                lo[s] = row_lo(m, s);
                len[s] = row_reached(m, s) ? std::max<std::int64_t>(0, m - lo[s]) : 0;
                at[s] = static_cast<std::int64_t>(total);
                // Past the row's end, room for the resets its wins reach.
                total += static_cast<std::size_t>(len[s] > 0 ? len[s] + steps_[s - 1].widest + 1 : 0);
            }
            grow(total);
            reset(m) = Cell::unknown();
            for (std::size_t s = n_; s >= 2; --s) solve_row(m, s, lo, len, at);
            solve_reset(m, lo, len, at);
        }
        if (start_is_reset_) return figures(reset(0));
        // The start's own round, onto mark 0's rows (as they stand, the last
        // solved) and the resets.
        const Cell x = reset(0);
        Cell sum{};
        for (std::size_t g = 0; g < start_next_.size(); ++g) {
            const StartNext& next = start_next_[g];
            const double count = start_weights_[g];
            if (!next.plays) {
                add(sum, next.ended, count);
            } else if (next.loss) {
                if (len[2] == 0 || next.at < lo[2] || next.at >= lo[2] + len[2]) throw GridFault{};
                add(sum, resolved(cells_[static_cast<std::size_t>(at[2] + (next.at - lo[2]))], x), count);
            } else {
                add(sum, reset(next.at), count);
            }
        }
        Cell start{};
        settle_cell(sum, 0, Total(r_.wheel), start);
        return figures(start);
    }

    // Whether `other` (laid out over the same steps) has this grid's cells:
    // then its goal's cell is a place on this grid.
    bool shares_cells(const LiveGrid& other) const {
        return other.cell_ == cell_ && other.origin_ == origin_ && other.ints_ == ints_ &&
               bits(other.offset_) == bits(offset_) && other.start_is_reset_ == start_is_reset_ &&
               other.goal_ <= goal_;
    }

    // A chance of 0 for every state a loss ends, laid out a tick at a time.
    std::vector<std::vector<double>> no_ends() const {
        std::vector<std::vector<double>> ended(ends_.size());
        for (std::size_t s = 0; s < ends_.size(); ++s) lay_out(ended[s], ends_[s].size(), 0.0, tick_);
        return ended;
    }

    // Every state the session ends at with its chance, by outcome then
    // rising balance: from the lowest mark up, what enters each mark's reset
    // (the start at mark 0, the lower marks' wins) times 1 / (1 - back) for
    // its returns, passed on to the states its rows end at and to the higher
    // marks, whose resets from the goal up end too. The same sums as
    // the map's (the solve's equations, the paths' chances summed in
    // another order), with no stopping rule. Outside the "Conservative" mode.
    std::vector<WalkEnd> solve_ends() {
        if (conservative_) throw GridFault{};
        lay_out_ends();
        std::vector<double> enter(static_cast<std::size_t>(goal_ + widest_ + 1), 0.0);
        std::vector<std::vector<double>> ended = no_ends();
        std::vector<std::int64_t> lo(n_ + 2, 0), len(n_ + 2, 0), at(n_ + 2, 0);
        std::vector<WalkEnd> out;
        Flow from_reset, from_start;
        const auto climb = [&](std::int64_t m, const Flow& f, double weight) {
            for (std::size_t k = 1; k < f.up.size(); ++k) enter[static_cast<std::size_t>(m) + k] += weight * f.up[k];
        };
        for (std::int64_t m = 0; m < goal_; ++m) {
            const bool own_start = m == 0 && !start_is_reset_;
            double entry = m == 0 ? 1.0 : enter[static_cast<std::size_t>(m)];
            if (entry == 0.0 && !own_start) continue;  // a mark no session reaches
            const std::size_t total = flow_rows(m, lo, len, at);
            if (own_start) {
                flow_mark(m, true, lo, len, at, total, from_start);
                entry = from_start.back;
                fold(from_start, ended, 1.0);
                climb(m, from_start, 1.0);
                for (std::size_t g = 0; g < start_next_.size(); ++g) {
                    const StartNext& next = start_next_[g];
                    if (!next.plays) out.push_back({next.outcome, next.balance, start_weights_[g] * r_.wheel.inverse()});
                }
            }
            flow_mark(m, false, lo, len, at, total, from_reset);
            const double stay = 1.0 - from_reset.back;
            if (!(stay > 0.0)) throw NeverEnds{};
            const double visits = entry / stay;  // of the mark's reset
            fold(from_reset, ended, visits);
            climb(m, from_reset, visits);
            tick_();
        }
        return ends_found(ended, enter.data() + goal_, std::move(out));
    }

    // The session's mass walked forward a round at a time, as walk_live's
    // walk, over the grid's own layout: mark by mark its reset then its rows
    // (in the "Conservative" mode its chain's), the marks holding no mass
    // passed over.
    Walk walk(std::int64_t max_visits, bool band) {
        const bool chained = Play::conservative && conservative_;
        if (conservative_ && !chained) throw GridFault{};
        if (states_ > max_visits) throw WalkTooLong{max_visits, 0, 1.0};
        lay_out_ends();
        std::vector<std::int64_t> lo(n_ + 2, 0), len(n_ + 2, 0), at(n_ + 2, 0);
        std::vector<std::size_t> base(static_cast<std::size_t>(goal_) + 1, 0);  // mark m's reset, its rows after
        for (std::int64_t m = 0; m < goal_; ++m) {
            base[static_cast<std::size_t>(m) + 1] =
                base[static_cast<std::size_t>(m)] + (chained ? chain_rows(m, lo, at) : 1 + flow_rows(m, lo, len, at));
        }
        const std::size_t first = base.back();  // the start where it is not a reset
        const std::size_t slots = first + 1;
        std::int64_t low = 0;  // the lowest cell a state holds
        for (std::size_t s = first_row(); s <= n_; ++s) low = std::min(low, play_[s]);
        const auto cells = static_cast<std::size_t>(goal_ - low);
        // In the "Conservative" mode the slots of each mark's reset (row 0) and
        // rows that may hold mass, from..to: much of a chain's row, kept for
        // the drops a win could make, is never reached.
        using Span = std::pair<std::size_t, std::size_t>;
        const std::size_t rows_per_mark = n_ + 1;
        const std::size_t spans = chained ? static_cast<std::size_t>(goal_ + 1) * rows_per_mark : 0;
        within_budget((2.0 * static_cast<double>(slots) + static_cast<double>(goal_ + widest_ + 1) +
                       (band ? static_cast<double>(cells) : 0.0)) * sizeof(double) +
                      2.0 * static_cast<double>(spans) * sizeof(Span) + held_bytes());
        std::vector<double> now(slots, 0.0), next(slots, 0.0), past(static_cast<std::size_t>(widest_ + 1), 0.0);
        std::vector<char> held(static_cast<std::size_t>(goal_) + 1, 0), held_next(held.size(), 0);
        const Span none{SIZE_MAX, 0};
        std::vector<Span> span(spans, none), span_next(spans, none);
        const auto widen = [&](std::int64_t m, std::size_t row, std::size_t v) {
            // Stored only where it grows: most edges land within the span.
            Span& sp = span_next[static_cast<std::size_t>(m) * rows_per_mark + row];
            if (v < sp.first) sp.first = v;
            if (v >= sp.second) sp.second = v + 1;
        };
        std::vector<std::vector<double>> ended = no_ends();
        std::vector<double> start_ended(start_next_.size(), 0.0), by_cell(band ? cells : 0, 0.0);
        const double total = r_.wheel.total();
        // By step, each number group's chance, as walk_live's walk takes it.
        std::vector<Odds> chances;
        for (const Step& st : steps_) chances.push_back({st.lost / total, {st.weight[0] / total, st.weight[1] / total,
                                                                            st.weight[2] / total}});
        std::size_t at_start = first;  // where the start's mass is
        if (start_is_reset_) {
            at_start = base[0];
            held[0] = 1;
            if (chained) span[0] = {base[0], base[0] + 1};  // mark 0's reset
        }
        now[at_start] = 1.0;
        held[static_cast<std::size_t>(goal_)] = start_is_reset_ ? 0 : 1;  // the start's own slot
        if (band) by_cell[static_cast<std::size_t>(-low)] = 1.0;  // the start's cell: 0
        Walk out;
        // Each round's mass still playing is summed as it moves: once it is
        // below kWalkSettled, what it moved is dropped (the flow's ends are exact).
        double playing = 1.0;
        for (;;) {
            std::int64_t width = 0;
            for (std::int64_t m = 0; m <= goal_; ++m) {
                if (!held[static_cast<std::size_t>(m)]) continue;
                if (chained && m < goal_) {
                    for (std::size_t s = 0; s < rows_per_mark; ++s) {
                        const Span& sp = span[static_cast<std::size_t>(m) * rows_per_mark + s];
                        if (sp.second > sp.first) width += static_cast<std::int64_t>(sp.second - sp.first);
                    }
                    continue;
                }
                width += static_cast<std::int64_t>(m < goal_ ? base[static_cast<std::size_t>(m) + 1] -
                                                                   base[static_cast<std::size_t>(m)]
                                                             : 1);
            }
            // Past the bound: the last round summed, and its mass.
            const auto rounds = std::max<std::int64_t>(0, static_cast<std::int64_t>(out.playing.size()) - 1);
            out.visits += width;
            if (out.visits > max_visits) throw WalkTooLong{max_visits, rounds, playing};
            Job::count_expected(width);
            // by_cell holds this round's mass, put there as it was moved: read, it is left clear for the next.
            if (band) out.band.push_back(band_of(by_cell, low));
            playing = 0.0;
            const auto put = [&](std::size_t v, double q, std::int64_t m, std::int64_t cell) {
                next[v] += q;
                held_next[static_cast<std::size_t>(m)] = 1;
                if (band) by_cell[static_cast<std::size_t>(cell - low)] += q;
            };
            const auto onto_reset = [&](std::int64_t k, double q) {
                if (k < goal_) put(base[static_cast<std::size_t>(k)], q, k, k);
                else past[static_cast<std::size_t>(k - goal_)] += q;
            };
            // A "Conservative" mark: each state's mass along its chain's edges.
            const auto chain_mark = [&](std::int64_t m) {
                const std::size_t mark_at = base[static_cast<std::size_t>(m)];
                Span* walked = span.data() + static_cast<std::size_t>(m) * rows_per_mark;
                chain_rows(m, lo, at);
                bool moved = false;
                // A state's mass along its edges, for a state that holds some.
                const auto from = [&](std::size_t s, std::int64_t i, std::size_t v) {
                    const double p = std::exchange(now[v], 0.0);
                    moved = true;
                    playing += p;
                    chain_edges(
                        m, s, i, lo, at, chances[s - 1],
                        [&](std::size_t row, std::int32_t to, std::int64_t k, double c) {
                            const std::size_t u = mark_at + static_cast<std::size_t>(to);
                            put(u, p * c, m, k);
                            widen(m, row, u);
                        },
                        [&](std::size_t row, std::size_t e, double c) { ended[row][e] += p * c; },
                        [&](std::int64_t k, double c) {
                            onto_reset(k, p * c);
                            if (k < goal_) widen(k, 0, base[static_cast<std::size_t>(k)]);
                        });
                };
                if (std::exchange(walked[0], none).second > 0 && now[mark_at] != 0.0) from(1, m, mark_at);
                for (std::size_t s = 1; s <= n_; ++s) {
                    const std::size_t row = mark_at + static_cast<std::size_t>(at[s]);
                    const auto [a, b] = std::exchange(walked[s], none);
                    const Step& st = steps_[s - 1];
                    const Odds& c = chances[s - 1];
                    // Most of a row's states have chain_edges' edges in their plainest
                    // form, moved here without its tests: the loss onto the next row
                    // (from `split` up) or onto an end (below `ends_below`), each win
                    // up the row itself.
                    const bool onto_row = s < n_;
                    const std::int64_t split = onto_row ? std::max(play_[s + 1], lo[s + 1]) + st.pay : m;
                    const std::int64_t ends_below = onto_row ? play_[s + 1] + st.pay : m;
                    const std::int64_t ends_from = ends_lo_[s + 1] + st.pay;
                    const std::int64_t ends_to = ends_from + static_cast<std::int64_t>(ended[s + 1].size());
                    double* below = onto_row ? next.data() + mark_at + at[s + 1] - lo[s + 1] - st.pay : nullptr;
                    double* ends = ended[s + 1].data() - ends_from;  // ends[i]: where a loss from i ends
                    double* up = next.data() + row - lo[s];
                    std::int64_t first = m, last = -1;            // the plain states moved
                    std::int64_t first_on = m, last_on = -1;      // those whose loss stays on the rows
                    for (std::size_t v = a; v < b; ++v) {
                        const double p = now[v];
                        if (p == 0.0) continue;
                        const std::int64_t i = lo[s] + static_cast<std::int64_t>(v - row);
                        const bool on = i >= split;
                        bool plain = on || (i < ends_below && i >= ends_from && i < ends_to);
                        for (int w = 0; w < st.wins && plain; ++w) {
                            const std::int64_t k = i + st.net[w];
                            plain = k < m && win_step(m, s, k) == s;
                        }
                        if (!plain) {
                            from(s, i, v);
                            continue;
                        }
                        now[v] = 0.0;
                        playing += p;
                        first = std::min(first, i);
                        last = i;
                        if (on) {
                            first_on = std::min(first_on, i);
                            last_on = i;
                            below[i] += p * c.lost;
                            if (band) by_cell[static_cast<std::size_t>(i - st.pay - low)] += p * c.lost;
                        } else {
                            ends[i] += p * c.lost;
                        }
                        for (int w = 0; w < st.wins; ++w) {
                            const std::int64_t k = i + st.net[w];
                            up[k] += p * c.won[w];
                            if (band) by_cell[static_cast<std::size_t>(k - low)] += p * c.won[w];
                        }
                    }
                    const auto slot = [&](std::size_t r, std::int64_t k) {
                        return mark_at + static_cast<std::size_t>(at[r] + (k - lo[r]));
                    };
                    if (last_on >= first_on) {
                        widen(m, s + 1, slot(s + 1, first_on - st.pay));
                        widen(m, s + 1, slot(s + 1, last_on - st.pay));
                    }
                    if (last >= first) {
                        moved = true;
                        for (int w = 0; w < st.wins; ++w) {
                            widen(m, s, slot(s, first + st.net[w]));
                            widen(m, s, slot(s, last + st.net[w]));
                        }
                    }
                    ticks(static_cast<std::int64_t>(b > a ? b - a : 0));
                }
                if (moved) held_next[static_cast<std::size_t>(m)] = 1;
            };
            for (std::int64_t m = 0; m < goal_; ++m) {
                if (!held[static_cast<std::size_t>(m)]) continue;
                held[static_cast<std::size_t>(m)] = 0;
                if (chained) {
                    chain_mark(m);
                    tick_();
                    continue;
                }
                const std::size_t rows = base[static_cast<std::size_t>(m)] + 1;
                flow_rows(m, lo, len, at);
                const auto row = [&](std::size_t s, std::int64_t j) {
                    if (len[s] == 0 || j < lo[s] || j >= lo[s] + len[s]) throw GridFault{};
                    return rows + static_cast<std::size_t>(at[s] + (j - lo[s]));
                };
                const auto lost = [&](std::size_t s, std::int64_t j, double q) {
                    if (s <= n_ && len[s] > 0 && j >= play_[s]) {
                        put(row(s, j), q, m, j);
                        return;
                    }
                    const std::int64_t e = j - ends_lo_[s];
                    if (e < 0 || e >= static_cast<std::int64_t>(ended[s].size())) throw GridFault{};
                    ended[s][static_cast<std::size_t>(e)] += q;
                };
                // The reset: a loss onto step 2's row or an end, a win onto a reset.
                const std::size_t reset_at = base[static_cast<std::size_t>(m)];
                bool moved = false;
                if (const double p = std::exchange(now[reset_at], 0.0); p != 0.0) {
                    moved = true;
                    playing += p;
                    lost(2, m - steps_[0].pay, p * chances[0].lost);
                    for (int w = 0; w < steps_[0].wins; ++w) onto_reset(m + steps_[0].net[w], p * chances[0].won[w]);
                }
                for (std::size_t s = 2; s <= n_; ++s) {
                    if (len[s] == 0) continue;
                    const Step& st = steps_[s - 1];
                    const Odds& c = chances[s - 1];
                    const std::int64_t row_lo = lo[s];
                    // Balance i of the row at here[i], of the next row at below[i - pay].
                    double* here = now.data() + rows + at[s] - row_lo;
                    double* into = next.data() + rows + at[s] - row_lo;
                    const bool onto_row = s < n_ && len[s + 1] > 0;
                    const std::int64_t split = std::clamp(onto_row ? play_[s + 1] + st.pay : m, row_lo, m);
                    if (onto_row && split < m &&
                        (split - st.pay < lo[s + 1] || m - 1 - st.pay >= lo[s + 1] + len[s + 1])) {
                        throw GridFault{};
                    }
                    double* below = onto_row ? next.data() + rows + at[s + 1] - lo[s + 1] - st.pay : nullptr;
                    for (std::int64_t i = row_lo; i < m; ++i) {
                        const double p = here[i];
                        if (p == 0.0) continue;
                        here[i] = 0.0;
                        moved = true;
                        playing += p;
                        if (i >= split) {
                            below[i] += p * c.lost;
                            if (band) by_cell[static_cast<std::size_t>(i - st.pay - low)] += p * c.lost;
                        } else {
                            lost(s + 1, i - st.pay, p * c.lost);
                        }
                        for (int w = 0; w < st.wins; ++w) {
                            const std::int64_t k = i + st.net[w];
                            const double q = p * c.won[w];
                            if (k >= m) {
                                onto_reset(k, q);
                                continue;
                            }
                            into[k] += q;
                            if (band) by_cell[static_cast<std::size_t>(k - low)] += q;
                        }
                    }
                    ticks(len[s]);
                }
                if (moved) held_next[static_cast<std::size_t>(m)] = 1;
                tick_();
            }
            if (held[static_cast<std::size_t>(goal_)]) {
                // The start's own round, once: onto mark 0's rows, its resets, or an end.
                held[static_cast<std::size_t>(goal_)] = 0;
                const double p = std::exchange(now[first], 0.0);
                playing += p;
                flow_rows(0, lo, len, at);
                for (std::size_t g = 0; g < start_next_.size(); ++g) {
                    const StartNext& step = start_next_[g];
                    const double q = p * start_weights_[g] / total;
                    if (!step.plays) start_ended[g] += q;
                    else if (!step.loss) onto_reset(step.at, q);
                    else if (len[2] == 0 || step.at < lo[2] || step.at >= lo[2] + len[2]) throw GridFault{};
                    else put(base[0] + 1 + static_cast<std::size_t>(at[2] + (step.at - lo[2])), q, 0, step.at);
                }
            }
            std::swap(now, next);
            std::swap(held, held_next);
            std::swap(span, span_next);
            out.playing.push_back(playing);
            if (!(playing >= kWalkSettled)) break;
        }
        if (band) out.band.pop_back();  // taken before the last round was found settled
        out.unsettled = out.playing.back();
        std::vector<WalkEnd> starts;
        for (std::size_t g = 0; g < start_next_.size(); ++g) {
            if (start_ended[g] != 0.0) starts.push_back({start_next_[g].outcome, start_next_[g].balance, start_ended[g]});
        }
        out.ends = ends_found(ended, past.data(), std::move(starts));
        return out;
    }

private:
    // The ends a pass found: `ended` by the states a loss ends, past[k] at
    // the reset k cells past the goal's, `out` any others.
    std::vector<WalkEnd> ends_found(const std::vector<std::vector<double>>& ended, const double* past,
                                    std::vector<WalkEnd> out) const {
        for (std::size_t s = 0; s < ended.size(); ++s) {
            for (std::size_t e = 0; e < ended[s].size(); ++e) {
                if (ended[s][e] == 0.0) continue;
                const std::int64_t cents = (ends_lo_[s] + static_cast<std::int64_t>(e)) * cell_ + origin_;
                out.push_back({outcome_at(cents, s, bet_at(s)), money_at(cents), ended[s][e]});
            }
        }
        for (std::int64_t k = 0; k <= widest_; ++k) {
            const std::int64_t cents = (goal_ + k) * cell_ + origin_;
            if (past[k] != 0.0) out.push_back({outcome_at(cents, 1, reset_bet_), money_at(cents), past[k]});
        }
        return merged(std::move(out));
    }

    // The 10th percentile, median and 90th of the mass by cell (cleared as
    // it is read), each the least balance whose cumulative share reaches it.
    WalkBand band_of(std::vector<double>& by_cell, std::int64_t low) const {
        double playing = 0.0;
        for (const double p : by_cell) playing += p;
        WalkBand out{};
        double* into[3] = {&out.low, &out.median, &out.high};
        const double share[3] = {0.1, 0.5, 0.9};
        int k = 0;
        double sum = 0.0, last = 0.0;
        for (std::size_t c = 0; c < by_cell.size(); ++c) {
            const double p = std::exchange(by_cell[c], 0.0);
            if (p == 0.0) continue;
            sum += p;
            last = amount(low + static_cast<std::int64_t>(c));
            while (k < 3 && sum >= share[k] * playing) *into[k++] = last;
        }
        while (k < 3) *into[k++] = last;
        return out;
    }

    // Mark m's rows laid out one after another without room: where each
    // begins, its lowest balance and its length; their total.
    std::size_t flow_rows(std::int64_t m, std::vector<std::int64_t>& lo, std::vector<std::int64_t>& len,
                          std::vector<std::int64_t>& at) const {
        std::size_t total = 0;
        for (std::size_t s = 2; s <= n_; ++s) {
            lo[s] = row_lo(m, s);
            len[s] = row_reached(m, s) ? std::max<std::int64_t>(0, m - lo[s]) : 0;
            at[s] = static_cast<std::int64_t>(total);
            total += static_cast<std::size_t>(len[s]);
        }
        return total;
    }

    Money money_at(std::int64_t cents) const { return {static_cast<double>(cents) / 100.0, ints_}; }

    // The outcome of the state at `cents` on step s with `bet`, as ended() finds it.
    int outcome_at(std::int64_t cents, std::size_t s, const Money& bet) const {
        return static_cast<int>(live::outcome<FastMoney>(round_of(cents, cents, bet, static_cast<std::int64_t>(s), false)));
    }

    // Ends by outcome then rising balance, those at one balance and outcome summed.
    static std::vector<WalkEnd> merged(std::vector<WalkEnd> ends) {
        std::sort(ends.begin(), ends.end(), [](const WalkEnd& a, const WalkEnd& b) {
            if (a.outcome != b.outcome) return a.outcome < b.outcome;
            if (a.balance.v != b.balance.v) return a.balance.v < b.balance.v;
            return a.balance.is_int < b.balance.is_int;
        });
        std::vector<WalkEnd> out;
        for (const WalkEnd& e : ends) {
            if (!out.empty() && out.back().outcome == e.outcome && same(out.back().balance, e.balance)) {
                out.back().probability += e.probability;
            } else {
                out.push_back(e);
            }
        }
        return out;
    }

    double amount(std::int64_t c) const noexcept { return static_cast<double>(origin_ + c * cell_) / 100.0; }
    std::int64_t cell_of(const Money& m) const {
        const std::int64_t d = cents_of(m.v) - origin_;
        if (d % cell_ != 0 || m.is_int != ints_) throw GridFault{};
        return d / cell_;
    }
    std::int64_t cents_cell(std::int64_t cents) const { return ceil_div(cents - origin_, cell_); }

    Round round_of(std::int64_t balance, std::int64_t mark, const Money& bet, std::int64_t step, bool covered) const {
        const Money b{static_cast<double>(balance) / 100.0, ints_};
        const Money mk{static_cast<double>(mark) / 100.0, ints_};
        return round_at<Play>(round_start_, {b, mk, bet, step, 0, r_.first_before, r_.second_before}, covered);
    }

    // Each step's round played once per number group at the start balance,
    // under a mark no balance reaches, its amounts in cents until the cell is known.
    void lay_out_steps(double span) {
        const Calls calls{};
        const std::int64_t above = static_cast<std::int64_t>(kGridLimit) * 100 - 1;
        Money bet = reset_bet_;
        for (std::int64_t s = 1;; ++s) {
            if (steps_.size() >= kMaxSteps) throw TooManySteps{kMaxSteps};
            tick_();
            Round t = round_of(origin_, above, bet, s, true);
            live::pay<FastMoney>(t, calls);
            Step st{};
            st.bet = t.bet_amount;
            const std::int64_t paid = origin_ - cents_of(t.balance.v);
            if (paid <= 0 || t.balance.is_int != ints_) throw GridFault{};
            const Groups groups = groups_at(r_.wheel, s, r_.first_before, r_.second_before);
            for (int g = 0; g < groups.size; ++g) {
                Round u = t;
                live::settle<FastMoney>(u, calls, std::int64_t{groups.items[g].number});
                if (u.balance.is_int != ints_ || bits(u.initial_balance_1.v) != bits(t.initial_balance_1.v) ||
                    (u.step != s && u.step != s + 1)) {
                    throw GridFault{};
                }
                st.add_group(groups.items[g], u.step == s + 1, cents_of(u.balance.v) - origin_);
                if (u.step == s + 1) bet = u.bet_amount;
            }
            if (!st.loses || st.pay != paid) throw GridFault{};
            steps_.push_back(st);
            // Past a stake larger than the span no balance below the goal plays.
            if (st.bet.v > span) break;
        }
        // The bet a loss from the last step leads to, for its loop test and outcome.
        last_bet_ = bet;
        std::int64_t g = 0;
        for (const Step& st : steps_) {
            g = std::gcd(g, st.pay);
            for (int w = 0; w < st.wins; ++w) g = std::gcd(g, st.net[w]);
        }
        const std::vector<Round> firsts = start_rounds();
        for (const Round& u : firsts) g = std::gcd(g, cents_of(u.balance.v) - origin_);
        if (ints_) g = std::lcm(g, std::int64_t{100});
        cell_ = g == 0 ? 1 : g;
        lay_out_start(firsts);
        for (Step& st : steps_) {
            st.pay /= cell_;
            double self = 0;
            for (int w = 0; w < st.wins; ++w) {
                st.net[w] /= cell_;
                st.widest = std::max(st.widest, st.net[w]);
                widest_ = std::max(widest_, st.net[w]);
                if (st.net[w] == 0) self += st.weight[w];
            }
            self_.push_back(self);
        }
    }

    // The start's own round, where it is not a reset: the state after each
    // number group, the groups' counts kept beside.
    std::vector<Round> start_rounds() {
        std::vector<Round> out;
        start_weights_.clear();
        if (start_is_reset_) return out;
        const Calls calls{};
        Round t = round_at<Play>(round_start_, first_, true);
        live::pay<FastMoney>(t, calls);
        first_pay_ = origin_ - cents_of(t.balance.v);
        if (first_pay_ <= 0) throw GridFault{};
        const Groups groups = groups_at(r_.wheel, 1, r_.first_before, r_.second_before);
        for (int g = 0; g < groups.size; ++g) {
            Round u = t;
            live::settle<FastMoney>(u, calls, std::int64_t{groups.items[g].number});
            out.push_back(u);
            start_weights_.push_back(groups.items[g].weight);
        }
        return out;
    }

    // Where each of the start's groups lands: a loss on mark 0's row of step 2
    // (or an end), a win on the reset of the mark it makes.
    void lay_out_start(const std::vector<Round>& firsts) {
        first_pay_ /= cell_;
        for (const Round& u : firsts) {
            const std::int64_t at = cell_of(u.balance);
            const bool plays = live::playing<FastMoney>(u, calls_);
            StartNext next{at, u.step == 2, plays, {}, 0, u.balance};
            if (!plays) {
                next.ended = ended_round(u);
                next.outcome = static_cast<int>(live::outcome<FastMoney>(u));
            }
            if (next.loss) {
                if (bits(u.initial_balance_1.v) != bits(first_.mark.v) || at != -first_pay_ ||
                    (plays && (steps_.size() < 2 || !same(u.bet_amount, steps_[1].bet)))) {
                    throw GridFault{};
                }
            } else if (u.step != 1 || at < 0 || cents_of(u.initial_balance_1.v) != cents_of(u.balance.v) ||
                       !same(u.bet_amount, reset_bet_)) {
                throw GridFault{};
            }
            if (!next.loss) widest_ = std::max(widest_, at);
            start_next_.push_back(next);
        }
    }

    const Money& bet_at(std::size_t s) const { return s <= steps_.size() ? steps_[s - 1].bet : last_bet_; }

    // The goal, each step's loss limit (the least balance that plays, the
    // goal where none does) and the table's limit, found with the loop test
    // itself; then the states to solve.
    void find_limits(double floor, double top) {
        const Calls calls{};
        const std::size_t steps = steps_.size();
        const auto plays = [&](std::int64_t k, std::size_t s, const Money& bet) {
            return live::playing<FastMoney>(round_of(k, k, bet, static_cast<std::int64_t>(s), false), calls);
        };
        if (!plays(origin_, 1, first_.bet) || !plays(origin_, 1, reset_bet_)) throw GridFault{};
        // The goal: the least balance above the start where the loop test
        // fails (it plays everywhere between the start and there).
        const std::int64_t goal_cents =
            least_cents(top, [&](std::int64_t k) { return k > origin_ && !plays(k, 1, reset_bet_); });
        goal_ = cents_cell(goal_cents);
        if (goal_ <= 0) throw GridFault{};
        play_.assign(steps + 2, goal_);
        n_ = 1;
        for (std::size_t s = 1; s <= steps; ++s) {
            if (!plays(goal_cents - 1, s, bet_at(s))) break;  // the table's limit or a stake past the loss limit
            const std::int64_t k = least_cents(floor + bet_at(s).v, [&](std::int64_t c) {
                return c >= goal_cents || plays(c, s, bet_at(s));
            });
            play_[s] = std::min(goal_, cents_cell(k));
            n_ = s;
        }
        if (play_[1] > 0) throw GridFault{};  // the start plays
        // Marks hold 0 to the goal less one; a reset at each plays, as the start does.
        if (least_cents(floor + reset_bet_.v,
                        [&](std::int64_t c) { return c >= goal_cents || plays(c, 1, reset_bet_); }) > origin_) {
            throw GridFault{};
        }
        cum_.assign(n_ + 1, 0);
        for (std::size_t s = 1; s <= n_; ++s) cum_[s] = cum_[s - 1] + steps_[s - 1].pay;
        all_cum_.assign(steps + 1, 0);
        for (std::size_t s = 1; s <= steps; ++s) all_cum_[s] = all_cum_[s - 1] + steps_[s - 1].pay;
        reach_.assign(n_ + 1, 0);
        for (std::size_t s = 2; s <= n_; ++s) reach_[s] = cum_[s - 1];
        // A mark above the start reaches step s only when the highest balance
        // of step s - 1 (the reset itself for step 2) still plays after a
        // loss; outside the "Conservative" mode the rows below that are empty.
        need_.assign(n_ + 1, 0);
        if (conservative_) find_drops();
        else find_needs();
        // Mark 0's rows also hold what the start's own first stake leaves.
        start_reach_ = reach_;
        if (!start_is_reset_) {
            for (std::size_t s = 2; s <= n_; ++s) {
                start_reach_[s] = std::max(reach_[s], cum_[s - 1] - steps_[0].pay + first_pay_);
            }
        }

        // The marks' resets and the start where it is not one, then the rows.
        double total = static_cast<double>(goal_) + (start_is_reset_ ? 0 : 1);
        double widest = 0, at_start = 0;  // the highest mark's rows and mark 0's: the widest
        for (std::size_t s = first_row(); s <= n_; ++s) {
            total += sum_clamped(std::max<std::int64_t>(1, need_[s]), goal_ - 1, play_[s], reach_[s]);
            total += sum_clamped(0, 0, play_[s], start_reach_[s]);
            if (goal_ - 1 >= need_[s]) widest += sum_clamped(goal_ - 1, goal_ - 1, play_[s], reach_[s]);
            at_start += sum_clamped(0, 0, play_[s], start_reach_[s]);
        }
        widest = std::max(widest, at_start);
        states_ = total < 9.0e18 ? static_cast<std::int64_t>(total) : INT64_MAX;
        widest_mark_ = widest < 9.0e18 ? static_cast<std::int64_t>(widest) : INT64_MAX;
    }

    void find_needs() {
        for (std::size_t s = 2; s <= n_; ++s) {
            const std::int64_t below_mark = s > 2 && cum_[s - 2] > 0 ? 1 : 0;
            need_[s] = std::max(need_[s - 1], play_[s] + steps_[s - 2].pay + below_mark);
        }
    }

    // The lowest balance of mark m's row at step s, and whether the mark reaches the step.
    std::int64_t row_lo(std::int64_t m, std::size_t s) const {
        return std::max(play_[s], m - (m == 0 ? start_reach_[s] : reach_[s]));
    }
    bool row_reached(std::int64_t m, std::size_t s) const { return m == 0 || m >= need_[s]; }

    // In the "Conservative" mode a win that leaves the mark less than its
    // step's least net gain drops to the step that wins the gap back: where
    // the gap falls below each step's gain, from the rules' own gain, and
    // the step for each gap, from their conservative step. A row then also
    // holds the balances such a drop lands on, step 1 below the mark among them.
    void find_drops() {
        const Calls calls{};
        gain_.assign(n_ + 1, 0);
        std::int64_t widest_gap = 0;
        for (std::size_t s = 1; s <= n_; ++s) {
            const Round t = round_of(origin_, origin_, steps_[s - 1].bet, static_cast<std::int64_t>(s), false);
            gain_[s] = cents_of(live::gain<FastMoney>(t, FastMoney::units(calls.min_profit_net_on_step(
                                                            static_cast<std::int64_t>(s)))).v);
            widest_gap = std::max(widest_gap, ceil_div(gain_[s], cell_));
        }
        drop_to_.assign(static_cast<std::size_t>(widest_gap + 1), 0);
        for (std::int64_t d = 1; d <= widest_gap; ++d) {
            const Money gap{static_cast<double>(d * cell_) / 100.0, ints_};
            drop_to_[static_cast<std::size_t>(d)] = calls.conservative_step(r_.base_unit, gap);
            tick_();
        }
        reach_[1] = widest_gap;
        for (std::size_t s = 2; s <= n_; ++s) reach_[s] = std::max(reach_[s - 1] + steps_[s - 2].pay, widest_gap);
    }

    std::size_t first_row() const noexcept { return conservative_ ? 1 : 2; }

    // The step a win from step s lands on at balance k below mark m.
    std::size_t win_step(std::int64_t m, std::size_t s, std::int64_t k) const {
        if (!conservative_ || (m - k) * cell_ >= gain_[s]) return s;
        const std::int64_t to = drop_to_[static_cast<std::size_t>(m - k)];
        if (to < 1 || to > static_cast<std::int64_t>(s)) throw GridFault{};
        return static_cast<std::size_t>(to);
    }

    // What one unit entering a mark's reset (or, with `start`, the start
    // where it is not a reset) brings about before the mark changes: the
    // chance of each state a loss ends (ended[s], touched from[s] to to[s])
    // and of the start's own ends, the rounds played, the chance of coming
    // back to the reset, and up[k] that of a new mark k cells higher.
    struct Flow {
        Cell ends{};
        double rounds = 0.0, back = 0.0;
        std::vector<double> up;
        std::vector<double> mass;  // by state of the rows, as the solve lays them out without room; clear between marks
        std::vector<std::vector<double>> ended;
        std::vector<std::size_t> from, to;
    };

public:
    // What one unit entering a mark's reset (or the start where it is not a
    // reset) brings about before the mark changes, as Flow has it, its ends
    // summed by their chances: all the fold needs of the mark.
    struct MarkSum {
        double back = 0.0, rounds = 0.0;
        std::vector<double> up;
        Cell ends{};
    };
    // Mark m's: from its reset, and at mark 0 from the start where it is not a reset.
    struct MarkSums {
        MarkSum reset, start;
    };
    // A worker's forward pass, laid out for one grid at a time.
    struct Pass {
        Flow flow;
        std::vector<std::int64_t> lo, len, at;
    };
    // The goals' sums so far, the marks below `next` folded in.
    struct Goals {
        std::vector<std::int64_t> cells;
        std::vector<Cell> acc;
        std::vector<double> rounds;
        std::vector<double> enter;  // by mark: what its lower marks bring to its reset
        std::vector<Cell> past;     // what the wins past each gap bring
        double played = 0.0;        // rounds at the marks so far
        Cell ends{};                // what the marks so far end at, the start's own round's ends among them
        Cell top{};                 // what the marks so far bring at marks of goal_ and up: "Won" for every goal
    };

    // What one worker holds for the marks' passes, and the fold for a mark ahead.
    double pass_bytes() const {
        double ends = 0;
        for (std::size_t s = 2; s <= n_ + 1; ++s) {
            const auto [from, to] = ends_span(s);
            ends += static_cast<double>(std::max<std::int64_t>(0, to - from));
        }
        const double packed = std::is_same_v<Cell, SimulatedCell> ? ends * sizeof(WonAt) : 0.0;
        return (static_cast<double>(widest_mark_) + ends + static_cast<double>(widest_ + 1)) * sizeof(double) +
               packed;
    }
    double mark_bytes() const { return 2.0 * (static_cast<double>(widest_ + 1) * sizeof(double) + sizeof(MarkSum)); }

    // The figures of the sessions with each goal in `goals` (goal cells at or
    // below this one's): the play never reads the goal, so below its goal's
    // cell such a session is this one, stopped (as "Won") the first time its
    // mark reaches the cell. From the lowest mark up, each mark's rows pass on
    // what enters its reset (from the lower marks' wins, the start at mark 0)
    // round by round, a forward pass over the same states the values are
    // solved on: what ends there, the rounds played there, and how much goes
    // on to each higher mark. Every sum is exact in the sense the solve is:
    // the same linear equations, the chance of each path summed in another
    // order. Outside the "Conservative" mode alone; E[rounds**2] is left NaN.
    // The marks' passes (pass_mark) need nothing from one another: the map
    // runs them on several workers and folds them (fold_mark) from mark 0 up;
    // goal_figures then gives each goal's figures.
    // The fold's start; the ends laid out for the marks' passes.
    Goals goals_of(const std::vector<std::int64_t>& goals) {
        if (conservative_) throw GridFault{};
        lay_out_ends();
        if constexpr (std::is_same_v<Cell, SimulatedCell>) {
            won_at_.resize(ends_.size());
            for (std::size_t s = 0; s < ends_.size(); ++s) {
                won_at_[s].clear();
                for (const Cell& c : ends_[s]) won_at_[s].push_back({c.won, c.d});
                tick_();
            }
        }
        Goals g;
        g.cells = goals;
        g.acc.assign(goals.size(), Cell{});
        g.rounds.assign(goals.size(), 0.0);
        g.enter.assign(static_cast<std::size_t>(goal_ + 1), 0.0);
        g.past.resize(static_cast<std::size_t>(widest_ + 2));
        return g;
    }

    // Mark m's passes on a worker's buffers, which it leaves clear.
    void pass_mark(std::int64_t m, Pass& p, MarkSums& out) {
        p.lo.resize(n_ + 2);
        p.len.resize(n_ + 2);
        p.at.resize(n_ + 2);
        const std::size_t total = flow_rows(m, p.lo, p.len, p.at);
        // Laid out for the widest mark at once: growing with each mark, the
        // buffers would be allocated afresh at each, workers faulting pages in together.
        const std::size_t widest = std::max(total, static_cast<std::size_t>(widest_mark_));
        if (p.flow.mass.size() < widest) lay_out(p.flow.mass, widest, 0.0, tick_);
        flow_mark(m, false, p.lo, p.len, p.at, total, p.flow);
        summed(p.flow, out.reset);
        if (m != 0 || start_is_reset_) return;
        flow_mark(m, true, p.lo, p.len, p.at, total, p.flow);
        summed(p.flow, out.start);
    }

    // Mark m's passes into the goals' sums, the marks below folded.
    void fold_mark(Goals& g, std::int64_t m, const MarkSums& mark) {
        close(g, m);
        const MarkSum& own = mark.reset;
        const MarkSum& start = mark.start;
        double entry = m == 0 ? 1.0 : g.enter[static_cast<std::size_t>(m)];
        const bool own_start = m == 0 && !start_is_reset_;
        if (own_start) {
            entry = start.back;
            add(g.ends, start.ends, 1.0);
            g.played += start.rounds;
        }
        const double stay = 1.0 - own.back;
        if (!(stay > 0.0)) throw NeverEnds{};
        const double visits = entry / stay;  // of the mark's reset
        g.played += visits * own.rounds;
        add(g.ends, own.ends, visits);
        const auto up = [&](std::size_t k) {
            const double p = visits * own.up[k];
            return own_start ? p + start.up[k] : p;
        };
        // A win past the gap to a goal is "Won" for it.
        std::vector<Cell>& past = g.past;
        past.back() = Cell{};
        for (std::size_t k = past.size() - 1; k-- > 1;) {
            past[k] = past[k + 1];
            const double p = up(k);
            if (p == 0.0) continue;
            const std::int64_t to = m + static_cast<std::int64_t>(k);
            add(past[k], Cell::ended(kWon, amount(to) - offset_), p);
            if (to < goal_) g.enter[static_cast<std::size_t>(to)] += p;
            else add(g.top, Cell::ended(kWon, amount(to) - offset_), p);
        }
        for (std::size_t q = 0; q < g.cells.size(); ++q) {
            const std::int64_t gap = g.cells[q] - m;
            if (gap > 0 && gap <= widest_ && g.cells[q] < goal_) {
                add(g.acc[q], past[static_cast<std::size_t>(gap)], 1.0);
            }
        }
        tick_();
    }

    // The goals' figures once every mark is folded.
    std::vector<LiveFigures> goal_figures(Goals& g) {
        close(g, goal_);
        std::vector<LiveFigures> out;
        for (std::size_t q = 0; q < g.cells.size(); ++q) {
            LiveFigures f = figures(g.acc[q]);
            f.rounds = g.rounds[q];
            f.rounds_sq = NAN;
            f.marks = g.cells[q];
            out.push_back(f);
        }
        return out;
    }

private:
    void flow_mark(std::int64_t m, bool start, const std::vector<std::int64_t>& lo,
                   const std::vector<std::int64_t>& len, const std::vector<std::int64_t>& at, std::size_t total,
                   Flow& f) {
        f.ends = Cell{};
        f.rounds = f.back = 0.0;
        f.up.assign(static_cast<std::size_t>(widest_ + 1), 0.0);
        // Every state's chance is taken (and cleared) as it is passed on: the rows start clear.
        if (f.mass.size() < total) lay_out(f.mass, total, 0.0, tick_);
        if (f.ended.size() != ends_.size()) {
            f.ended.resize(ends_.size());
            for (std::size_t s = 0; s < ends_.size(); ++s) lay_out(f.ended[s], ends_[s].size(), 0.0, tick_);
        }
        f.from.assign(ends_.size(), SIZE_MAX);
        f.to.assign(ends_.size(), 0);
        const auto end_at = [&](std::size_t s, std::int64_t j, double p) {
            const std::int64_t e = j - ends_lo_[s];
            if (e < 0 || e >= static_cast<std::int64_t>(ends_[s].size())) throw GridFault{};
            const auto u = static_cast<std::size_t>(e);
            f.ended[s][u] += p;
            f.from[s] = std::min(f.from[s], u);
            f.to[s] = std::max(f.to[s], u + 1);
        };
        const auto onto_row = [&](std::size_t s, std::int64_t j, double p) {
            if (len[s] == 0 || j < lo[s] || j >= lo[s] + len[s]) throw GridFault{};
            f.mass[static_cast<std::size_t>(at[s] + (j - lo[s]))] += p;
        };
        // The round of the reset or the start: a loss onto step 2's row or an
        // end, a win onto a reset.
        const auto lost = [&](std::int64_t j, double p) {
            if (n_ >= 2 && j >= play_[2]) onto_row(2, j, p);
            else end_at(2, j, p);
        };
        const auto won = [&](std::int64_t k, double p) {
            if (k < m) throw GridFault{};
            if (k == m) f.back += p;
            else f.up[static_cast<std::size_t>(k - m)] += p;
        };
        if (!start) {
            const Step& st = steps_[0];
            const double odds = r_.wheel.total(), rest = odds - self_[0];
            if (!(rest > 0.0)) throw NeverEnds{};
            f.rounds = odds / rest;
            lost(m - st.pay, st.lost / rest);
            for (int w = 0; w < st.wins; ++w) {
                if (st.net[w] != 0) won(m + st.net[w], st.weight[w] / rest);
            }
        } else {
            f.rounds = 1.0;
            for (std::size_t g = 0; g < start_next_.size(); ++g) {
                const StartNext& next = start_next_[g];
                const double p = start_weights_[g] * r_.wheel.inverse();
                if (!next.plays) add(f.ends, next.ended, p);
                else if (next.loss) onto_row(2, next.at, p);
                else won(next.at, p);
            }
        }
        // A loss moves a step on, a win up the same row: a row's states in
        // order of balance, the rows in order of step.
        for (std::size_t s = 2; s <= n_; ++s) {
            if (len[s] > 0) flow_row(m, s, lo, len, at, f);
            ticks(len[s]);
        }
    }

    // Row s of mark m, from its lowest balance up. A state entered with
    // chance `in` plays total / (total - self) rounds on average, total the
    // wheel's odds and self those of the numbers that repeat it; each other
    // number moves on with chance in times its odds / (total - self).
    void flow_row(std::int64_t m, std::size_t s, const std::vector<std::int64_t>& lo,
                  const std::vector<std::int64_t>& len, const std::vector<std::int64_t>& at, Flow& f) const {
        const Step& st = steps_[s - 1];
        const double odds = r_.wheel.total(), rest = odds - self_[s - 1];
        if (!(rest > 0.0)) throw NeverEnds{};
        double* row = f.mass.data() + at[s];  // balance i at row[i - row_lo]
        const std::int64_t row_lo = lo[s];
        const bool onto_row = s < n_ && len[s + 1] > 0;
        const std::int64_t next_play = onto_row ? play_[s + 1] : goal_;
        // From `split` up a loss lands on the next row, below it on an end.
        const std::int64_t split = std::clamp(next_play + st.pay, row_lo, m);
        if (onto_row && split < m &&
            (split - st.pay < lo[s + 1] || m - 1 - st.pay >= lo[s + 1] + len[s + 1])) {
            throw GridFault{};
        }
        double* next = onto_row ? f.mass.data() + at[s + 1] - lo[s + 1] : nullptr;
        std::vector<double>& ended = f.ended[s + 1];
        const std::int64_t ends_lo = ends_lo_[s + 1];
        if (split > row_lo) {
            const std::int64_t first = row_lo - st.pay - ends_lo, last = split - 1 - st.pay - ends_lo;
            if (first < 0 || last >= static_cast<std::int64_t>(ended.size())) throw GridFault{};
            f.from[s + 1] = std::min(f.from[s + 1], static_cast<std::size_t>(first));
            f.to[s + 1] = std::max(f.to[s + 1], static_cast<std::size_t>(last + 1));
        }
        // The wins that move on, in their order: a win that repeats the state is in `rest`.
        Moves mv{st.lost / rest, {}, {}, 0, false};
        for (int w = 0; w < st.wins; ++w) {
            if (st.net[w] == 0) continue;
            mv.count[mv.wins] = st.weight[w] / rest;
            mv.net[mv.wins++] = st.net[w];
        }
        mv.pair();
        // The row in runs over which every number lands in one array: cut
        // where the losses start to reach the next row and where each win
        // starts to pass the mark. Past the row a win lands on up[k - m],
        // with up[0] holding the return to m itself while the row runs.
        std::int64_t cut[6] = {row_lo, split, m, m, m, m};
        for (int w = 0; w < mv.wins; ++w) cut[2 + w] = std::clamp(m - mv.net[w], row_lo, m);
        std::sort(cut, cut + 6);
        f.up[0] = f.back;
        double entered = 0.0;
        double* won[3] = {nullptr, nullptr, nullptr};
        for (int c = 0; c < 5; ++c) {
            const std::int64_t a = cut[c], b = cut[c + 1];
            if (a == b) continue;
            double* lost_to = a >= split ? next + (a - st.pay) : ended.data() + (a - st.pay - ends_lo);
            for (int w = 0; w < mv.wins; ++w) {
                const std::int64_t k = a + mv.net[w];
                won[w] = k < m ? row + (k - row_lo) : f.up.data() + (k - m);
            }
            entered = pass(row + (a - row_lo), b - a, lost_to, won, mv, entered);
        }
        f.back = std::exchange(f.up[0], 0.0);
        f.rounds += entered * odds / rest;
    }

    // A step's chances of moving on, each per unit of chance entered.
    struct Moves {
        double lost;
        double count[3];
        std::int64_t net[3];
        int wins;
        bool paired;  // two states at a time land in the same order as one at a time

        // Two neighbouring states at once add to every cell in the order
        // one at a time does: neither reaches the other (each net 2 or
        // more), and no win lands one cell above an earlier win, else the
        // upper state's earlier win would come before the lower's later one.
        void pair() {
            paired = true;
            for (int w = 0; w < wins; ++w) {
                if (net[w] < 2) paired = false;
                for (int v = w + 1; v < wins; ++v) {
                    if (net[v] == net[w] + 1) paired = false;
                }
            }
        }
    };

    // States from..from + n of a row, each passing its chance on (and
    // cleared): a loss onto lost_to[i], win w onto won[w][i]. The sum of
    // the chances entered goes on from `entered`, in the states' order.
    static double pass(double* from, std::int64_t n, double* lost_to, double* const* won, const Moves& mv,
                       double entered) {
        switch (mv.wins) {
            case 0: return pass_of<0>(from, n, lost_to, won, mv, entered);
            case 1: return pass_of<1>(from, n, lost_to, won, mv, entered);
            case 2: return pass_of<2>(from, n, lost_to, won, mv, entered);
            default: return pass_of<3>(from, n, lost_to, won, mv, entered);
        }
    }
    template <int Wins>
    static double pass_of(double* from, std::int64_t n, double* lost_to, double* const* won, const Moves& mv,
                          double entered) {
        const double lost = mv.lost, c0 = mv.count[0], c1 = mv.count[1], c2 = mv.count[2];
        double* const to0 = won[0];
        double* const to1 = won[1];
        double* const to2 = won[2];
        std::int64_t i = 0;
#if TOLVANE_GRID_SSE2
        if (mv.paired) {
            const __m128d vl = _mm_set1_pd(lost), v0 = _mm_set1_pd(c0), v1 = _mm_set1_pd(c1), v2 = _mm_set1_pd(c2);
            const auto onto = [](double* to, __m128d p) { _mm_storeu_pd(to, _mm_add_pd(_mm_loadu_pd(to), p)); };
            for (; i + 1 < n; i += 2) {
                const __m128d in = _mm_loadu_pd(from + i);
                _mm_storeu_pd(from + i, _mm_setzero_pd());
                entered += _mm_cvtsd_f64(in);
                entered += _mm_cvtsd_f64(_mm_unpackhi_pd(in, in));
                onto(lost_to + i, _mm_mul_pd(in, vl));
                if constexpr (Wins > 0) onto(to0 + i, _mm_mul_pd(in, v0));
                if constexpr (Wins > 1) onto(to1 + i, _mm_mul_pd(in, v1));
                if constexpr (Wins > 2) onto(to2 + i, _mm_mul_pd(in, v2));
            }
        }
#endif
        for (; i < n; ++i) {
            const double in = from[i];
            from[i] = 0.0;
            entered += in;
            lost_to[i] += in * lost;
            if constexpr (Wins > 0) to0[i] += in * c0;
            if constexpr (Wins > 1) to1[i] += in * c1;
            if constexpr (Wins > 2) to2[i] += in * c2;
        }
        return entered;
    }

public:
    // What one unit at a mark's reset (with `start`, at the start) leads
    // to for the chance of "Won": coming back, each new mark k cells up,
    // and "Won" at once (the start's own round alone ends so).
    struct Exits {
        double back = 0.0, won = 0.0;
        std::vector<double> up;
        // Beside them, for the session's other figures: the rounds played,
        // the chance of ending by a loss and its sum of cells below the
        // mark, and what the start's own ends hold of E[d].
        double rounds = 0.0, lost = 0.0, lost_at = 0.0, start_d = 0.0;
    };

    // Everything mark m's forward pass reads of the loss limit and the goal:
    // each row's extent and where its losses start to end, relative to the
    // mark, and where the reset's loss lands. Marks of sessions laid out
    // over the same steps (equal layout()) with equal keys have equal exits.
    void mark_key(std::int64_t m, Pass& p, std::vector<std::int64_t>& key) const {
        sized(p);
        flow_rows(m, p.lo, p.len, p.at);
        key.clear();
        key.push_back(n_ >= 2 && m - steps_[0].pay >= play_[2] ? 1 : 0);
        for (std::size_t s = 2; s <= n_; ++s) {
            if (p.len[s] == 0) {
                key.push_back(-1);
                continue;
            }
            const bool onto_row = s < n_ && p.len[s + 1] > 0;
            const std::int64_t split =
                std::clamp((onto_row ? play_[s + 1] : goal_) + steps_[s - 1].pay, p.lo[s], m);
            key.insert(key.end(), {m - p.lo[s], p.len[s], m - split});
        }
        // A row no state reaches reads as none at all.
        while (key.size() > 1 && key.back() == -1) key.pop_back();
    }

    // The steps, cell and start as laid out: sessions equal in these share marks by key.
    std::vector<std::int64_t> layout() const {
        const auto b = [](double v) { return static_cast<std::int64_t>(bits(v)); };
        std::vector<std::int64_t> out{cell_, origin_, ints_, b(offset_), start_is_reset_, widest_};
        for (std::size_t s = 0; s < steps_.size(); ++s) {
            const Step& st = steps_[s];
            out.insert(out.end(), {st.pay, b(st.lost), st.wins, b(self_[s])});
            for (int w = 0; w < st.wins; ++w) out.insert(out.end(), {st.net[w], b(st.weight[w])});
        }
        return out;
    }

    // The states a loss ends, laid out before the first pass.
    void begin_passes() { lay_out_ends(); }
    bool start_is_reset() const noexcept { return start_is_reset_; }

    // The states mark m's pass goes through (its reset among them).
    std::int64_t mark_states(std::int64_t m, Pass& p) const {
        sized(p);
        return static_cast<std::int64_t>(flow_rows(m, p.lo, p.len, p.at)) + 1;
    }

    // Mark m's exits; `p` cleared for the next mark of this grid.
    Exits exits(std::int64_t m, bool start, Pass& p) {
        sized(p);
        const std::size_t total = flow_rows(m, p.lo, p.len, p.at);
        flow_mark(m, start, p.lo, p.len, p.at, total, p.flow);
        Flow& f = p.flow;
        Exits out{f.back, start ? won_of(f.ends) : 0.0, f.up, f.rounds, 0.0, 0.0, start ? d_of(f.ends) : 0.0};
        for (std::size_t s = 0; s < f.ended.size(); ++s) {
            for (std::size_t e = f.from[s]; e < f.to[s]; ++e) {
                const double q = std::exchange(f.ended[s][e], 0.0);
                out.lost += q;
                out.lost_at += q * static_cast<double>(ends_lo_[s] + static_cast<std::int64_t>(e) - m);
            }
        }
        return out;
    }

    struct Folded {
        double won, rounds, mean_d;
    };

    // The chance of "Won" from every mark's exits (by_mark[m], mark 0's
    // from its reset) and, where the start is not a reset, its own: from
    // mark 0 up, what enters a reset returns 1 / (1 - back) times, and
    // passes on to the marks above, "Won" from the goal's cell up.
    // E[d] of a loss's ends is linear in their cells: each cell's amount the mark's plus its distance.
    Folded folded(const std::vector<const Exits*>& by_mark, const Exits* start) const {
        std::vector<double> enter(static_cast<std::size_t>(goal_), 0.0);
        enter[0] = start == nullptr ? 1.0 : start->back;
        Folded out{0.0, 0.0, 0.0};
        const double per_cell = static_cast<double>(cell_) / 100.0;
        const auto ends = [&](const Exits& e, std::int64_t m, double visits) {
            out.rounds += visits * e.rounds;
            out.mean_d += visits * (e.lost * (amount(m) - offset_) + e.lost_at * per_cell);
        };
        if (start != nullptr) {
            out.won = start->won;
            out.mean_d = start->start_d;
            ends(*start, 0, 1.0);
        }
        for (std::int64_t m = 0; m < goal_; ++m) {
            const Exits& e = *by_mark[static_cast<std::size_t>(m)];
            const double stay = 1.0 - e.back;
            if (!(stay > 0.0)) throw NeverEnds{};
            const double visits = enter[static_cast<std::size_t>(m)] / stay;
            ends(e, m, visits);
            for (std::size_t k = 1; k < e.up.size(); ++k) {
                const double p = visits * e.up[k] + (m == 0 && start != nullptr ? start->up[k] : 0.0);
                if (p == 0.0) continue;
                const std::int64_t to = m + static_cast<std::int64_t>(k);
                if (to < goal_) {
                    enter[static_cast<std::size_t>(to)] += p;
                } else {
                    out.won += p;
                    out.mean_d += p * (amount(to) - offset_);
                }
            }
        }
        return out;
    }
    double offset() const noexcept { return offset_; }

private:
    void sized(Pass& p) const {
        for (auto* v : {&p.lo, &p.len, &p.at}) {
            if (v->size() < n_ + 2) v->assign(n_ + 2, 0);
        }
    }

    // A pass's ends into the chances of the states that end, `weight` times.
    static void fold(Flow& f, std::vector<std::vector<double>>& ended, double weight) {
        for (std::size_t s = 0; s < f.ended.size(); ++s) {
            for (std::size_t e = f.from[s]; e < f.to[s]; ++e) {
                ended[s][e] += weight * f.ended[s][e];
                f.ended[s][e] = 0.0;
            }
        }
    }

    // A pass's figures for the fold, its ends summed by their chances (and cleared).
    void summed(Flow& f, MarkSum& out) const {
        out.back = f.back;
        out.rounds = f.rounds;
        out.up = f.up;
        // Summed in locals, in two halves: a mark may end at a hundred thousand states.
        Cell even = f.ends, odd{};
        if constexpr (std::is_same_v<Cell, SimulatedCell>) {
            sum_ends(f, won_at_, even, odd);
        } else {
            sum_ends(f, ends_, even, odd);
        }
        add(even, odd, 1.0);
        out.ends = even;
    }

    template <class End>
    static void sum_ends(Flow& f, const std::vector<std::vector<End>>& by_step, Cell& even, Cell& odd) {
        for (std::size_t s = 0; s < f.ended.size(); ++s) {
            if (f.from[s] >= f.to[s]) continue;
            double* p = f.ended[s].data();
            const End* ends = by_step[s].data();
            std::size_t e = f.from[s];
            for (; e + 1 < f.to[s]; e += 2) {
                add_end(even, ends[e], std::exchange(p[e], 0.0));
                add_end(odd, ends[e + 1], std::exchange(p[e + 1], 0.0));
            }
            if (e < f.to[s]) add_end(even, ends[e], std::exchange(p[e], 0.0));
        }
    }

    // The goals whose cell is m have every mark below theirs summed.
    void close(Goals& g, std::int64_t m) const {
        for (std::size_t q = 0; q < g.cells.size(); ++q) {
            if (g.cells[q] != m) continue;
            add(g.acc[q], g.ends, 1.0);
            if (m == goal_) add(g.acc[q], g.top, 1.0);
            g.rounds[q] = g.played;
        }
    }

    // The marks from the highest down, each a chain of its reset and rows
    // solved by strongly connected parts: a drop leads back to a lower step.
    LiveFigures solve_chained() {
        MarkChain chain(tick_, r_.wheel.total());
        std::vector<std::int64_t> lo(n_ + 2, 0), at(n_ + 2, 0);
        std::int64_t largest = 0;
        for (std::int64_t m = goal_ - 1; m >= 0; --m) {
            chain.clear(chain_rows(m, lo, at));
            chain.cuts_cycles(0);
            chain.begin_state();
            chain_round(chain, m, 1, m, lo, at);
            for (std::size_t s = 1; s <= n_; ++s) {
                for (std::int64_t i = lo[s]; i < m; ++i) {
                    chain.begin_state();
                    chain_round(chain, m, s, i, lo, at);
                    ticks(1);  // a round of the rules each
                }
            }
            chain.solve();
            Cell& x = reset(m);
            std::copy_n(chain.value(0).begin(), kRounds + 1, x.v);
            x.v[kRoundsSq] = chain.rounds_sq(0);
            x.v[kC] = 0.0;
            x.v[kD] = 0.0;
            largest = std::max(largest, chain.largest_part());
        }
        LiveFigures f = figures(reset(0));
        f.largest_part = largest;
        return f;
    }

    // Mark m's chain laid out: the reset first, then steps 1 to n, row s
    // from lo[s] (at at[s]) to below the mark; the states in all.
    std::size_t chain_rows(std::int64_t m, std::vector<std::int64_t>& lo, std::vector<std::int64_t>& at) const {
        std::int64_t total = 1;
        for (std::size_t s = 1; s <= n_; ++s) {
            lo[s] = std::max(play_[s], m - reach_[s]);
            at[s] = total;
            total += std::max<std::int64_t>(0, m - lo[s]);
        }
        return static_cast<std::size_t>(total);
    }

    // A step's odds of each number group: the loss's and each win's.
    struct Odds {
        double lost, won[3];
    };
    static Odds odds_of(const Step& st) { return {st.lost, {st.weight[0], st.weight[1], st.weight[2]}}; }

    // The round from balance i of step s under mark m (the reset where i is
    // m at step 1) on mark m's chain, the loss first, each edge with its
    // `odds`: onto state v of the chain, on its row (0: the reset) at cell k,
    // onto end e of those a loss onto step s ends, or onto the reset of a
    // higher mark k.
    template <class OntoState, class OntoEnd, class OntoReset>
    TOLVANE_ALWAYS_INLINE void chain_edges(std::int64_t m, std::size_t s, std::int64_t i,
                                           const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& at,
                                           const Odds& odds, OntoState&& onto_state, OntoEnd&& onto_end,
                                           OntoReset&& onto_reset) const {
        const Step& st = steps_[s - 1];
        const auto node = [&](std::size_t row, std::int64_t c) {
            if (c < lo[row] || c >= m) throw GridFault{};  // never: the rows hold every state a round reaches
            return static_cast<std::int32_t>(at[row] + (c - lo[row]));
        };
        const std::int64_t j = i - st.pay;
        if (s < n_ && j >= play_[s + 1]) {
            onto_state(s + 1, node(s + 1, j), j, odds.lost);
        } else {
            const std::int64_t e = j - ends_lo_[s + 1];
            if (e < 0 || e >= static_cast<std::int64_t>(ends_[s + 1].size())) throw GridFault{};
            onto_end(s + 1, static_cast<std::size_t>(e), odds.lost);
        }
        for (int w = 0; w < st.wins; ++w) {
            const std::int64_t k = i + st.net[w];
            if (k == m) {
                onto_state(0, 0, k, odds.won[w]);
            } else if (k > m) {
                onto_reset(k, odds.won[w]);
            } else {
                const std::size_t to = win_step(m, s, k);
                onto_state(to, node(to, k), k, odds.won[w]);
            }
        }
    }

    // The round from balance i of step s under mark m as the chain's edges,
    // the loss first: the chain's walk takes the wins first.
    void chain_round(MarkChain& chain, std::int64_t m, std::size_t s, std::int64_t i,
                     const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& at) const {
        const auto outside = [&](const Cell& c, double weight) {
            Values v{};
            std::copy_n(c.v, kRounds + 1, v.begin());
            chain.outside(v, c.v[kRoundsSq], weight);
        };
        chain_edges(
            m, s, i, lo, at, odds_of(steps_[s - 1]),
            [&](std::size_t row, std::int32_t v, std::int64_t, double weight) {
                // Every other edge leads to a later step or up the same one:
                // each cycle passes through the reset or a state a drop lands on.
                if (row != 0 && row < s) chain.cuts_cycles(v);
                chain.edge(v, weight);
            },
            [&](std::size_t row, std::size_t e, double weight) { outside(ends_[row][e], weight); },
            [&](std::int64_t k, double weight) { outside(resets_[static_cast<std::size_t>(k & mask_)], weight); });
        if (check_) verify(m, s, i);
    }

    LiveFigures figures(const Cell& x) const {
        LiveFigures f{};
        fill_figures(x, f);
        f.states = states_;
        f.largest_part = 0;
        f.pair_in_state = false;
        f.method = Method::Grid;
        f.offset = offset_;
        f.marks = goal_;
        f.widest_mark = widest_mark_;
        return f;
    }

    // The values of the states that end: those a loss ends, and the resets
    // past the goal. Laid out once the state count has been compared with
    // max_states: the rows' loss limits can be wide.
    void lay_out_ends() {
        // The states a loss onto step s ends, s = 2 .. n + 1.
        ends_lo_.assign(n_ + 2, 0);
        ends_.assign(n_ + 2, {});
        for (std::size_t s = 2; s <= n_ + 1; ++s) {
            const auto [from, to] = ends_span(s);
            ends_lo_[s] = from;
            for (std::int64_t j = from; j < to; ++j) {
                ends_[s].push_back(ended(j * cell_ + origin_, s, bet_at(s)));
                tick_();  // a round of the rules each: costlier than a cell
            }
        }
        // The resets a win can reach from mark m: marks m to m + widest, a
        // ring of them as m falls, first those past the goal.
        std::size_t width = 1;
        while (width <= static_cast<std::size_t>(widest_)) width <<= 1;
        resets_.assign(width, Cell{});
        mask_ = static_cast<std::int64_t>(width - 1);
        for (std::int64_t k = goal_; k <= goal_ + widest_; ++k) {
            reset(k) = ended(k * cell_ + origin_, 1, reset_bet_);
            tick_();
        }
    }

    // The balances a loss onto step s ends at, from and below to: from the
    // least a loss from step s - 1 reaches (from a reset at 0 up, or for step
    // 2 in the "Conservative" mode from step 1's least balance), up to below
    // the step's loss limit.
    std::pair<std::int64_t, std::int64_t> ends_span(std::size_t s) const {
        const std::int64_t from =
            (s == 2 ? std::min<std::int64_t>(0, conservative_ ? play_[1] : 0) : play_[s - 1]) - steps_[s - 2].pay;
        return {from, s <= n_ ? play_[s] : goal_};
    }

    // The value of the state at `cents` on step s with `bet` for its loop
    // test, which must fail there: its outcome's.
    Cell ended(std::int64_t cents, std::size_t s, const Money& bet) const {
        return ended_round(round_of(cents, cents, bet, static_cast<std::int64_t>(s), false));
    }

    Cell ended_round(const Round& t) const {
        if (live::playing<FastMoney>(t, Calls{})) throw GridFault{};
        const auto o = static_cast<std::size_t>(live::outcome<FastMoney>(t));
        return Cell::ended(o, t.balance.v - offset_);
    }

    Cell& reset(std::int64_t k) { return resets_[static_cast<std::size_t>(k & mask_)]; }

    // Grown a tick at a time: the widest mark's rows can take a hundred
    // megabytes, and touching them all at once keeps the signal checks
    // waiting; so are the cells so far copied where they outgrow their block.
    void grow(std::size_t total) {
        if (cells_.size() >= total) return;
        if (cells_.capacity() < total) {
            std::vector<Cell> grown;
            grown.reserve(total);
            while (grown.size() < cells_.size()) {
                const auto from = cells_.begin() + static_cast<std::ptrdiff_t>(grown.size());
                const std::size_t count = std::min(kCellsPerTick, cells_.size() - grown.size());
                grown.insert(grown.end(), from, from + static_cast<std::ptrdiff_t>(count));
                tick_();
            }
            cells_.swap(grown);
        }
        while (cells_.size() < total) {
            cells_.resize(std::min(total, cells_.size() + kCellsPerTick));
            tick_();
        }
    }

    void ticks(std::int64_t cells) {
        // Counted up only, so that workers passing marks of one grid at once share it.
        const auto added = static_cast<std::uint64_t>(cells);
        const std::uint64_t before = done_.fetch_add(added, std::memory_order_relaxed);
        for (std::uint64_t n = (before + added) / kCellsPerTick - before / kCellsPerTick; n > 0; --n) {
            tick_();
            Job::count_solved(kCellsPerTick);
        }
    }

    // Step s of mark m, from its highest balance down: a win leads higher on
    // the row or to a reset, a loss to the next row or to an end.
    void solve_row(std::int64_t m, std::size_t s, const std::vector<std::int64_t>& lo,
                   const std::vector<std::int64_t>& len, const std::vector<std::int64_t>& at) {
        if (len[s] == 0) return;
        const Step& st = steps_[s - 1];
        Cell* row = cells_.data() + at[s];  // balance i at row[i - row_lo]
        const std::int64_t row_lo = lo[s];
        const bool onto_row = s < n_ && len[s + 1] > 0;
        const Cell* next = onto_row ? cells_.data() + at[s + 1] : nullptr;
        const std::int64_t next_lo = onto_row ? lo[s + 1] : 0;
        const std::int64_t next_play = onto_row ? play_[s + 1] : goal_;
        const Cell* ends = ends_[s + 1].data();
        const std::int64_t ends_lo = ends_lo_[s + 1];
        const double lost = st.lost, self = self_[s - 1];
        const Total total(r_.wheel);
        if (self == 0 && !check_) {
            // Every win moves up: with the resets it reaches copied past the
            // row's end, and the losses split where they start to end, no
            // cell needs a test; the same sums in the same order.
            for (std::int64_t k = m; k <= m + st.widest; ++k) row[k - row_lo] = reset(k);
            const std::int64_t split = std::clamp(next_play + st.pay, row_lo, m);
            if (split < m) bulk(row, row_lo, split, m - 1, next + (split - st.pay - next_lo), st, total);
            if (split > row_lo) bulk(row, row_lo, row_lo, split - 1, ends + (row_lo - st.pay - ends_lo), st, total);
            ticks(len[s]);
            return;
        }
        for (std::int64_t i = m - 1; i >= row_lo; --i) {
            const std::int64_t j = i - st.pay;
            Cell sum{};
            add(sum, j >= next_play ? next[j - next_lo] : ends[j - ends_lo], lost);
            for (int w = 0; w < st.wins; ++w) {
                const std::int64_t k = i + st.net[w];
                if (k == i) continue;
                add(sum, k < m ? row[k - row_lo] : reset(k), st.weight[w]);
            }
            settle_cell(sum, self, total, row[i - row_lo]);
            if (check_) verify(m, s, i);
        }
        ticks(len[s]);
    }

    // Cells from..to of a row (to first), `lost` the cell a loss from `from`
    // reaches; the step's amounts held in locals, its wins unrolled.
    static void bulk(Cell* row, std::int64_t lo, std::int64_t from, std::int64_t to, const Cell* lost,
                     const Step& st, Total t) {
        switch (st.wins) {
            case 1: return bulk_of<1>(row, lo, from, to, lost, st, t);
            case 2: return bulk_of<2>(row, lo, from, to, lost, st, t);
            default: return bulk_of<3>(row, lo, from, to, lost, st, t);
        }
    }
    template <int Wins>
    static void bulk_of(Cell* row, std::int64_t lo, std::int64_t from, std::int64_t to, const Cell* lost,
                        const Step& st, Total t) {
        const double wl = st.lost, w0 = st.weight[0], w1 = st.weight[1], w2 = st.weight[2];
        const std::int64_t n0 = st.net[0], n1 = st.net[1], n2 = st.net[2];
#if TOLVANE_GRID_SSE2
        if constexpr (std::is_same_v<Cell, SimulatedCell>) {
            // Two lanes at a time, (won, d) and (rounds, c): the same
            // operations in the same order as settle_cell and add.
            static_assert(sizeof(SimulatedCell) == 4 * sizeof(double));
            const __m128d vl = _mm_set1_pd(wl), v0 = _mm_set1_pd(w0), v1 = _mm_set1_pd(w1), v2 = _mm_set1_pd(w2);
            const __m128d spin = _mm_set_pd(0.0, t.total), inverse = _mm_set1_pd(t.inverse);
            for (std::int64_t i = to; i >= from; --i) {
                double* c = &row[i - lo].won;
                const double* l = &lost[i - from].won;
                const double* a = &row[i - lo + n0].won;
                __m128d first = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(vl, _mm_loadu_pd(l)));
                __m128d second = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(vl, _mm_loadu_pd(l + 2)));
                first = _mm_add_pd(first, _mm_mul_pd(v0, _mm_loadu_pd(a)));
                second = _mm_add_pd(second, _mm_mul_pd(v0, _mm_loadu_pd(a + 2)));
                if constexpr (Wins > 1) {
                    const double* b = &row[i - lo + n1].won;
                    first = _mm_add_pd(first, _mm_mul_pd(v1, _mm_loadu_pd(b)));
                    second = _mm_add_pd(second, _mm_mul_pd(v1, _mm_loadu_pd(b + 2)));
                }
                if constexpr (Wins > 2) {
                    const double* d = &row[i - lo + n2].won;
                    first = _mm_add_pd(first, _mm_mul_pd(v2, _mm_loadu_pd(d)));
                    second = _mm_add_pd(second, _mm_mul_pd(v2, _mm_loadu_pd(d + 2)));
                }
                _mm_storeu_pd(c, _mm_mul_pd(first, inverse));
                _mm_storeu_pd(c + 2, _mm_mul_pd(_mm_add_pd(second, spin), inverse));
            }
            return;
        }
#endif
        for (std::int64_t i = to; i >= from; --i) {
            Cell* at = row + (i - lo);
            Cell sum{};
            add(sum, lost[i - from], wl);
            add(sum, at[n0], w0);
            if constexpr (Wins > 1) add(sum, at[n1], w1);
            if constexpr (Wins > 2) add(sum, at[n2], w2);
            settle_cell(sum, 0, t, *at);
        }
    }

    // The reset state of mark m: its equation solved for x.
    void solve_reset(std::int64_t m, const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& len,
                     const std::vector<std::int64_t>& at) {
        const Step& st = steps_[0];
        const std::int64_t j = m - st.pay;
        Cell sum{};
        if (n_ >= 2 && j >= play_[2]) {
            if (len[2] == 0 || j < lo[2] || j >= lo[2] + len[2]) throw GridFault{};
            add(sum, cells_[static_cast<std::size_t>(at[2] + (j - lo[2]))], st.lost);
        } else {
            add(sum, ends_[2][static_cast<std::size_t>(j - ends_lo_[2])], st.lost);
        }
        for (int w = 0; w < st.wins; ++w) {
            if (st.net[w] > 0) add(sum, reset(m + st.net[w]), st.weight[w]);
        }
        if (check_) verify(m, 1, m);
        Cell t{};
        settle_cell(sum, self_[0], Total(r_.wheel), t);
        reset(m) = solved_reset(t);
    }

    // The round at balance i of step s under mark m, played by the rules
    // and compared with where the grid sends each number group.
    void verify(std::int64_t m, std::size_t s, std::int64_t i) const {
        const Money& bet = s == 1 && i == m ? reset_bet_ : steps_[s - 1].bet;
        verify(round_of(origin_ + i * cell_, origin_ + m * cell_, bet, static_cast<std::int64_t>(s), true), m, s, i);
        // The start as live play sets it up, its balance an int where given
        // as one: it must play as the reset of mark 0.
        if (m == 0 && s == 1 && i == 0 && start_is_reset_) verify(round_at<Play>(round_start_, first_, true), 0, 1, 0);
    }

    void verify(Round t, std::int64_t m, std::size_t s, std::int64_t i) const {
        const Calls calls{};
        const auto step = static_cast<std::int64_t>(s);
        if (!live::playing<FastMoney>(t, calls)) throw GridMismatch{amount(i), step, -1};
        live::pay<FastMoney>(t, calls);
        const Groups groups = groups_at(r_.wheel, step, r_.first_before, r_.second_before);
        for (int g = 0; g < groups.size; ++g) {
            const int number = groups.items[g].number;
            Round u = t;
            live::settle<FastMoney>(u, calls, std::int64_t{number});
            // The rules' state off the grid is one more way the two differ.
            bool agrees = false;
            try {
                agrees = lands_as_grid(u, m, s, i, number);
            } catch (const GridFault&) {
            }
            if (!agrees) throw GridMismatch{amount(i), step, number};
        }
    }

    // Whether the round from balance i of step s under mark m, settled on
    // `number` into u, lands where the grid sends it. A mark is compared by
    // its value: the start's is an int where the balance was given as one.
    bool lands_as_grid(const Round& u, std::int64_t m, std::size_t s, std::int64_t i, int number) const {
        const Step& st = steps_[s - 1];
        const auto step = static_cast<std::int64_t>(s);
        const bool plays = live::playing<FastMoney>(u, calls_);
        const std::int64_t at = cell_of(u.balance);
        const std::int64_t mark = cell_of({u.initial_balance_1.v, ints_});
        const auto outcome = static_cast<std::size_t>(live::outcome<FastMoney>(u));
        if (number == st.lost_number) {
            const bool on_row = s < n_ && at >= play_[s + 1];
            if (u.step != step + 1 || at != i - st.pay || mark != m || plays != on_row ||
                !same(u.bet_amount, bet_at(s + 1))) {
                return false;
            }
            return plays || ended(origin_ + at * cell_, s + 1, u.bet_amount).ends_as(outcome);
        }
        int w = 0;
        while (w < st.wins && st.number[w] != number) ++w;
        if (w == st.wins) return false;
        const std::int64_t k = i + st.net[w];
        if (k < m) return plays && u.step == static_cast<std::int64_t>(win_step(m, s, k)) && at == k && mark == m;
        if (u.step != 1 || at != k || mark != k || !same(u.bet_amount, reset_bet_) || plays != (k < goal_)) {
            return false;
        }
        return plays || resets_[static_cast<std::size_t>(k & mask_)].ends_as(outcome);
    }

    const LiveRules& r_;
    const Calls calls_{};
    const std::function<void()>& tick_;
    bool check_;
    Round round_start_;  // the start as the play sets it up: what every state's round starts from
    Node first_{};
    Money reset_bet_{};
    bool start_is_reset_ = true;
    // Where the start is not the reset of mark 0 (the simulated session's
    // first stake, unrounded): what its first stake costs, in cells, where
    // each of its number groups lands, and how far below the start mark 0's rows reach.
    struct StartNext {
        std::int64_t at;
        bool loss, plays;
        Cell ended;
        int outcome;  // where it ends: how, and at what balance
        Money balance;
    };
    std::int64_t first_pay_ = 0;
    std::vector<double> start_weights_;  // the odds of each of the start's groups
    std::vector<StartNext> start_next_;
    std::vector<std::int64_t> start_reach_;
    std::vector<std::int64_t> need_;  // need_[s]: least mark above the start whose sessions reach step s
    Money last_bet_{};
    std::int64_t origin_ = 0, cell_ = 1;
    bool ints_ = false;
    double offset_ = 0.0;
    std::vector<Step> steps_;
    std::vector<double> self_;        // by step: the odds of the numbers whose win adds nothing
    std::size_t n_ = 1;               // the last step that plays somewhere
    std::int64_t goal_ = 0;           // least cell that reaches the goal
    std::int64_t widest_ = 0;         // the largest net of a win
    std::vector<std::int64_t> play_;  // play_[s]: least cell that plays at step s
    std::vector<std::int64_t> cum_;   // cum_[s]: stakes of steps 1..s, in cells
    std::vector<std::int64_t> all_cum_;  // the same up to the last step laid out
    std::vector<std::int64_t> reach_;  // reach_[s]: how far below its mark step s's row reaches
    bool conservative_ = false;
    std::vector<std::int64_t> gain_;     // gain_[s]: cents; a win at step s leaving less to the mark drops
    std::vector<std::int64_t> drop_to_;  // by the gap to the mark, in cells: the step a drop lands on
    std::vector<std::int64_t> ends_lo_;
    std::vector<std::vector<Cell>> ends_;  // ends_[s]: the states a loss onto step s ends, from ends_lo_[s]
    std::vector<std::vector<WonAt>> won_at_;  // the simulated session's ends_, packed for the map's fold
    std::vector<Cell> resets_;        // the resets of marks m to m + widest, by cell & mask_
    std::int64_t mask_ = 0;
    std::vector<Cell> cells_;         // the rows of the mark being solved
    std::int64_t states_ = 0, widest_mark_ = 0;
    std::atomic<std::uint64_t> done_{0};
};

}  // namespace

template <class Play>
LiveFigures solve_live_on_grid(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick,
                               bool check) {
    // A state of the grid holds no pair: both must settle every round alike.
    if (!pairs_return_alike(rules)) throw GridFault{};
    LiveGrid<Play> grid(rules, tick, check);
    if (grid.states() > max_states) throw TooManyStates{grid.states(), true};
    within_budget(grid.held_bytes());
    Job::count_expected(grid.states());
    return grid.solve();
}

namespace {

// The marks a map's workers may pass ahead of a column's fold, per worker:
// enough that a worker off its core for a while (a busy machine) holds the
// others up little; at most the column's marks.
constexpr std::size_t kMarksAhead = 128;

// One loss limit's column of a map: the entries its grid gives (by goal
// cell) and those solved alone, laid out before the work; then what the
// workers passing its marks share.
template <class Play>
struct Column {
    using Grid = LiveGrid<Play>;
    std::exception_ptr fault;  // met laying the column out: its first task's
    std::unique_ptr<Grid> grid;
    std::size_t widest = 0;
    std::vector<std::size_t> cells_of;  // the entries the grid gives
    std::vector<std::int64_t> goal_cells;
    std::vector<std::size_t> alone;
    bool whole = false;  // one goal, the widest: that entry's own solve, bit for bit
    std::int64_t marks = 0, states = 0;
    double held = 0.0;   // with `most` workers' buffers
    std::size_t most = 1, slots = 1, first = 0;  // workers' buffers, marks ahead of the fold
    std::size_t own = 0;  // the grid's tasks: its opening, then (but for a whole one) a pass per mark

    std::mutex mutex;
    std::condition_variable moved;  // opened, a pass handed back, a mark folded
    std::optional<Job::Holding> holding;
    bool opened = false, folding = false;
    typename Grid::Goals goals;
    std::int64_t folded = 0;
    std::vector<typename Grid::MarkSums> ahead;  // mark m's at m % size, once ready
    std::vector<char> ready;
    std::vector<std::unique_ptr<typename Grid::Pass>> spare;
    std::size_t passes = 0;  // lent or spare

    // Its tasks: the fault's; or the grid's, then each entry alone.
    std::size_t tasks() const { return fault ? 1 : own + alone.size(); }

    // Blocks until `ready_now()`, at ticks: the tasks it waits on are before its own.
    template <class Ready>
    void await(std::unique_lock<std::mutex>& lock, const Job& job, Ready&& ready_now) {
        while (!ready_now()) {
            moved.wait_for(lock, std::chrono::milliseconds(5));
            job.tick();
        }
    }

    // The grid's ends laid out and the fold begun: the marks' passes may start.
    void open(std::size_t slots) {
        goals = grid->goals_of(goal_cells);
        ahead.resize(slots);
        ready.assign(slots, 0);
        {
            const std::lock_guard lock(mutex);
            opened = true;
        }
        moved.notify_all();
    }

    // Mark m's pass (task `own`) on a worker's buffers, lent for it, then
    // handed to the fold; closed(figures) once the last mark is folded.
    template <class Closed>
    void pass(const Job& job, std::int64_t m, std::size_t own, Closed&& closed) {
        std::unique_ptr<typename Grid::Pass> buffers;
        {
            std::unique_lock lock(mutex);
            // The ring of marks ahead is laid out by the opening.
            await(lock, job, [&] {
                return opened && m < folded + static_cast<std::int64_t>(ahead.size()) &&
                       (!spare.empty() || passes < most);
            });
            if (spare.empty()) {
                ++passes;
            } else {
                buffers = std::move(spare.back());
                spare.pop_back();
            }
        }
        try {
            if (!buffers) buffers = std::make_unique<typename Grid::Pass>();
            // The slot's last mark is folded: only this task writes it until it is handed in.
            grid->pass_mark(m, *buffers, ahead[static_cast<std::size_t>(m) % ahead.size()]);
        } catch (...) {
            // Buffers left part way are not lent again.
            {
                const std::lock_guard lock(mutex);
                --passes;
            }
            moved.notify_all();
            throw;
        }
        {
            const std::lock_guard lock(mutex);
            spare.push_back(std::move(buffers));
            ready[static_cast<std::size_t>(m) % ready.size()] = 1;
        }
        moved.notify_all();
        fold(own, closed);
    }

    // Folds the marks handed in, in order, while the next is there, one
    // worker at a time, each at its own task's position.
    template <class Closed>
    void fold(std::size_t own, Closed& closed) {
        std::unique_lock lock(mutex);
        const std::size_t slots = ready.size();
        if (folding) return;
        folding = true;
        try {
            while (folded < marks && ready[static_cast<std::size_t>(folded) % slots]) {
                const auto at = static_cast<std::size_t>(folded) % slots;
                lock.unlock();
                Job::at(first + 1 + static_cast<std::size_t>(folded));
                grid->fold_mark(goals, folded, ahead[at]);
                if (folded + 1 == marks) close(closed);
                lock.lock();
                ready[at] = 0;
                ++folded;
                moved.notify_all();
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            folding = false;
            throw;
        }
        folding = false;
        Job::at(own);
    }

    // The last mark folded: the column's figures, its memory let go.
    template <class Closed>
    void close(Closed& closed) {
        closed(grid->goal_figures(goals));
        grid.reset();
        spare.clear();
        ahead = {};
        holding.reset();
    }
};

// The column of loss limit l laid out: which entries its grid gives, its
// memory; a fault kept for its first task, so that the map fails as one
// thread taking the columns in order would.
template <class Play>
void lay_out_column(Column<Play>& c, const std::vector<LiveRules>& rules, std::size_t nl, std::size_t l,
                    std::int64_t max_states, unsigned threads, const std::function<void()>& tick) {
    using Cell = CellOf<Play>;
    const std::size_t ng = rules.size() / nl;
    std::vector<std::size_t> column;
    try {
        std::size_t widest = rules.size();
        for (std::size_t g = 0; g < ng; ++g) {
            const std::size_t i = g * nl + l;
            const LiveRules& r = rules[i];
            if (r.conservative || !plays_at_start<Play>(r) || method_for<Play>(r) != Method::Grid) continue;
            column.push_back(i);
            if (widest == rules.size() || r.goal.v > rules[widest].goal.v) widest = i;
        }
        if (!column.empty()) {
            c.widest = widest;
            c.grid = std::make_unique<LiveGrid<Play>>(rules[widest], tick, false);
            const LiveGrid<Play>& grid = *c.grid;
            if (grid.states() > max_states) throw TooManyStates{grid.states(), true};
            c.states = grid.states();
            c.marks = grid.goal_cell();
            c.held = grid.held_bytes() +
                     static_cast<double>(grid.goal_cell() + 2 * grid.widest_net() + 4) * sizeof(Cell);
            const double span = (rules[widest].initial_balance.v + rules[widest].goal.v) -
                                (rules[widest].initial_balance.v - rules[widest].max_loss.v);
            for (const std::size_t i : column) {
                const LiveGrid<Play> narrow(rules[i], tick, false, span);
                if (!grid.shares_cells(narrow)) continue;
                c.cells_of.push_back(i);
                c.goal_cells.push_back(narrow.goal_cell());
            }
            c.whole = c.goal_cells.size() == 1 && c.cells_of[0] == widest;
            if (!c.whole) {
                // Every worker on the column passes marks on its own buffers,
                // the marks ahead held till folded: as many of both as the
                // budget holds. One worker's share decides a refusal, the
                // same for any count of threads.
                const double pass = grid.pass_bytes(), mark = grid.mark_bytes();
                const double marks = static_cast<double>(c.marks);
                const double least = std::min(marks, static_cast<double>(kMarksAhead));
                within_budget(c.held + pass + least * mark);
                const double room = static_cast<double>(kMemoryBudget) - c.held;
                const double ahead = std::min(marks, static_cast<double>(kMarksAhead * threads));
                c.slots = static_cast<std::size_t>(std::max(least, std::min(ahead, std::floor((room - pass) / mark))));
                const double fit = std::floor((room - static_cast<double>(c.slots) * mark) / pass);
                c.most = static_cast<std::size_t>(std::clamp(fit, 1.0, static_cast<double>(threads)));
                c.held += static_cast<double>(c.slots) * mark + static_cast<double>(c.most) * pass;
            }
            within_budget(c.held);
            c.own = c.whole ? 1 : 1 + static_cast<std::size_t>(c.marks);
        }
    } catch (const StopRequested&) {
        throw;
    } catch (...) {
        c.fault = std::current_exception();
        return;
    }
    for (std::size_t g = 0; g < ng; ++g) {
        const std::size_t i = g * nl + l;
        if (std::find(c.cells_of.begin(), c.cells_of.end(), i) == c.cells_of.end()) c.alone.push_back(i);
    }
}

// A map's entries by columns, one loss limit each: the column's widest goal
// solved once on the grid gives every goal of it whose cells are its own
// (goals_of, pass_mark, fold_mark); an entry off the grid, or one whose start ends at once, is
// its own solve (`alone`). `rules` by goal, then by loss limit, rounded as
// the play rounds them; done(i) as each entry is known.
//
// The work is one list of tasks in the order one thread would take it: by
// column, its grid's opening, then one task per mark passing it (the heavy
// part, on any worker), then the entries alone. A column's fold takes the
// marks' passes in rising mark on whichever worker hands in the one it waits
// for, so the figures are those of one thread for any count of threads, and
// a fault is that of the least task, as one thread would meet it first.
template <class Play, class Entry, class FromGrid, class Alone>
std::vector<Entry> map_by_columns(const std::vector<LiveRules>& rules, std::size_t nl, std::int64_t max_states,
                                  Job& job, unsigned threads, FromGrid&& from_grid, Alone&& alone) {
    std::vector<Entry> out(rules.size());
    const std::function<void()> tick = job.ticker();
    std::vector<Column<Play>> columns(nl);
    std::vector<std::size_t> firsts;
    std::size_t tasks = 0;
    for (std::size_t l = 0; l < nl; ++l) {
        lay_out_column(columns[l], rules, nl, l, max_states, threads, tick);
        columns[l].first = tasks;
        firsts.push_back(tasks);
        tasks += columns[l].tasks();
    }
    const auto open = [&](Column<Play>& c) {
        c.holding.emplace(job, c.held);
        Job::count_expected(c.states);
        if (!c.whole) return c.open(c.slots);
        const LiveFigures f = c.grid->solve();
        c.grid.reset();
        c.holding.reset();
        out[c.widest] = from_grid(f, c.states);
        job.done(c.widest);
    };

    job.spread(tasks, threads, [&](std::size_t i) {
        const auto after = std::upper_bound(firsts.begin(), firsts.end(), i) - firsts.begin();
        Column<Play>& c = columns[static_cast<std::size_t>(after) - 1];
        if (c.fault) std::rethrow_exception(c.fault);
        std::size_t k = i - c.first;
        if (k == 0 && c.own > 0) return open(c);
        if (k < c.own) {
            return c.pass(job, static_cast<std::int64_t>(k - 1), i, [&](const std::vector<LiveFigures>& figures) {
                for (std::size_t q = 0; q < c.cells_of.size(); ++q) {
                    const std::size_t e = c.cells_of[q];
                    out[e] = from_grid(figures[q], e == c.widest ? c.states : 0);
                    job.done(e);
                }
            });
        }
        k -= c.own;
        const std::size_t e = c.alone[k];
        out[e] = alone(e);
        job.done(e);
    });
    return out;
}

template <class Play>
std::vector<LiveRules> map_rules(const LiveRules& session, const std::vector<Money>& goals,
                                 const std::vector<Money>& max_losses) {
    std::vector<LiveRules> rules;
    for (const Money& goal : goals) {
        for (const Money& max_loss : max_losses) {
            LiveRules r = session;
            r.goal = goal;
            r.max_loss = max_loss;
            rules.push_back(rounded<Play>(r));
        }
    }
    return rules;
}

}  // namespace

std::vector<MapEntry> solve_map(const Money& base_unit, const Money& initial_balance, const std::vector<Money>& goals,
                                const std::vector<Money>& max_losses, const Wheel& wheel, std::int64_t max_states,
                                Job& job, unsigned threads) {
    const std::function<void()> tick = job.ticker();
    LiveRules session{};
    session.base_unit = base_unit;
    session.initial_balance = initial_balance;
    session.wheel = wheel;
    const std::size_t nl = max_losses.size();
    return map_by_columns<SimulatedPlay, MapEntry>(
        map_rules<SimulatedPlay>(session, goals, max_losses), nl, max_states, job, threads,
        [](const LiveFigures& f, std::int64_t states) { return MapEntry{simulated_value(f), states, Method::Grid}; },
        [&](std::size_t i) {
            const Solution s =
                solve(Simulated{base_unit, initial_balance, goals[i / nl], max_losses[i % nl], wheel}, max_states,
                      tick);
            return MapEntry{s.value, s.states, s.method};
        });
}

std::vector<LiveMapEntry> solve_live_map(const LiveRules& session, const std::vector<Money>& goals,
                                         const std::vector<Money>& max_losses, std::int64_t max_states,
                                         Job& job, unsigned threads) {
    const std::function<void()> tick = job.ticker();
    const std::size_t nl = max_losses.size();
    return map_by_columns<LivePlay, LiveMapEntry>(
        map_rules<LivePlay>(session, goals, max_losses), nl, max_states, job, threads,
        [](const LiveFigures& f, std::int64_t states) { return LiveMapEntry{f, states}; },
        [&](std::size_t i) {
            LiveRules r = session;
            r.goal = goals[i / nl];
            r.max_loss = max_losses[i % nl];
            const LiveFigures f = solve_live<LivePlay>(r, max_states, tick);
            return LiveMapEntry{f, f.states};
        });
}

struct LimitChances::Impl {
    virtual ~Impl() = default;
    virtual std::vector<LimitFigures> figures(const std::vector<std::pair<Money, Money>>& sessions,
                                              std::int64_t max_states, Job& job, unsigned threads) = 0;
};

namespace {

template <class Play>
class LimitChancesOf final : public LimitChances::Impl {
    using Grid = LiveGrid<Play>;
    using Exits = typename Grid::Exits;
    using Pass = typename Grid::Pass;

public:
    explicit LimitChancesOf(const LiveRules& widest) : session_(rounded<Play>(widest)) {
        span_ = (session_.initial_balance.v + session_.goal.v) - (session_.initial_balance.v - session_.max_loss.v);
    }

    std::vector<LimitFigures> figures(const std::vector<std::pair<Money, Money>>& sessions, std::int64_t max_states,
                                      Job& job, unsigned threads) override {
        const std::function<void()> tick = job.ticker();
        std::vector<LimitFigures> out(sessions.size(), LimitFigures{NAN, NAN, NAN, NAN, 0, 0, 0});
        // The batch's grids, their rules held beside them (a grid keeps a reference).
        std::vector<std::unique_ptr<LiveRules>> rules;
        std::vector<std::unique_ptr<Grid>> grids;
        std::vector<std::size_t> of;  // the session each grid answers
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            LiveRules r = session_;
            r.goal = sessions[i].first;
            r.max_loss = sessions[i].second;
            r = rounded<Play>(r);
            if (r.conservative || !plays_at_start<Play>(r) || method_for<Play>(r) != Method::Grid) continue;
            // Steps laid out short of the session's own span would end it early.
            if ((r.initial_balance.v + r.goal.v) - (r.initial_balance.v - r.max_loss.v) > span_) continue;
            rules.push_back(std::make_unique<LiveRules>(r));
            auto grid = std::make_unique<Grid>(*rules.back(), tick, false, span_);
            if (grid->states() > max_states) throw TooManyStates{grid->states(), true};
            within_budget(grid->held_bytes());
            if (layout_.empty()) layout_ = grid->layout();
            if (grid->layout() != layout_) continue;  // laid out otherwise: its own solve
            grids.push_back(std::move(grid));
            of.push_back(i);
        }
        // The marks this batch adds are kept only once all are passed.
        const std::size_t kept = kept_.size();
        try {
            return figures_on(grids, of, std::move(out), job, threads);
        } catch (...) {
            std::erase_if(index_, [&](const auto& entry) { return entry.second >= kept; });
            kept_.resize(kept);
            throw;
        }
    }

private:
    std::vector<LimitFigures> figures_on(const std::vector<std::unique_ptr<Grid>>& grids,
                                         const std::vector<std::size_t>& of, std::vector<LimitFigures> out, Job& job,
                                         unsigned threads) {
        const std::function<void()> tick = job.ticker();
        // Each grid's marks by key: those not kept yet are passed once, on
        // the grid that first needs them; a start that is not a reset is
        // its grid's own, and so is mark 0's reset beside it.
        struct Missing {
            std::size_t grid;
            std::int64_t m;
            bool start;
            Exits* into;
        };
        std::vector<Missing> missing;
        std::vector<std::vector<const Exits*>> by_mark(grids.size());
        std::vector<std::vector<Exits>> own(grids.size());
        Pass probe;
        std::vector<std::int64_t> key;
        std::int64_t states = 0;
        for (std::size_t g = 0; g < grids.size(); ++g) {
            Grid& grid = *grids[g];
            const bool own_start = !grid.start_is_reset();
            own[g].resize(own_start ? 2 : 0);
            if (own_start) {
                missing.push_back({g, 0, true, &own[g][0]});
                missing.push_back({g, 0, false, &own[g][1]});
                states += 2 * grid.mark_states(0, probe);
            }
            for (std::int64_t m = 0; m < grid.goal_cell(); ++m) {
                if (m == 0 && own_start) {
                    by_mark[g].push_back(&own[g][1]);
                    continue;
                }
                grid.mark_key(m, probe, key);
                const auto [it, added] = index_.try_emplace(key, kept_.size());
                if (added) {
                    kept_.emplace_back();
                    missing.push_back({g, m, false, &kept_.back()});
                    states += grid.mark_states(m, probe);
                }
                by_mark[g].push_back(&kept_[it->second]);
                if ((m & 1023) == 0) tick();
            }
        }
        // Room for the marks kept: their exits, each as wide as the widest win.
        const std::int64_t width = grids.empty() ? 0 : grids[0]->widest_net() + 2;
        within_budget(static_cast<double>(kept_.size()) * static_cast<double>(width) * sizeof(double));
        Job::count_expected(states);
        // A grid whose marks are all kept needs no states laid out.
        for (std::size_t g = 0; g < grids.size(); ++g) {
            if (std::any_of(missing.begin(), missing.end(), [&](const Missing& w) { return w.grid == g; })) {
                grids[g]->begin_passes();
            }
        }
        pass(grids, missing, job, threads);
        for (std::size_t g = 0; g < grids.size(); ++g) {
            const Grid& grid = *grids[g];
            const auto f = grid.folded(by_mark[g], own[g].empty() ? nullptr : &own[g][0]);
            out[of[g]] = {f.won,         f.rounds,        f.mean_d,          grid.offset(),
                          grid.states(), grid.goal_cell(), grid.widest_mark()};
            tick();
        }
        return out;
    }

    // The missing marks on up to `threads` workers, a pass each: a worker
    // takes the next mark in order and keeps the pass of the grid it last
    // worked on where it can, laid out afresh for another grid.
    template <class Missing>
    static void pass(const std::vector<std::unique_ptr<Grid>>& grids, const std::vector<Missing>& missing, Job& job,
                     unsigned threads) {
        struct Held {
            Pass pass;
            std::size_t grid = SIZE_MAX;
        };
        std::mutex mutex;
        std::vector<std::unique_ptr<Held>> idle;
        job.spread(missing.size(), threads, [&](std::size_t i) {
            const Missing& want = missing[i];
            std::unique_ptr<Held> held;
            {
                const std::lock_guard lock(mutex);
                auto it = std::find_if(idle.begin(), idle.end(), [&](const auto& h) { return h->grid == want.grid; });
                if (it == idle.end() && !idle.empty()) it = idle.end() - 1;
                if (it != idle.end()) {
                    held = std::move(*it);
                    idle.erase(it);
                }
            }
            if (!held) held = std::make_unique<Held>();
            if (held->grid != want.grid) {
                held->pass = Pass{};
                held->grid = want.grid;
            }
            *want.into = grids[want.grid]->exits(want.m, want.start, held->pass);
            const std::lock_guard lock(mutex);
            idle.push_back(std::move(held));
        });
    }

    LiveRules session_;
    double span_ = 0.0;
    std::vector<std::int64_t> layout_;  // the steps every session of the cache is laid out on
    std::map<std::vector<std::int64_t>, std::size_t> index_;
    std::deque<Exits> kept_;  // by index_: a mark's exits stay where they are as more are kept
};

}  // namespace

LimitChances::LimitChances(const LiveRules& widest, bool simulated) {
    if (simulated) impl_ = std::make_unique<LimitChancesOf<SimulatedPlay>>(widest);
    else impl_ = std::make_unique<LimitChancesOf<LivePlay>>(widest);
}

LimitChances::~LimitChances() = default;

std::vector<LimitFigures> LimitChances::figures(const std::vector<std::pair<Money, Money>>& sessions,
                                                std::int64_t max_states, Job& job, unsigned threads) {
    return impl_->figures(sessions, max_states, job, threads);
}


template <class Play>
std::int64_t grid_states(const LiveRules& rules) {
    const std::function<void()> none = [] {};
    return LiveGrid<Play>(rules, none, false).states();
}

template <class Play>
std::vector<WalkEnd> flow_ends(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick) {
    const LiveRules r = rounded<Play>(rules);
    if (r.conservative || method_for<Play>(r) != Method::Grid) throw NotFlowed{};
    if (!plays_at_start<Play>(r)) {
        const RoundOf<Play> start = start_of<Play>(r);
        return {{static_cast<int>(live::outcome<FastMoney>(start)), start.balance, 1.0}};
    }
    LiveGrid<Play> grid(r, tick, false);
    if (grid.states() > max_states) throw TooManyStates{grid.states(), true};
    within_budget(grid.held_bytes());
    Job::count_expected(grid.states());
    return grid.solve_ends();
}

template <class Play>
std::optional<Walk> walk_on_grid(const LiveRules& r, std::int64_t max_visits, bool band,
                                 const std::function<void()>& tick) {
    if ((r.conservative && !Play::conservative) || method_for<Play>(r) != Method::Grid || !plays_at_start<Play>(r)) {
        return std::nullopt;
    }
    LiveGrid<Play> grid(r, tick, false);
    return grid.walk(max_visits, band);
}

template std::optional<Walk> walk_on_grid<LivePlay>(const LiveRules&, std::int64_t, bool,
                                                    const std::function<void()>&);
template std::optional<Walk> walk_on_grid<SimulatedPlay>(const LiveRules&, std::int64_t, bool,
                                                         const std::function<void()>&);
template std::vector<WalkEnd> flow_ends<LivePlay>(const LiveRules&, std::int64_t, const std::function<void()>&);
template std::vector<WalkEnd> flow_ends<SimulatedPlay>(const LiveRules&, std::int64_t, const std::function<void()>&);
template std::int64_t grid_states<LivePlay>(const LiveRules&);
template std::int64_t grid_states<SimulatedPlay>(const LiveRules&);
template LiveFigures solve_live_on_grid<LivePlay>(const LiveRules&, std::int64_t, const std::function<void()>&, bool);
template LiveFigures solve_live_on_grid<SimulatedPlay>(const LiveRules&, std::int64_t, const std::function<void()>&,
                                                       bool);

}  // namespace tolvane::exact
