// The grid solve of the simulated session: on the grid of cents.hpp, the
// amounts taken from the strategy's own spin (one spin per step and group,
// at the start balance), the loss limit's and the goal's place found with
// the strategy's own loop test; `check` spins every state as well.
#include "grid.hpp"

#include "budget.hpp"
#include "cents.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#if !defined(TOLVANE_GRID_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#include <emmintrin.h>
#define TOLVANE_GRID_SSE2 1
#else
#define TOLVANE_GRID_SSE2 0
#endif

namespace tolvane::exact {

namespace {

bool same_state(const State& a, const State& b) noexcept {
    return same(a.balance, b.balance) && same(a.mark, b.mark) && same(a.bet, b.bet) && a.step == b.step;
}

// A value as a + c * x, x being the value of the mark's reset state, not
// known until that state's own equation is solved: a return to the mark is
// the only cycle.
struct Cell {
    double chance, spins, balance, c;
};
static_assert(sizeof(Cell) == 4 * sizeof(double), "the bulk loop reads a cell as four doubles");

TOLVANE_ALWAYS_INLINE void add(Cell& sum, const Cell& v, double w) noexcept {
    sum.chance += w * v.chance;
    sum.spins += w * v.spins;
    sum.balance += w * v.balance;
    sum.c += w * v.c;
}

// x = (sum of the others + total * one spin) / total, total being the odds
// of all the numbers, a self-loop moved across; times 1 / total where
// nothing loops, as the bulk loop does it; `inverse` is 1 / total.
TOLVANE_ALWAYS_INLINE Cell settled(const Cell& sum, double self, double total, double inverse) {
    if (self == 0) {
        return {sum.chance * inverse, (sum.spins + total) * inverse, sum.balance * inverse, sum.c * inverse};
    }
    const double d = total - self;
    if (!(d > 0.0)) throw NeverEnds{};
    return {sum.chance / d, (sum.spins + total) / d, sum.balance / d, sum.c / d};
}

Value value_of(const Cell& v, const Value& x) noexcept {
    return {v.chance + v.c * x.chance, v.spins + v.c * x.spins, v.balance + v.c * x.final_balance};
}

Value ended_value(const Rules& r, const State& s) { return {reached(r, s) ? 1.0 : 0.0, 0.0, s.balance.v}; }

}  // namespace

// --- the plan --------------------------------------------------------------

double Plan::amount(std::int64_t c) const noexcept { return static_cast<double>(origin + c * cell) / 100.0; }

std::int64_t Plan::cell_of(const Money& m) const {
    const std::int64_t d = cents_of(m.v) - origin;
    if (d % cell != 0 || m.is_int != ints) throw OffGrid{};
    return d / cell;
}

Plan::Plan(const Rules& widest, std::int64_t max_states) {
    const State start = first_state(widest);
    const Money start_balance = start.balance;
    origin = cents_of(start_balance.v);
    ints = widest.initial_balance.is_int && widest.base_unit.is_int;
    const double floor = widest.initial_balance.v - widest.max_loss.v;
    const double top = widest.initial_balance.v + widest.goal.v;
    if (!(std::fabs(floor) < kGridLimit) || !(std::fabs(top) < kGridLimit)) throw OffGrid{};
    const double span = top - floor;

    // Each step spun once per number group at the start balance (no reset:
    // the mark lies above every balance), its amounts in cents for now.
    const Money probe{amount(0), ints};
    const Money above{kGridLimit, ints};
    Money bet = widest.reset_bet;
    for (std::int64_t s = 1;; ++s) {
        // Each step holds a state at least: past max_states steps there are
        // more states than that; past kMaxSteps the stakes grow too slowly
        // against the loss limit for the grid to be worth laying out.
        if (static_cast<std::int64_t>(steps.size()) > max_states) throw TooManyStates{max_states + 1, false};
        if (steps.size() >= kMaxSteps) throw TooManySteps{kMaxSteps};
        Step st{};
        st.bet = bet;
        const State at{probe, above, bet, s};
        const Groups groups = number_classes(widest.wheel, s);
        for (int g = 0; g < groups.size; ++g) {
            const State n = next_state(widest, at, groups.items[g].number);
            if (n.step != s && n.step != s + 1) throw OffGrid{};
            st.add_group(groups.items[g], n.step == s + 1, cents_of(n.balance.v) - origin);
            if (n.step == s + 1) bet = n.bet;
        }
        if (!st.loses || st.pay != cents_of(st.bet.v)) throw OffGrid{};
        steps.push_back(st);
        // The session's loop test fails at every balance below the goal
        // once the stake is more than the span: no later step is reached.
        if (st.bet.v > span) break;
    }

    // The cell: the greatest common divisor of all a spin moves a balance
    // by, the start's own spin included (its first stake is 10 base units
    // unrounded).
    std::int64_t g = 0;
    for (const Step& st : steps) {
        g = std::gcd(g, st.pay);
        for (int w = 0; w < st.wins; ++w) g = std::gcd(g, st.net[w]);
    }
    const Groups first = number_classes(widest.wheel, 1);
    std::int64_t start_net = 0;
    for (int i = 0; i < first.size; ++i) {
        const std::int64_t moved = cents_of(next_state(widest, start, first.items[i].number).balance.v) - origin;
        g = std::gcd(g, moved);
        start_net = std::max(start_net, moved);
    }
    if (ints) g = std::lcm(g, std::int64_t{100});
    cell = g == 0 ? 1 : g;
    // The start then spins as the reset state at its balance does: the
    // balance's int or float makes no difference below the grid's limit.
    start_is_reset = bits(start.bet.v) == bits(widest.reset_bet.v);
    widest_net = start_net / cell;

    for (Step& st : steps) {
        st.pay /= cell;
        st.moves = true;
        for (int w = 0; w < st.wins; ++w) {
            st.net[w] /= cell;
            st.widest = std::max(st.widest, st.net[w]);
            st.moves = st.moves && st.net[w] > 0;
            st.bulk_net[w] = st.net[w];
            st.bulk_weight[w] = st.weight[w];
        }
        // A group no number falls in reads a cell already solved, weighing nothing.
        for (int w = st.wins; w < 3; ++w) st.bulk_net[w] = st.wins > 0 ? st.net[0] : 0;
        st.moves = st.moves && st.wins > 0;
        widest_net = std::max(widest_net, st.widest);
    }
}

// --- a session on the plan ---------------------------------------------------

GridSession::GridSession(const Plan& plan, const Rules& rules) : plan_(plan), rules_(rules) {
    start_ = first_state(rules);
    const std::size_t n = plan.steps.size();
    const double floor = rules.initial_balance.v - rules.max_loss.v;
    const double top = rules.initial_balance.v + rules.goal.v;
    if (!(std::fabs(floor) < kGridLimit) || !(std::fabs(top) < kGridLimit)) throw OffGrid{};

    // The goal and each step's loss limit, found with the loop test itself.
    const auto at_cents = [&](std::int64_t k, std::size_t s) {
        const Money b{static_cast<double>(k) / 100.0, plan.ints};
        const Money bet = s <= n ? plan.steps[s - 1].bet : plan.steps[n - 1].bet;
        return State{b, b, bet, static_cast<std::int64_t>(s)};
    };
    const std::int64_t goal_cents = least_cents(top, [&](std::int64_t k) { return reached(rules, at_cents(k, 1)); });
    goal_ = ceil_div(goal_cents - plan.origin, plan.cell);
    play_.assign(n + 2, goal_);
    for (std::size_t s = 1; s <= n; ++s) {
        const double guess = floor + plan.steps[s - 1].bet.v;
        if (!(guess * 100.0 < static_cast<double>(goal_cents))) continue;  // plays nowhere below the goal
        if (!playing(rules, at_cents(goal_cents - 1, s))) continue;
        const std::int64_t k = least_cents(guess, [&](std::int64_t c) {
            return c >= goal_cents || playing(rules, at_cents(c, s));
        });
        play_[s] = std::min(goal_, ceil_div(k - plan.origin, plan.cell));
    }
    // Past the plan's last step nothing plays: its stake is more than the span.
    if (play_[n] < goal_) throw OffGrid{};

    cum_.assign(n + 1, 0);
    first_cum_.assign(n + 1, 0);
    for (std::size_t s = 1; s <= n; ++s) {
        cum_[s] = cum_[s - 1] + plan.steps[s - 1].pay;
        first_cum_[s] = first_cum_[s - 1] + plan.steps[s - 1].pay;
    }

    // The start's own spin: where each group leads, on the grid.
    const Groups first = number_classes(rules.wheel, 1);
    for (int i = 0; i < first.size; ++i) {
        const State next = next_state(rules, start_, first.items[i].number);
        Successor succ{first.items[i].weight, next, plan.cell_of(next.balance), false, !playing(rules, next)};
        if (next.step == 2) {
            succ.loss = true;
            if (!succ.ended) {
                if (n < 2 || !same(next.bet, plan.steps[1].bet) || !same(next.mark, start_.balance) ||
                    succ.cell < play_[2]) {
                    throw OffGrid{};
                }
                const std::int64_t paid = -succ.cell;
                for (std::size_t s = 1; s <= n; ++s) first_cum_[s] = cum_[s] - plan.steps[0].pay + paid;
            }
        } else if (!succ.ended && !(next.step == 1 && same(next.mark, next.balance) &&
                                   same(next.bet, rules.reset_bet) && succ.cell >= 0)) {
            throw OffGrid{};
        }
        start_next_.push_back(succ);
    }

    // A mark above the start reaches step s only when the highest balance of
    // step s - 1 (the reset itself for step 2) still plays after a loss.
    need_.assign(n + 1, play_[1]);
    for (std::size_t s = 2; s <= n; ++s) {
        const Step& before = plan.steps[s - 2];
        const std::int64_t below_mark = s > 2 && cum_[s - 2] > 0 ? 1 : 0;
        need_[s] = std::max(need_[s - 1], play_[s] + before.pay + below_mark);
    }

    // The states: per playing mark its reset state and its rows, each row
    // the balances a step can hold there; one more for the start.
    const std::int64_t last = goal_ - 1;
    const std::int64_t first_mark = std::max<std::int64_t>(1, play_[1]);
    double total = 1;
    std::int64_t mark0 = play_[1] <= 0 ? 1 : 0;
    double widest = 0;
    if (last >= first_mark) total += static_cast<double>(last - first_mark + 1);
    for (std::size_t s = 2; s <= n; ++s) {
        const std::int64_t cap = cum_[s - 1];
        const std::int64_t from = std::max(first_mark, need_[s]);
        if (cap == 0) {
            if (last >= std::max(from, play_[s])) total += static_cast<double>(last - std::max(from, play_[s]) + 1);
        } else {
            total += sum_clamped(from, last, play_[s], cap);
        }
        mark0 += std::max<std::int64_t>(0, row_high(s, 0) - row_low(s, 0) + 1);
        widest += static_cast<double>(std::max<std::int64_t>(0, row_high(s, last) - row_low(s, last) + 1));
    }
    total += static_cast<double>(mark0);
    widest = std::max(widest + 1, static_cast<double>(mark0));
    marks_ = std::max<std::int64_t>(0, last - first_mark + 1) + 1;
    states_ = total < 9.0e18 ? static_cast<std::int64_t>(total) : INT64_MAX;
    widest_ = static_cast<std::int64_t>(widest);
}

// The rows of mark m: at step s the balances from the lower of its loss
// limit and the mark less every stake since the reset, up to below the mark
// (the mark itself while no stake has cost anything yet).
std::int64_t GridSession::row_low(std::size_t s, std::int64_t m) const {
    const std::int64_t spent = m == 0 ? std::max(cum_[s - 1], first_cum_[s - 1]) : cum_[s - 1];
    return std::max(play_[s], m - spent);
}

std::int64_t GridSession::row_high(std::size_t s, std::int64_t m) const {
    if (m > 0 && m < need_[s]) return row_low(s, m) - 1;  // not reached
    const std::int64_t spent = m == 0 ? std::min(cum_[s - 1], first_cum_[s - 1]) : cum_[s - 1];
    return spent == 0 ? std::min(m, goal_ - 1) : m - 1;
}

std::int64_t GridSession::relative_play(std::size_t s, std::int64_t base) const {
    const std::int64_t low = s == 1 ? 0 : -cum_[std::min(s - 1, cum_.size() - 1)];
    return std::clamp(play_[s] - base, low, std::max(low, goal_ - base));
}

bool GridSession::holds_start_of(std::int64_t m, const GridSession& other) const {
    if (!plan_.start_is_reset || m < 0 || m >= goal_ || m < play_[1] || other.goal_ != goal_ - m) return false;
    for (std::size_t s = 1; s < play_.size(); ++s) {
        if (relative_play(s, m) != other.relative_play(s, 0)) return false;
    }
    return true;
}

namespace {

// The solve of one session, mark by mark from the highest down.
class MarkRows {
public:
    MarkRows(const Plan& plan, const Rules& rules, const std::function<void()>& tick, bool check,
             const Money& start_mark)
        : plan_(plan), rules_(rules), tick_(tick), check_(check), start_mark_(start_mark) {
        std::size_t width = 1;
        while (width <= static_cast<std::size_t>(plan.widest_net)) width <<= 1;
        ring_.assign(width, Cell{0, 0, 0, 0});
        mask_ = static_cast<std::int64_t>(width - 1);
        lo_.assign(plan.steps.size() + 2, 0);
        len_.assign(plan.steps.size() + 2, 0);
        at_.assign(plan.steps.size() + 2, 0);
    }

    // The value of a reset at mark j, for a mark not solved.
    Cell ended_at(std::int64_t j, bool reached_goal) const {
        return {reached_goal ? 1.0 : 0.0, 0.0, plan_.amount(j), 0.0};
    }
    Cell& reset(std::int64_t j) { return ring_[static_cast<std::size_t>(j & mask_)]; }

    // Lays out the values of sessions that a loss ends, balances lo to hi.
    void lay_out_ends(std::int64_t lo, std::int64_t hi) {
        ended_lo_ = lo;
        ended_.clear();
        for (std::int64_t j = lo; j <= hi; ++j) ended_.push_back({0, 0, plan_.amount(j), 0});
    }
    const Cell* ended(std::int64_t j) const { return &ended_[static_cast<std::size_t>(j - ended_lo_)]; }

    // Lays out mark m's rows: step s from lo[s], len[s] cells.
    void lay_out(const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& hi) {
        std::size_t total = 0;
        for (std::size_t s = 2; s < lo.size(); ++s) {
            lo_[s] = lo[s];
            len_[s] = std::max<std::int64_t>(0, hi[s] - lo[s] + 1);
            at_[s] = total;
            // Past the row's end, room for the resets its wins reach.
            total += static_cast<std::size_t>(len_[s] + plan_.steps[s - 1].widest + 1);
        }
        // Grown 256 cells a tick: the widest mark's rows can take a hundred
        // megabytes, and touching them all at once keeps the signal checks
        // (and other threads) waiting for a tenth of a second.
        if (cells_.size() < total) cells_.reserve(total);
        while (cells_.size() < total) {
            cells_.resize(std::min(total, cells_.size() + kCellsPerTick));
            tick_();
        }
    }

    const Cell* row_cell(std::size_t s, std::int64_t i) const {
        if (s >= len_.size() || i < lo_[s] || i >= lo_[s] + len_[s]) return nullptr;
        return &cells_[at_[s] + static_cast<std::size_t>(i - lo_[s])];
    }

    // The rows of mark m, from the last step down, each from its highest
    // balance down: a loss leads to the next step, a win to a higher balance
    // of the same step or to a reset.
    void solve_rows(std::int64_t m, const std::vector<std::int64_t>& play) {
        const std::size_t n = plan_.steps.size();
        for (std::size_t s = n; s >= 2; --s) {
            const Step& st = plan_.steps[s - 1];
            if (len_[s] == 0) continue;
            Cell* row = &cells_[at_[s]];
            const std::int64_t lo = lo_[s];
            const bool next = s + 1 <= n && len_[s + 1] > 0;
            const Cell* next_row = next ? &cells_[at_[s + 1]] : nullptr;
            const std::int64_t next_lo = next ? lo_[s + 1] : 0;
            const double lost = st.lost;
            const double total = rules_.wheel.total(), inverse = rules_.wheel.inverse();
            const auto one = [&](std::int64_t i) {
                Cell sum{0, 0, 0, 0};
                double self = 0;
                const std::int64_t j = i - st.pay;
                if (next && j >= play[s + 1]) {
                    add(sum, next_row[j - next_lo], lost);
                } else {
                    sum.balance += lost * plan_.amount(j);
                }
                for (int w = 0; w < st.wins; ++w) {
                    const std::int64_t k = i + st.net[w];
                    if (k >= m) {
                        add(sum, reset(k), st.weight[w]);
                    } else if (k == i) {
                        self += st.weight[w];
                    } else {
                        add(sum, row[k - lo], st.weight[w]);
                    }
                }
                row[i - lo] = settled(sum, self, total, inverse);
                if (check_) verify(m, s, i, play);
            };
            const std::int64_t hi = lo + len_[s] - 1;
            if (!st.moves || check_ || hi >= m) {
                for (std::int64_t i = hi; i >= lo; --i) one(i);
            } else {
                // Every win moves up: with the resets it reaches copied past
                // the row's end and the losses that end laid out as cells,
                // the row needs no tests.
                for (std::int64_t k = m; k <= m + st.widest; ++k) row[k - lo] = reset(k);
                const std::int64_t split = next ? std::clamp(play[s + 1] + st.pay, lo, hi + 1) : hi + 1;
                if (split <= hi) bulk(row, lo, split, hi, next_row + (split - st.pay - next_lo), st);
                if (split > lo) bulk(row, lo, lo, split - 1, ended(lo - st.pay), st);
            }
            for (cells_done_ += static_cast<std::uint64_t>(len_[s]); cells_done_ >= kCellsPerTick;
                 cells_done_ -= kCellsPerTick) {
                tick_();
            }
        }
    }

    // Cells from..to of a row (to first), `lost` the value after a loss from `from`.
    void bulk(Cell* row, std::int64_t lo, std::int64_t from, std::int64_t to, const Cell* lost, const Step& st) const {
        const double wl = st.lost, w0 = st.bulk_weight[0], w1 = st.bulk_weight[1], w2 = st.bulk_weight[2];
        const double total = rules_.wheel.total(), inverse = rules_.wheel.inverse();
        const std::int64_t n0 = st.bulk_net[0], n1 = st.bulk_net[1], n2 = st.bulk_net[2];
#if TOLVANE_GRID_SSE2
        // Two lanes at a time: (chance, spins) and (balance, c), the same
        // operations in the same order as the plain loop below.
        const __m128d vl = _mm_set1_pd(wl), v0 = _mm_set1_pd(w0), v1 = _mm_set1_pd(w1), v2 = _mm_set1_pd(w2);
        const __m128d spin = _mm_set_pd(total, 0.0), inverses = _mm_set1_pd(inverse);
        for (std::int64_t i = to; i >= from; --i) {
            double* c = &row[i - lo].chance;
            const double* l = &lost[i - from].chance;
            const double* a = &row[i - lo + n0].chance;
            const double* b = &row[i - lo + n1].chance;
            const double* d = &row[i - lo + n2].chance;
            __m128d first = _mm_add_pd(_mm_mul_pd(vl, _mm_loadu_pd(l)), _mm_mul_pd(v0, _mm_loadu_pd(a)));
            __m128d second = _mm_add_pd(_mm_mul_pd(vl, _mm_loadu_pd(l + 2)), _mm_mul_pd(v0, _mm_loadu_pd(a + 2)));
            first = _mm_add_pd(first, _mm_mul_pd(v1, _mm_loadu_pd(b)));
            second = _mm_add_pd(second, _mm_mul_pd(v1, _mm_loadu_pd(b + 2)));
            first = _mm_add_pd(first, _mm_mul_pd(v2, _mm_loadu_pd(d)));
            second = _mm_add_pd(second, _mm_mul_pd(v2, _mm_loadu_pd(d + 2)));
            _mm_storeu_pd(c, _mm_mul_pd(_mm_add_pd(first, spin), inverses));
            _mm_storeu_pd(c + 2, _mm_mul_pd(second, inverses));
        }
#else
        for (std::int64_t i = to; i >= from; --i) {
            Cell* c = row + (i - lo);
            const Cell& l = lost[i - from];
            const Cell& a = c[n0];
            const Cell& b = c[n1];
            const Cell& d = c[n2];
            const double chance = wl * l.chance + w0 * a.chance + w1 * b.chance + w2 * d.chance;
            const double spins = wl * l.spins + w0 * a.spins + w1 * b.spins + w2 * d.spins + total;
            const double balance = wl * l.balance + w0 * a.balance + w1 * b.balance + w2 * d.balance;
            const double cx = wl * l.c + w0 * a.c + w1 * b.c + w2 * d.c;
            *c = {chance * inverse, spins * inverse, balance * inverse, cx * inverse};
        }
#endif
    }

    // The reset state of mark m: its equation solved for x.
    Value solve_reset(std::int64_t m, const std::vector<std::int64_t>& play) {
        const Step& st = plan_.steps[0];
        Cell sum{0, 0, 0, 0};
        const std::int64_t j = m - st.pay;
        if (plan_.steps.size() >= 2 && j >= play[2]) {
            const Cell* next = row_cell(2, j);
            if (next == nullptr) throw UnorderedStates{};  // never: the rows hold every loss that plays
            add(sum, *next, st.lost);
        } else {
            sum.balance += st.lost * plan_.amount(j);
        }
        for (int w = 0; w < st.wins; ++w) add(sum, reset(m + st.net[w]), st.weight[w]);
        if (check_) verify(m, 1, m, play);
        const Cell t = settled(sum, 0, rules_.wheel.total(), rules_.wheel.inverse());
        const double stay = 1.0 - t.c;
        if (!(stay > 0.0)) throw NeverEnds{};
        return {t.chance / stay, t.spins / stay, t.balance / stay};
    }

    // The grid's step from cell i at step s of mark m beside the strategy's spin.
    void verify(std::int64_t m, std::size_t s, std::int64_t i, const std::vector<std::int64_t>& play) const {
        const std::size_t n = plan_.steps.size();
        const Step& st = plan_.steps[s - 1];
        // Mark 0 is the start's, whose balance may be an int where the grid's are floats.
        const Money mark = m == 0 && s > 1 ? start_mark_ : plan_.money(m);
        const State here{plan_.money(i), mark, st.bet, static_cast<std::int64_t>(s)};
        const auto fail = [&](int number) { throw GridMismatch{here.balance.v, here.step, number}; };
        if (!playing(rules_, here)) fail(-1);
        const std::int64_t goal = play.back();  // play beyond the last step is the goal cell
        const auto plays_mark = [&](std::int64_t j) { return j >= play[1] && j < goal; };
        const State lost = next_state(rules_, here, st.lost_number);
        const std::int64_t j = i - st.pay;
        const bool in_row = s + 1 <= n && j >= play[s + 1];
        if (!same_state(lost, {plan_.money(j), mark, s < n ? plan_.steps[s].bet : lost.bet,
                               static_cast<std::int64_t>(s + 1)}) ||
            playing(rules_, lost) != in_row || (!in_row && reached(rules_, lost)) ||
            (in_row && row_cell(s + 1, j) == nullptr)) {
            fail(st.lost_number);
        }
        for (int w = 0; w < st.wins; ++w) {
            const State won = next_state(rules_, here, st.number[w]);
            const std::int64_t k = i + st.net[w];
            const Money b = plan_.money(k);
            const bool resets = k >= m;
            const State expected = resets ? State{b, b, rules_.reset_bet, 1} : State{b, mark, st.bet, here.step};
            if (!same_state(won, expected)) fail(st.number[w]);
            const bool ends_right = plays_mark(k) || reached(rules_, won) == (k >= goal);
            if (resets && (playing(rules_, won) != plays_mark(k) || !ends_right)) fail(st.number[w]);
            if (!resets && !playing(rules_, won)) fail(st.number[w]);
        }
    }

private:
    const Plan& plan_;
    const Rules& rules_;
    const std::function<void()>& tick_;
    bool check_;
    Money start_mark_;
    std::uint64_t cells_done_ = 0;
    std::vector<Cell> ring_;
    std::int64_t mask_ = 0;
    std::vector<std::int64_t> lo_, len_;
    std::vector<std::size_t> at_;
    std::vector<Cell> cells_;
    std::vector<Cell> ended_;  // the value of a session ended by a loss, from balance ended_lo_ up
    std::int64_t ended_lo_ = 0;
};

}  // namespace

Solution GridSession::solve(const std::function<void()>& tick, bool check,
                            const std::function<void(std::int64_t, const Value&)>& mark_value) {
    const std::size_t n = plan_.steps.size();
    // A loss from step s ends below its next step's loss limit, from no
    // lower than step s's own less its stake.
    std::int64_t lowest = goal_;
    for (std::size_t s = 2; s <= n; ++s) {
        if (play_[s] < goal_) lowest = std::min(lowest, play_[s] - plan_.steps[s - 1].pay);
    }
    // Held at once: the widest mark's rows, each with room past its end for
    // the resets its wins reach, the sessions a loss ends, the ring of
    // resets, and each mark's value for a map.
    const double pad = static_cast<double>(plan_.widest_net + 1);
    within_budget((static_cast<double>(widest_) + static_cast<double>(n) * pad +
                   static_cast<double>(goal_ - lowest + 1) + 2.0 * pad) * sizeof(Cell) +
                  static_cast<double>(goal_) * sizeof(Value));
    MarkRows rows(plan_, rules_, tick, check, start_.mark);
    // verify() reads the goal cell past the last step.
    std::vector<std::int64_t> play = play_;
    play.push_back(goal_);
    play[n + 1] = goal_;
    const std::int64_t last = goal_ - 1;
    for (std::int64_t j = last + 1; j <= last + plan_.widest_net; ++j) rows.reset(j) = rows.ended_at(j, true);
    std::vector<std::int64_t> lo(n + 1), hi(n + 1);
    rows.lay_out_ends(lowest, goal_);
    Value x{0, 0, 0};
    for (std::int64_t m = last; m >= 0; --m) {
        const bool plays = m >= play_[1];
        if (!plays) {
            rows.reset(m) = rows.ended_at(m, false);
            if (m > 0) continue;
        }
        for (std::size_t s = 2; s <= n; ++s) {
            lo[s] = row_low(s, m);
            hi[s] = row_high(s, m);
        }
        rows.lay_out(lo, hi);
        if (plays) rows.reset(m) = {0, 0, 0, 1};  // x itself, until solved
        rows.solve_rows(m, play);
        if (plays) {
            x = rows.solve_reset(m, play);
            rows.reset(m) = {x.chance, x.spins, x.final_balance, 0};
            if (mark_value) mark_value(m, x);
        }
    }
    // The start: its own spin, onto mark 0's rows and the resets.
    const Value at_zero = play_[1] <= 0 ? x : Value{0, 0, 0};
    Value sum{0, 0, 0};
    for (const Successor& succ : start_next_) {
        Value v;
        if (succ.ended) {
            v = ended_value(rules_, succ.state);
        } else if (succ.loss) {
            const Cell* c = rows.row_cell(2, succ.cell);
            if (c == nullptr) throw OffGrid{};
            v = value_of(*c, at_zero);
        } else {
            const Cell& c = rows.reset(succ.cell);
            v = {c.chance, c.spins, c.balance};
        }
        sum.chance += succ.weight * v.chance;
        sum.spins += succ.weight * v.spins;
        sum.final_balance += succ.weight * v.final_balance;
    }
    const double total = rules_.wheel.total();
    const Value start{sum.chance / total, (sum.spins + total) / total, sum.final_balance / total};
    return {start, states_, marks_, widest_};
}

std::optional<Solution> solve_on_grid(const Rules& rules, std::int64_t max_states, const std::function<void()>& tick,
                                      bool check) {
    try {
        const Plan plan(rules, max_states);
        GridSession session(plan, rules);
        if (session.states() > max_states) throw TooManyStates{session.states(), true};
        return session.solve(tick, check);
    } catch (const OffGrid&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> states_on_grid(const Rules& rules) {
    if (!playing(rules, first_state(rules))) return 0;
    try {
        const Plan plan(rules, INT64_MAX / 128);
        return GridSession(plan, rules).states();
    } catch (const OffGrid&) {
        return std::nullopt;
    }
}

}  // namespace tolvane::exact

namespace tolvane::exact {

namespace {

Money largest_money(const std::vector<Money>& values) {
    Money top = values.front();
    for (const Money& m : values) {
        if (m.v > top.v) top = m;
    }
    return top;
}

}  // namespace

std::vector<MapEntry> solve_map(const Money& base_unit, const Money& initial_balance, const std::vector<Money>& goals,
                                const std::vector<Money>& max_losses, const Wheel& wheel, std::int64_t max_states,
                                const std::function<void()>& tick, const std::function<void(std::size_t)>& done) {
    const std::size_t ng = goals.size(), nl = max_losses.size(), n = ng * nl;
    std::vector<MapEntry> out(n);
    if (n == 0) return out;
    std::vector<Rules> rules;
    rules.reserve(n);
    for (std::size_t g = 0; g < ng; ++g) {
        for (std::size_t l = 0; l < nl; ++l) {
            rules.push_back(make_rules(base_unit, initial_balance, goals[g], max_losses[l], wheel));
        }
    }
    std::vector<bool> filled(n, false);
    std::optional<Plan> plan;
    const Rules widest = make_rules(base_unit, initial_balance, largest_money(goals), largest_money(max_losses), wheel);
    if (playing(widest, first_state(widest))) {
        try {
            plan.emplace(widest, max_states);
        } catch (const OffGrid&) {
        }
    }
    std::vector<std::optional<GridSession>> sessions(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!plan || !playing(rules[i], first_state(rules[i]))) continue;
        try {
            sessions[i].emplace(*plan, rules[i]);
        } catch (const OffGrid&) {
        }
    }
    // The narrowest loss limits and widest goals first: their marks hold the
    // starts of wider loss limits at narrower goals.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double la = max_losses[a % nl].v, lb = max_losses[b % nl].v;
        if (la != lb) return la < lb;
        return goals[a / nl].v > goals[b / nl].v;
    });
    for (const std::size_t i : order) {
        if (filled[i]) continue;
        if (!sessions[i]) {
            const Solution s = solve(rules[i], max_states, tick);
            out[i] = {s.value, s.states};
        } else {
            GridSession& session = *sessions[i];
            if (session.states() > max_states) throw TooManyStates{session.states(), true};
            std::vector<Value> at_mark(static_cast<std::size_t>(std::max<std::int64_t>(0, session.goal_cell())));
            const Solution s = session.solve(tick, false, [&](std::int64_t m, const Value& v) {
                at_mark[static_cast<std::size_t>(m)] = v;
            });
            out[i] = {s.value, s.states};
            for (std::size_t j = 0; j < n; ++j) {
                if (filled[j] || j == i || !sessions[j]) continue;
                const std::int64_t m = session.goal_cell() - sessions[j]->goal_cell();
                if (m <= 0 || !session.holds_start_of(m, *sessions[j])) continue;
                const Value& v = at_mark[static_cast<std::size_t>(m)];
                // The same session moved up by m cells: chance and spins as
                // they are, the final balance moved back down.
                const double shift = plan->amount(m) - plan->amount(0);
                out[j] = {{v.chance, v.spins, v.final_balance - shift}, 0};
                filled[j] = true;
                done(j);
            }
        }
        filled[i] = true;
        done(i);
    }
    return out;
}

}  // namespace tolvane::exact
