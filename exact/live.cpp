#include "live.hpp"

#include "rules/live.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane::exact {

namespace {

constexpr int kNumbers = 37;
using Round = LiveState<FastMoney, Rows, std::int64_t>;
using Calls = LiveRulesAloneCalls<FastMoney>;

// A state between two rounds: what the rest of the session depends on. The
// covered numbers follow from the step and the pair; the repeat flags only
// shape how the chips are placed.
struct Node {
    Money balance, mark, bet;
    std::int64_t step;
    std::int64_t losses;  // in a row, modulo switch_after: all a switch looks at
    std::int64_t first, second;
};

// Zero is keyed as +0.0: -0.0 behaves the same in every later operation.
std::uint64_t bits(double v) noexcept { return std::bit_cast<std::uint64_t>(v + 0.0); }

struct Key {
    std::uint64_t balance, mark, bet;
    std::int64_t step, rest;  // rest: which amounts are ints, and the pair and losses where they count
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = k.balance * 0x9E3779B97F4A7C15ull;
        for (const std::uint64_t part : {k.mark, k.bet, static_cast<std::uint64_t>(k.step),
                                         static_cast<std::uint64_t>(k.rest)}) {
            h ^= part * 0xD6E8FEB86659FD93ull + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// One of a round's returns: whether the dozens won, and the units given back.
using Return = std::pair<bool, std::int64_t>;

std::array<Return, kNumbers> returns_at(std::int64_t step, std::int64_t first, std::int64_t second) {
    const Calls calls{};
    Rows covered;
    calls.cover(step, first, second, covered);
    std::array<Return, kNumbers> out{};
    for (int n = 0; n < kNumbers; ++n) {
        const bool won = calls.dozen_won(n, first, second);
        out[static_cast<std::size_t>(n)] = {won, won ? calls.profit_on_step(n, first, second, covered, step) : 0};
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The pair and the switch change no money on a fair wheel when both pairs
// give the same returns at every step. A step covers the first step - 1 rows
// of its pair's order, at most 8, so from step 9 on the covered numbers no
// longer change and the returns of each pair are the same function of the
// step's amounts: steps 1 to 10 decide it.
bool pairs_return_alike(const LiveRules& r) {
    if (r.switch_after == 0) return true;
    for (std::int64_t step = 1; step <= 10; ++step) {
        if (returns_at(step, r.first_before, r.second_before) != returns_at(step, r.first_after, r.second_after)) {
            return false;
        }
    }
    return true;
}

// Winning numbers that settle a round alike on a pair at a step, each group
// as one of its numbers and how many it holds: a loss, and a dozen win on a
// number not covered, covered in an outer column, or in the middle one.
struct Group {
    int number;
    int count;
};
struct Groups {
    Group items[4];
    int size;
};

Groups groups_at(std::int64_t step, std::int64_t first, std::int64_t second) {
    const Calls calls{};
    Rows covered;
    calls.cover(step, first, second, covered);
    Groups g{};
    int slot_of[4] = {-1, -1, -1, -1};
    for (int n = 0; n < kNumbers; ++n) {
        int kind = 0;
        if (calls.dozen_won(n, first, second)) kind = !covered.contains_int(n) ? 1 : (column_of(n) == 2 ? 3 : 2);
        if (slot_of[kind] < 0) {
            slot_of[kind] = g.size;
            g.items[g.size++] = {n, 0};
        }
        ++g.items[slot_of[kind]].count;
    }
    return g;
}

// Value slots: per outcome its chance, E[balance; outcome] and
// E[balance**2; outcome], then E[rounds]. E[rounds**2] is solved after them.
constexpr int kChance = 0, kBalance = 4, kBalanceSq = 8, kRounds = 12, kWidth = 13;
using Values = std::array<double, kWidth>;

class LiveSolver {
public:
    LiveSolver(const LiveRules& r, std::int64_t max_states, const std::function<void()>& tick)
        : r_(r), max_states_(max_states), tick_(tick), pair_in_state_(!pairs_return_alike(r)) {
        reset_bet_ = money<FastMoney>(FastMoney::of(10), r.base_unit);
    }

    LiveFigures run() {
        build();
        solve_parts();
        LiveFigures f{};
        for (int o = 0; o < kOutcomes; ++o) {
            f.chance[o] = values_[0][static_cast<std::size_t>(kChance + o)];
            f.balance[o] = values_[0][static_cast<std::size_t>(kBalance + o)];
            f.balance_sq[o] = values_[0][static_cast<std::size_t>(kBalanceSq + o)];
        }
        f.rounds = values_[0][kRounds];
        f.rounds_sq = rounds_sq_[0];
        f.states = playing_;
        f.largest_part = largest_part_;
        f.pair_in_state = pair_in_state_;
        return f;
    }

private:
    // ---- the states and their rounds ---------------------------------------------------

    Round round_of(const Node& n) const {
        Round s{};
        s.base_unit = r_.base_unit;
        s.initial_balance = r_.initial_balance;
        s.initial_balance_1 = n.mark;
        s.balance = n.balance;
        s.max_loss = r_.max_loss;
        s.goal = r_.goal;
        s.max_dozen = r_.table_limit;
        s.bet_amount = n.bet;
        s.reset_bet = reset_bet_;
        s.step = n.step;
        s.cons_losses = n.losses;
        s.first_dozen = n.first;
        s.second_dozen = n.second;
        s.first_dozen_before_switch = r_.first_before;
        s.second_dozen_before_switch = r_.second_before;
        s.first_dozen_after_switch = r_.first_after;
        s.second_dozen_after_switch = r_.second_after;
        s.switch_after = r_.switch_after;
        s.mode = r_.conservative ? kConservativeMode : 0;
        Calls{}.cover(n.step, n.first, n.second, s.straight_up_numbers);
        return s;
    }

    Node node_of(const Round& s) const {
        const std::int64_t every = r_.switch_after < 0 ? -r_.switch_after : r_.switch_after;
        return {s.balance, s.initial_balance_1, s.bet_amount, s.step, every == 0 ? 0 : s.cons_losses % every,
                s.first_dozen, s.second_dozen};
    }

    Key key_of(const Node& n) const {
        std::int64_t rest = (n.balance.is_int ? 1 : 0) | (n.mark.is_int ? 2 : 0) | (n.bet.is_int ? 4 : 0);
        if (pair_in_state_) rest |= (n.first << 3) | (n.second << 5) | (n.losses << 7);
        return {bits(n.balance.v), bits(n.mark.v), bits(n.bet.v), n.step, rest};
    }

    // Live play's set-up: balances rounded, the first stake charged as the plan's money.
    Node first_node() const {
        const Money balance = FastMoney::round2(r_.initial_balance);
        const Money bet = money<FastMoney>(FastMoney::units(Calls{}.bet_amount_per_step(1)), r_.base_unit);
        return {balance, balance, bet, 1, 0, r_.first_before, r_.second_before};
    }

    Groups groups_of(const Node& n) {
        const bool after = pair_in_state_ && !(n.first == r_.first_before && n.second == r_.second_before);
        if (n.step < 0 || n.step >= kCachedSteps) return groups_at(n.step, n.first, n.second);
        auto& cache = groups_[after ? 1 : 0];
        const auto i = static_cast<std::size_t>(n.step);
        while (cache.size() <= i) {
            cache.push_back(groups_at(static_cast<std::int64_t>(cache.size()), n.first, n.second));
        }
        return cache[i];
    }

    std::int32_t index_of(const Node& n) {
        const auto [it, inserted] = index_.try_emplace(key_of(n), static_cast<std::int32_t>(nodes_.size()));
        if (inserted) {
            if (nodes_.size() >= kMostNodes) throw TooManyStates{playing_, false};
            nodes_.push_back(n);
        }
        return it->second;
    }

    // Every state reachable from the start, breadth first, with the states
    // each round leads to and how many of the 37 numbers lead there.
    void build() {
        const Calls calls{};
        index_of(first_node());
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            tick_();
            begin_.push_back(static_cast<std::int64_t>(target_.size()));
            const Node n = nodes_[i];
            Round s = round_of(n);
            if (!live::playing<FastMoney>(s, calls)) {
                ended_.push_back(static_cast<std::int8_t>(live::outcome<FastMoney>(s)));
                continue;
            }
            ended_.push_back(-1);
            if (++playing_ > max_states_) throw TooManyStates{playing_, false};
            live::pay<FastMoney>(s, calls);
            const Groups groups = groups_of(n);
            const std::size_t first_edge = target_.size();
            for (int g = 0; g < groups.size; ++g) {
                Round t = s;
                live::settle<FastMoney>(t, calls, std::int64_t{groups.items[g].number});
                const std::int32_t to = index_of(node_of(t));
                std::size_t e = first_edge;
                while (e < target_.size() && target_[e] != to) ++e;
                if (e == target_.size()) {
                    target_.push_back(to);
                    count_.push_back(0);
                }
                count_[e] += groups.items[g].count;
            }
        }
        begin_.push_back(static_cast<std::int64_t>(target_.size()));
    }

    // ---- solving: strongly connected parts, sinks first --------------------------------

    // Tarjan's order: a part is complete, and every state it leads to outside
    // it solved, when its root finishes.
    void solve_parts() {
        const std::size_t n = nodes_.size();
        values_.assign(n, Values{});
        rounds_sq_.assign(n, 0.0);
        local_.assign(n, -1);
        std::vector<std::int32_t> order(n, -1), low(n, 0);
        std::vector<char> on_stack(n, 0);
        std::vector<std::int32_t> stack;
        struct Frame {
            std::int32_t v;
            std::int64_t e;
        };
        std::vector<Frame> work;
        std::int32_t counter = 0;
        const auto visit = [&](std::int32_t v) {
            tick_();
            order[static_cast<std::size_t>(v)] = low[static_cast<std::size_t>(v)] = counter++;
            on_stack[static_cast<std::size_t>(v)] = 1;
            stack.push_back(v);
            work.push_back({v, begin_[static_cast<std::size_t>(v)]});
        };
        visit(0);
        while (!work.empty()) {
            Frame& f = work.back();
            const auto v = static_cast<std::size_t>(f.v);
            if (f.e < begin_[v + 1]) {
                const std::int32_t w = target_[static_cast<std::size_t>(f.e++)];
                const auto wi = static_cast<std::size_t>(w);
                if (order[wi] < 0) {
                    visit(w);  // f is stale from here on
                } else if (on_stack[wi]) {
                    low[v] = std::min(low[v], order[wi]);
                }
                continue;
            }
            const std::int32_t finished = f.v;
            work.pop_back();
            if (!work.empty()) {
                const auto parent = static_cast<std::size_t>(work.back().v);
                low[parent] = std::min(low[parent], low[v]);
            }
            if (low[v] != order[v]) continue;
            part_.clear();
            std::int32_t w = -1;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[static_cast<std::size_t>(w)] = 0;
                part_.push_back(w);
            } while (w != finished);
            solve_part();
        }
    }

    void solve_part() {
        const std::int32_t root = part_.back();
        const auto ri = static_cast<std::size_t>(root);
        if (part_.size() == 1 && ended_[ri] >= 0) {
            const double b = nodes_[ri].balance.v;
            const auto o = static_cast<std::size_t>(ended_[ri]);
            values_[ri][kChance + o] = 1.0;
            values_[ri][kBalance + o] = b;
            values_[ri][kBalanceSq + o] = b * b;
            return;
        }
        largest_part_ = std::max(largest_part_, static_cast<std::int64_t>(part_.size()));
        for (std::size_t i = 0; i < part_.size(); ++i) local_[static_cast<std::size_t>(part_[i])] = static_cast<std::int32_t>(i);
        // E[rounds] first, with every other figure; E[rounds**2] then takes
        // E[rounds] of the part's own states on its right-hand side.
        solve_equations(kWidth, [&](std::int32_t v, double* b) {
            for (std::int64_t e = begin_[static_cast<std::size_t>(v)]; e < begin_[static_cast<std::size_t>(v) + 1]; ++e) {
                const auto w = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
                if (local_[w] >= 0) continue;
                const double c = count_[static_cast<std::size_t>(e)];
                for (int k = 0; k < kWidth; ++k) b[k] += c * values_[w][static_cast<std::size_t>(k)];
            }
            b[kRounds] += kNumbers;
        }, [&](std::int32_t v, const double* x) {
            std::copy(x, x + kWidth, values_[static_cast<std::size_t>(v)].begin());
        });
        solve_equations(1, [&](std::int32_t v, double* b) {
            b[0] = kNumbers;
            for (std::int64_t e = begin_[static_cast<std::size_t>(v)]; e < begin_[static_cast<std::size_t>(v) + 1]; ++e) {
                const auto w = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
                const double c = count_[static_cast<std::size_t>(e)];
                b[0] += 2.0 * c * values_[w][kRounds];
                if (local_[w] < 0) b[0] += c * rounds_sq_[w];
            }
        }, [&](std::int32_t v, const double* x) { rounds_sq_[static_cast<std::size_t>(v)] = x[0]; });
        for (const std::int32_t v : part_) local_[static_cast<std::size_t>(v)] = -1;
    }

    // A state's value as a constant plus multiples of the unknowns: the values
    // of the states where the depth-first walk closed a cycle.
    struct Affine {
        double a[kWidth];
        std::vector<std::pair<std::int32_t, double>> c;  // (unknown, coefficient), by unknown
    };
    struct Walk {
        std::int32_t v;
        std::int64_t e;
        double self;  // numbers that repeat the state
        Affine sum;
    };

    static void merge(std::vector<std::pair<std::int32_t, double>>& c) {
        std::sort(c.begin(), c.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        std::size_t out = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (out > 0 && c[out - 1].first == c[i].first) c[out - 1].second += c[i].second;
            else c[out++] = c[i];
        }
        c.resize(out);
    }

    // Solves the part's equations, 37 x_v = sum over the numbers of x_next +
    // b_v (b_v: what leaves the part, and the round's own terms), directly:
    // a depth-first walk gives each state's value in terms of the unknowns,
    // whose own equations then form a small dense system.
    template <class Rhs, class Store>
    void solve_equations(int width, Rhs&& rhs, Store&& store) {
        const std::size_t n = part_.size();
        std::vector<char> status(n, 0);  // 0: not seen, 1: on the walk, 2: done
        std::vector<std::int32_t> unknown_of(n, -1);
        std::vector<Affine> done(n);
        std::vector<std::int32_t> unknowns;  // local state of each unknown
        std::vector<Affine> equations;       // x_u = equations[u], by unknown
        std::vector<Walk> walk;
        const auto enter = [&](std::int32_t local) {
            tick_();
            status[static_cast<std::size_t>(local)] = 1;
            walk.push_back({local, begin_[static_cast<std::size_t>(part_[static_cast<std::size_t>(local)])], 0.0, {}});
            std::fill(walk.back().sum.a, walk.back().sum.a + kWidth, 0.0);
            rhs(part_[static_cast<std::size_t>(local)], walk.back().sum.a);
        };
        enter(static_cast<std::int32_t>(n - 1));
        while (!walk.empty()) {
            Walk& f = walk.back();
            const auto global = static_cast<std::size_t>(part_[static_cast<std::size_t>(f.v)]);
            if (f.e < begin_[global + 1]) {
                const auto e = static_cast<std::size_t>(f.e);
                const std::int32_t w = local_[static_cast<std::size_t>(target_[e])];
                const auto wi = static_cast<std::size_t>(w);
                // A state not seen yet is walked first; the edge is taken when it is done.
                if (w >= 0 && w != f.v && status[wi] == 0) {
                    enter(w);  // f is stale from here on
                    continue;
                }
                ++f.e;
                if (w < 0) continue;  // outside the part: in the right-hand side
                const double c = count_[e];
                if (w == f.v) {
                    f.self += c;
                } else if (status[wi] == 1 || unknown_of[wi] >= 0) {
                    if (unknown_of[wi] < 0) {
                        unknown_of[wi] = static_cast<std::int32_t>(unknowns.size());
                        unknowns.push_back(w);
                        equations.emplace_back();
                    }
                    f.sum.c.push_back({unknown_of[wi], c});
                } else {
                    const Affine& d = done[wi];
                    for (int k = 0; k < width; ++k) f.sum.a[k] += c * d.a[k];
                    for (const auto& [u, x] : d.c) f.sum.c.push_back({u, c * x});
                }
                continue;
            }
            const double stay = kNumbers - f.self;
            if (!(stay > 0.0)) throw NeverEnds{};
            Affine v = std::move(f.sum);
            for (int k = 0; k < width; ++k) v.a[k] /= stay;
            merge(v.c);
            for (auto& term : v.c) term.second /= stay;
            const auto vi = static_cast<std::size_t>(f.v);
            walk.pop_back();
            status[vi] = 2;
            if (unknown_of[vi] >= 0) equations[static_cast<std::size_t>(unknown_of[vi])] = v;
            done[vi] = std::move(v);
        }
        if (std::getenv("LIVE_DEBUG")) std::fprintf(stderr, "part %zu unknowns %zu\n", n, equations.size());
        const std::vector<double> x = eliminate(equations, width);
        std::vector<double> value(static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < n; ++i) {
            if (unknown_of[i] >= 0) {
                const auto u = static_cast<std::size_t>(unknown_of[i]);
                std::copy(x.begin() + static_cast<std::ptrdiff_t>(u * static_cast<std::size_t>(width)),
                          x.begin() + static_cast<std::ptrdiff_t>((u + 1) * static_cast<std::size_t>(width)),
                          value.begin());
            } else {
                for (int k = 0; k < width; ++k) value[static_cast<std::size_t>(k)] = done[i].a[k];
                for (const auto& [u, c] : done[i].c) {
                    for (int k = 0; k < width; ++k) {
                        value[static_cast<std::size_t>(k)] +=
                            c * x[static_cast<std::size_t>(u) * static_cast<std::size_t>(width) + static_cast<std::size_t>(k)];
                    }
                }
            }
            store(part_[i], value.data());
        }
    }

    // x_u - sum_j c_uj x_j = a_u, by Gaussian elimination with partial pivoting.
    std::vector<double> eliminate(const std::vector<Affine>& equations, int width) {
        const std::size_t m = equations.size();
        const auto w = static_cast<std::size_t>(width);
        std::vector<double> a(m * m, 0.0), b(m * w, 0.0);
        for (std::size_t i = 0; i < m; ++i) {
            a[i * m + i] = 1.0;
            for (const auto& [u, c] : equations[i].c) a[i * m + static_cast<std::size_t>(u)] -= c;
            for (std::size_t k = 0; k < w; ++k) b[i * w + k] = equations[i].a[k];
        }
        for (std::size_t col = 0; col < m; ++col) {
            tick_();
            std::size_t p = col;
            for (std::size_t r = col + 1; r < m; ++r) {
                if (std::fabs(a[r * m + col]) > std::fabs(a[p * m + col])) p = r;
            }
            // An M-matrix's pivots are positive; none means states that never leave one another.
            if (!(std::fabs(a[p * m + col]) > 1e-300)) throw NeverEnds{};
            if (p != col) {
                std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(p * m),
                                 a.begin() + static_cast<std::ptrdiff_t>((p + 1) * m),
                                 a.begin() + static_cast<std::ptrdiff_t>(col * m));
                std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(p * w),
                                 b.begin() + static_cast<std::ptrdiff_t>((p + 1) * w),
                                 b.begin() + static_cast<std::ptrdiff_t>(col * w));
            }
            const double pivot = a[col * m + col];
            for (std::size_t r = col + 1; r < m; ++r) {
                const double f = a[r * m + col] / pivot;
                if (f == 0.0) continue;
                for (std::size_t k = col; k < m; ++k) a[r * m + k] -= f * a[col * m + k];
                for (std::size_t k = 0; k < w; ++k) b[r * w + k] -= f * b[col * w + k];
            }
        }
        for (std::size_t r = m; r-- > 0;) {
            for (std::size_t k = r + 1; k < m; ++k) {
                const double f = a[r * m + k];
                if (f == 0.0) continue;
                for (std::size_t j = 0; j < w; ++j) b[r * w + j] -= f * b[k * w + j];
            }
            for (std::size_t j = 0; j < w; ++j) b[r * w + j] /= a[r * m + r];
        }
        return b;
    }

    static constexpr std::int64_t kCachedSteps = 256;
    static constexpr std::size_t kMostNodes = std::size_t{1} << 30;

    const LiveRules& r_;
    std::int64_t max_states_;
    const std::function<void()>& tick_;
    bool pair_in_state_;
    Money reset_bet_{};
    std::int64_t playing_ = 0;
    std::int64_t largest_part_ = 0;

    std::vector<Node> nodes_;
    std::unordered_map<Key, std::int32_t, KeyHash> index_;
    std::vector<std::int8_t> ended_;  // the outcome of a state that plays no round, else -1
    std::vector<std::int64_t> begin_;  // its rounds' edges: begin_[v] to begin_[v + 1]
    std::vector<std::int32_t> target_;
    std::vector<int> count_;
    std::vector<Groups> groups_[2];  // by pair (before, after the switch), by step

    std::vector<Values> values_;
    std::vector<double> rounds_sq_;
    std::vector<std::int32_t> local_;  // a state's place in the part being solved, else -1
    std::vector<std::int32_t> part_;
};

}  // namespace

LiveFigures solve_live(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick) {
    LiveRules r = rules;
    r.initial_balance = FastMoney::round2(rules.initial_balance);
    r.goal = FastMoney::round2(rules.goal);
    r.max_loss = FastMoney::round2(rules.max_loss);
    return LiveSolver(r, max_states, tick).run();
}

}  // namespace tolvane::exact
