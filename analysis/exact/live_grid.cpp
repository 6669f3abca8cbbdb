// The live session solved on the grid of cents.hpp, outside the
// "Conservative" mode and with pairs that return alike: then a state is a
// mark, a step and a balance, a loss moves to the next step, a win to a
// higher balance of the same step or to a reset at a new mark. Marks are
// solved from the highest down, one mark's rows at a time: its steps from the
// last down, each from its highest balance down, with the mark's own reset
// (a win landing on the mark exactly) as the one unknown. The amounts come
// from one round of live play's progression per step and number group, the
// loss limit's and the goal's place from its loop test, each ended state's
// outcome from its outcome rule; `check` plays every state's round as well.
#include "live.hpp"

#include "budget.hpp"
#include "cents.hpp"
#include "grid.hpp"
#include "live_chain.hpp"
#include "live_round.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace tolvane::exact {

namespace {

// A value as a + c x, x the figures of the mark's reset state, not known
// until its own equation is solved; E[rounds**2] as a + c x2 + d x1, since
// the rounds after a return add to those before it.
// The chain's value slots first (live_chain.hpp), then E[rounds**2], c and d.
constexpr std::size_t kRoundsSq = kWidth, kC = kWidth + 1, kD = kWidth + 2, kCellWidth = kWidth + 3;
struct Cell {
    double v[kCellWidth];
};

// The sum over a round's numbers, each weighed by its odds, settled into
// the state's own figures: numbers with odds `self` repeat the state and are
// moved across; `total` is the odds of all the numbers, `inverse` 1 / total
// (by value: the cells written could otherwise alias them).
inline void settle_cell(const Cell& sum, double self, double total, double inverse, Cell& out) {
    if (self == 0) {
        for (std::size_t k = 0; k < kRounds; ++k) out.v[k] = sum.v[k] * inverse;
        const double rounds = (sum.v[kRounds] + total) * inverse;
        out.v[kRounds] = rounds;
        out.v[kRoundsSq] = (sum.v[kRoundsSq] + 2.0 * sum.v[kRounds] + total) * inverse;
        out.v[kC] = sum.v[kC] * inverse;
        out.v[kD] = (sum.v[kD] + 2.0 * sum.v[kC]) * inverse;
        return;
    }
    const double stay = total - self;
    if (!(stay > 0.0)) throw NeverEnds{};
    for (std::size_t k = 0; k < kRounds; ++k) out.v[k] = sum.v[k] / stay;
    const double rounds = (sum.v[kRounds] + total) / stay;
    const double c = sum.v[kC] / stay;
    out.v[kRounds] = rounds;
    out.v[kRoundsSq] = (sum.v[kRoundsSq] + 2.0 * sum.v[kRounds] + total + 2.0 * self * rounds) / stay;
    out.v[kC] = c;
    out.v[kD] = (sum.v[kD] + 2.0 * sum.v[kC] + 2.0 * self * c) / stay;
}

TOLVANE_ALWAYS_INLINE void add(Cell& sum, const Cell& v, double w) noexcept {
    for (std::size_t k = 0; k < kCellWidth; ++k) sum.v[k] += w * v.v[k];
}

class LiveGrid {
public:
    LiveGrid(const LiveRules& r, const std::function<void()>& tick, bool check)
        : r_(r), tick_(tick), check_(check), reset_bet_(reset_bet_of(r)) {
        conservative_ = r.conservative;
        const Node start = first_node(r);
        origin_ = cents_of(start.balance.v);
        // Balances stay ints only with an int base unit: any other stake makes
        // them floats from the first round on, and an int start plays as the
        // float of its value does.
        ints_ = start.balance.is_int && r.base_unit.is_int;
        offset_ = start.balance.v;
        const double floor = r.initial_balance.v - r.max_loss.v;
        const double top = r.initial_balance.v + r.goal.v;
        if (!(std::fabs(floor) < kGridLimit) || !(std::fabs(top) < kGridLimit)) throw OffGrid{};
        lay_out_steps(top - floor);
        find_limits(floor, top);
    }

    std::int64_t states() const noexcept { return states_; }
    std::int64_t widest_mark() const noexcept { return widest_mark_; }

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
        return static_cast<double>(widest_mark_) * per_state + (ends + 2.0 * static_cast<double>(widest_ + 1)) * sizeof(Cell);
    }

    LiveFigures solve() {
        lay_out_ends();
        if (conservative_) return solve_chained();
        std::vector<std::int64_t> lo(n_ + 2, 0), len(n_ + 2, 0), at(n_ + 2, 0);
        for (std::int64_t m = goal_ - 1; m >= 0; --m) {
            std::size_t total = 0;
            for (std::size_t s = 2; s <= n_; ++s) {
                lo[s] = std::max(play_[s], m - cum_[s - 1]);
                len[s] = std::max<std::int64_t>(0, m - lo[s]);
                at[s] = static_cast<std::int64_t>(total);
                total += static_cast<std::size_t>(len[s]);
            }
            grow(total);
            reset(m) = unknown();
            for (std::size_t s = n_; s >= 2; --s) solve_row(m, s, lo, len, at);
            solve_reset(m, lo, at);
        }
        return figures(reset(0));
    }

private:
    double amount(std::int64_t c) const noexcept { return static_cast<double>(origin_ + c * cell_) / 100.0; }
    std::int64_t cell_of(const Money& m) const {
        const std::int64_t d = cents_of(m.v) - origin_;
        if (d % cell_ != 0 || m.is_int != ints_) throw OffGrid{};
        return d / cell_;
    }
    std::int64_t cents_cell(std::int64_t cents) const { return ceil_div(cents - origin_, cell_); }

    Round round_of(std::int64_t balance, std::int64_t mark, const Money& bet, std::int64_t step, bool covered) const {
        const Money b{static_cast<double>(balance) / 100.0, ints_};
        const Money mk{static_cast<double>(mark) / 100.0, ints_};
        return round_at(r_, reset_bet_, {b, mk, bet, step, 0, r_.first_before, r_.second_before}, covered);
    }

    // Each step's round played once per number group at the start balance,
    // under a mark no balance reaches, its amounts in cents until the cell is known.
    void lay_out_steps(double span) {
        const Calls calls{};
        const std::int64_t above = static_cast<std::int64_t>(kGridLimit) * 100 - 1;
        Money bet = first_node(r_).bet;
        for (std::int64_t s = 1;; ++s) {
            if (steps_.size() >= kMaxSteps) throw TooManySteps{kMaxSteps};
            tick_();
            Round t = round_of(origin_, above, bet, s, true);
            live::pay<FastMoney>(t, calls);
            Step st{};
            st.bet = t.bet_amount;
            const std::int64_t paid = origin_ - cents_of(t.balance.v);
            if (paid <= 0 || t.balance.is_int != ints_) throw OffGrid{};
            const Groups groups = groups_at(r_.wheel, s, r_.first_before, r_.second_before);
            for (int g = 0; g < groups.size; ++g) {
                Round u = t;
                live::settle<FastMoney>(u, calls, std::int64_t{groups.items[g].number});
                if (u.balance.is_int != ints_ || bits(u.initial_balance_1.v) != bits(t.initial_balance_1.v) ||
                    (u.step != s && u.step != s + 1)) {
                    throw OffGrid{};
                }
                st.add_group(groups.items[g], u.step == s + 1, cents_of(u.balance.v) - origin_);
                if (u.step == s + 1) bet = u.bet_amount;
            }
            if (!st.loses || st.pay != paid) throw OffGrid{};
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
        if (ints_) g = std::lcm(g, std::int64_t{100});
        cell_ = g == 0 ? 1 : g;
        for (Step& st : steps_) {
            st.pay /= cell_;
            double self = 0;
            for (int w = 0; w < st.wins; ++w) {
                st.net[w] /= cell_;
                widest_ = std::max(widest_, st.net[w]);
                if (st.net[w] == 0) self += st.weight[w];
            }
            self_.push_back(self);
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
        if (!plays(origin_, 1, first_node(r_).bet) || !plays(origin_, 1, reset_bet_)) throw OffGrid{};
        const std::int64_t goal_cents = least_cents(top, [&](std::int64_t k) { return !plays(k, 1, reset_bet_); });
        goal_ = cents_cell(goal_cents);
        if (goal_ <= 0) throw OffGrid{};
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
        if (play_[1] > 0) throw OffGrid{};  // the start plays
        // Marks hold 0 to the goal less one; a reset at each plays, as the start does.
        if (least_cents(floor + reset_bet_.v, [&](std::int64_t c) { return plays(c, 1, reset_bet_); }) > origin_) {
            throw OffGrid{};
        }
        cum_.assign(n_ + 1, 0);
        for (std::size_t s = 1; s <= n_; ++s) cum_[s] = cum_[s - 1] + steps_[s - 1].pay;
        reach_.assign(n_ + 1, 0);
        for (std::size_t s = 2; s <= n_; ++s) reach_[s] = cum_[s - 1];
        if (conservative_) find_drops();

        double total = static_cast<double>(goal_);  // the marks' resets, then the rows
        double widest = 0;                           // the highest mark's rows, the widest
        for (std::size_t s = first_row(); s <= n_; ++s) {
            total += sum_clamped(0, goal_ - 1, play_[s], reach_[s]);
            widest += sum_clamped(goal_ - 1, goal_ - 1, play_[s], reach_[s]);
        }
        states_ = total < 9.0e18 ? static_cast<std::int64_t>(total) : INT64_MAX;
        widest_mark_ = widest < 9.0e18 ? static_cast<std::int64_t>(widest) : INT64_MAX;
    }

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
        if (to < 1 || to > static_cast<std::int64_t>(s)) throw OffGrid{};
        return static_cast<std::size_t>(to);
    }

    // The marks from the highest down, each a chain of its reset and rows
    // solved by strongly connected parts: a drop leads back to a lower step.
    LiveFigures solve_chained() {
        MarkChain chain(tick_, r_.wheel.total());
        std::vector<std::int64_t> lo(n_ + 2, 0), at(n_ + 2, 0);
        std::int64_t largest = 0;
        for (std::int64_t m = goal_ - 1; m >= 0; --m) {
            std::int64_t total = 1;  // the reset first
            for (std::size_t s = 1; s <= n_; ++s) {
                lo[s] = std::max(play_[s], m - reach_[s]);
                at[s] = total;
                total += std::max<std::int64_t>(0, m - lo[s]);
            }
            chain.clear(static_cast<std::size_t>(total));
            chain.begin_state();
            chain_round(chain, m, 1, m, lo, at);
            for (std::size_t s = 1; s <= n_; ++s) {
                for (std::int64_t i = lo[s]; i < m; ++i) {
                    chain.begin_state();
                    chain_round(chain, m, s, i, lo, at);
                }
                ticks(std::max<std::int64_t>(0, m - lo[s]));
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

    // The round from balance i of step s under mark m (the reset where i is
    // m at step 1) as the chain's edges, the loss first: the chain's walk
    // takes the wins first.
    void chain_round(MarkChain& chain, std::int64_t m, std::size_t s, std::int64_t i,
                     const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& at) const {
        const Step& st = steps_[s - 1];
        const auto node = [&](std::size_t row, std::int64_t c) {
            if (c < lo[row] || c >= m) throw OffGrid{};  // never: the rows hold every state a round reaches
            return static_cast<std::int32_t>(at[row] + (c - lo[row]));
        };
        const auto outside = [&](const Cell& c, double weight) {
            Values v{};
            std::copy_n(c.v, kRounds + 1, v.begin());
            chain.outside(v, c.v[kRoundsSq], weight);
        };
        const std::int64_t j = i - st.pay;
        if (s < n_ && j >= play_[s + 1]) {
            chain.edge(node(s + 1, j), st.lost);
        } else {
            const std::int64_t e = j - ends_lo_[s + 1];
            if (e < 0 || e >= static_cast<std::int64_t>(ends_[s + 1].size())) throw OffGrid{};
            outside(ends_[s + 1][static_cast<std::size_t>(e)], st.lost);
        }
        for (int w = 0; w < st.wins; ++w) {
            const std::int64_t k = i + st.net[w];
            if (k == m) {
                chain.edge(0, st.weight[w]);
            } else if (k > m) {
                outside(resets_[static_cast<std::size_t>(k & mask_)], st.weight[w]);
            } else {
                chain.edge(node(win_step(m, s, k), k), st.weight[w]);
            }
        }
        if (check_) verify(m, s, i);
    }

    LiveFigures figures(const Cell& x) const {
        LiveFigures f{};
        for (std::size_t o = 0; o < kOutcomes; ++o) {
            f.chance[o] = x.v[kChance + o];
            f.balance[o] = x.v[kBalance + o];
            f.balance_sq[o] = x.v[kBalanceSq + o];
        }
        f.rounds = x.v[kRounds];
        f.rounds_sq = x.v[kRoundsSq];
        f.states = states_;
        f.largest_part = 0;
        f.pair_in_state = false;
        f.on_grid = true;
        f.offset = offset_;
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
        for (std::int64_t k = goal_; k <= goal_ + widest_; ++k) reset(k) = ended(k * cell_ + origin_, 1, reset_bet_);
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
        const Round t = round_of(cents, cents, bet, static_cast<std::int64_t>(s), false);
        if (live::playing<FastMoney>(t, Calls{})) throw OffGrid{};
        const auto o = static_cast<std::size_t>(live::outcome<FastMoney>(t));
        const double d = t.balance.v - offset_;
        Cell c{};
        c.v[kChance + o] = 1.0;
        c.v[kBalance + o] = d;
        c.v[kBalanceSq + o] = d * d;
        return c;
    }

    Cell& reset(std::int64_t k) { return resets_[static_cast<std::size_t>(k & mask_)]; }

    static Cell unknown() {
        Cell c{};
        c.v[kC] = 1.0;
        return c;
    }

    // Grown a tick at a time: the widest mark's rows can take a hundred
    // megabytes, and touching them all at once keeps the signal checks waiting.
    void grow(std::size_t total) {
        if (cells_.size() >= total) return;
        cells_.reserve(total);
        while (cells_.size() < total) {
            cells_.resize(std::min(total, cells_.size() + kCellsPerTick));
            tick_();
        }
    }

    void ticks(std::int64_t cells) {
        for (done_ += static_cast<std::uint64_t>(cells); done_ >= kCellsPerTick; done_ -= kCellsPerTick) tick_();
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
        const double total = r_.wheel.total(), inverse = r_.wheel.inverse();
        for (std::int64_t i = m - 1; i >= row_lo; --i) {
            const std::int64_t j = i - st.pay;
            Cell sum{};
            add(sum, j >= next_play ? next[j - next_lo] : ends[j - ends_lo], lost);
            for (int w = 0; w < st.wins; ++w) {
                const std::int64_t k = i + st.net[w];
                if (k == i) continue;
                add(sum, k < m ? row[k - row_lo] : reset(k), st.weight[w]);
            }
            settle_cell(sum, self, total, inverse, row[i - row_lo]);
            if (check_) verify(m, s, i);
        }
        ticks(len[s]);
    }

    // The reset state of mark m: its equation solved for x.
    void solve_reset(std::int64_t m, const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& at) {
        const Step& st = steps_[0];
        const std::int64_t j = m - st.pay;
        Cell sum{};
        if (n_ >= 2 && j >= play_[2]) {
            add(sum, cells_[static_cast<std::size_t>(at[2] + (j - lo[2]))], st.lost);
        } else {
            add(sum, ends_[2][static_cast<std::size_t>(j - ends_lo_[2])], st.lost);
        }
        for (int w = 0; w < st.wins; ++w) {
            if (st.net[w] > 0) add(sum, reset(m + st.net[w]), st.weight[w]);
        }
        if (check_) verify(m, 1, m);
        Cell t{};
        settle_cell(sum, self_[0], r_.wheel.total(), r_.wheel.inverse(), t);
        const double stay = 1.0 - t.v[kC];
        if (!(stay > 0.0)) throw NeverEnds{};
        Cell& x = reset(m);
        for (std::size_t k = 0; k <= kRounds; ++k) x.v[k] = t.v[k] / stay;
        x.v[kRoundsSq] = (t.v[kRoundsSq] + t.v[kD] * x.v[kRounds]) / stay;
        x.v[kC] = 0.0;
        x.v[kD] = 0.0;
    }

    // The round at balance i of step s under mark m, played by the rules
    // and compared with where the grid sends each number group.
    void verify(std::int64_t m, std::size_t s, std::int64_t i) const {
        const Money& bet = s == 1 && i == m ? reset_bet_ : steps_[s - 1].bet;
        verify(round_of(origin_ + i * cell_, origin_ + m * cell_, bet, static_cast<std::int64_t>(s), true), m, s, i);
        // The start as live play sets it up, its balance an int where given
        // as one: it must play as the reset of mark 0.
        if (m == 0 && s == 1 && i == 0) verify(round_at(r_, reset_bet_, first_node(r_), true), 0, 1, 0);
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
            bool agrees = false;
            try {
                agrees = lands_as_grid(u, m, s, i, number);
            } catch (const OffGrid&) {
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
            return plays || ended(origin_ + at * cell_, s + 1, u.bet_amount).v[kChance + outcome] == 1.0;
        }
        int w = 0;
        while (w < st.wins && st.number[w] != number) ++w;
        if (w == st.wins) return false;
        const std::int64_t k = i + st.net[w];
        if (k < m) return plays && u.step == static_cast<std::int64_t>(win_step(m, s, k)) && at == k && mark == m;
        if (u.step != 1 || at != k || mark != k || !same(u.bet_amount, reset_bet_) || plays != (k < goal_)) {
            return false;
        }
        return plays || resets_[static_cast<std::size_t>(k & mask_)].v[kChance + outcome] == 1.0;
    }

    const LiveRules& r_;
    const Calls calls_{};
    const std::function<void()>& tick_;
    bool check_;
    Money reset_bet_;
    Money last_bet_{};
    std::int64_t origin_ = 0, cell_ = 1;
    bool ints_ = false;
    double offset_ = 0.0;
    std::vector<Step> steps_;
    std::vector<double> self_;        // by step: the odds of the numbers whose win adds nothing (the state repeats)
    std::size_t n_ = 1;               // the last step that plays somewhere
    std::int64_t goal_ = 0;           // least cell that reaches the goal
    std::int64_t widest_ = 0;         // the largest net of a win
    std::vector<std::int64_t> play_;  // play_[s]: least cell that plays at step s
    std::vector<std::int64_t> cum_;   // cum_[s]: stakes of steps 1..s, in cells
    std::vector<std::int64_t> reach_;  // reach_[s]: how far below its mark step s's row reaches
    bool conservative_ = false;
    std::vector<std::int64_t> gain_;     // gain_[s]: cents; a win at step s leaving less to the mark drops
    std::vector<std::int64_t> drop_to_;  // by the gap to the mark, in cells: the step a drop lands on
    std::vector<std::int64_t> ends_lo_;
    std::vector<std::vector<Cell>> ends_;  // ends_[s]: the states a loss onto step s ends, from ends_lo_[s]
    std::vector<Cell> resets_;        // the resets of marks m to m + widest, by cell & mask_
    std::int64_t mask_ = 0;
    std::vector<Cell> cells_;         // the rows of the mark being solved
    std::int64_t states_ = 0, widest_mark_ = 0;
    std::uint64_t done_ = 0;
};

}  // namespace

std::optional<LiveFigures> solve_live_on_grid(const LiveRules& rules, std::int64_t max_states,
                                              const std::function<void()>& tick, bool check) {
    try {
        LiveGrid grid(rules, tick, check);
        if (grid.states() > max_states) throw TooManyStates{grid.states(), true};
        within_budget(grid.held_bytes());
        return grid.solve();
    } catch (const OffGrid&) {
        return std::nullopt;
    }
}

}  // namespace tolvane::exact
