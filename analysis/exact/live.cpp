#include "live.hpp"

#include "live_round.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane::exact {

namespace {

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

// Keys to ints, open addressing with linear probing: a mark's states are
// looked up several times each, and a node-based map spends most of that in
// its allocations. Sized to a power of two, kept at most half full.
class KeyIndex {
public:
    // The value of `k`, inserting `value` if it is new; whether it was.
    std::pair<std::int32_t, bool> insert(const Key& k, std::int32_t value) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        std::size_t i = KeyHash{}(k) & (slots_.size() - 1);
        while (slots_[i].value >= 0) {
            if (slots_[i].key == k) return {slots_[i].value, false};
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = {k, value};
        ++size_;
        return {value, true};
    }
    std::int32_t at(const Key& k) const {
        std::size_t i = KeyHash{}(k) & (slots_.size() - 1);
        while (!(slots_[i].key == k)) i = (i + 1) & (slots_.size() - 1);
        return slots_[i].value;
    }
    std::size_t size() const noexcept { return size_; }
    void clear(std::size_t expected) {
        std::size_t want = 16;
        while (want < 2 * expected) want *= 2;
        slots_.assign(want, Slot{});
        size_ = 0;
    }

private:
    struct Slot {
        Key key{};
        std::int32_t value = -1;
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
        size_ = 0;
        for (const Slot& slot : old) {
            if (slot.value >= 0) insert(slot.key, slot.value);
        }
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// Value slots: per outcome its chance, E[balance; outcome] and
// E[balance**2; outcome], then E[rounds]. E[rounds**2] is solved after them.
constexpr std::size_t kChance = 0, kBalance = 4, kBalanceSq = 8, kRounds = 12, kWidth = 13;
using Values = std::array<double, kWidth>;

class LiveSolver {
public:
    LiveSolver(const LiveRules& r, std::int64_t max_states, const std::function<void()>& tick)
        : r_(r), max_states_(max_states), tick_(tick), pair_in_state_(!pairs_return_alike(r)) {
        reset_bet_ = reset_bet_of(r);
        offset_ = std::isfinite(r.initial_balance.v) ? r.initial_balance.v : 0.0;
    }

    LiveFigures run() {
        const Node start = first_node(r_);
        Values value{};
        double rounds_sq = 0.0;
        if (const int o = ended(start); o >= 0) {
            value = ended_values(o, start.balance.v);
        } else {
            count_marks(start);
            for (std::size_t i = marks_.size(); i-- > 0;) solve_mark(marks_[i]);
            std::tie(value, rounds_sq) = solved_.at(key_of(start));
        }
        LiveFigures f{};
        for (std::size_t o = 0; o < kOutcomes; ++o) {
            f.chance[o] = value[kChance + o];
            f.balance[o] = value[kBalance + o];
            f.balance_sq[o] = value[kBalanceSq + o];
        }
        f.rounds = value[kRounds];
        f.rounds_sq = rounds_sq;
        f.states = playing_;
        f.largest_part = largest_part_;
        f.pair_in_state = pair_in_state_;
        f.on_grid = false;
        f.offset = offset_;
        return f;
    }

private:
    // ---- the states and their rounds ---------------------------------------------------

    Round round_of(const Node& n, bool covered = true) const { return round_at(r_, reset_bet_, n, covered); }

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

    Groups groups_of(const Node& n) {
        // By the pair in force, also where the state does not keep it: a
        // group's number must settle as the state's own pair settles it.
        const bool after = !(n.first == r_.first_before && n.second == r_.second_before);
        if (n.step < 0 || n.step >= kCachedSteps) return groups_at(n.step, n.first, n.second);
        auto& cache = groups_[after ? 1 : 0];
        const auto i = static_cast<std::size_t>(n.step);
        while (cache.size() <= i) {
            cache.push_back(groups_at(static_cast<std::int64_t>(cache.size()), n.first, n.second));
        }
        return cache[i];
    }

    // The outcome of a state whose loop test fails, else -1.
    int ended(const Node& n) const {
        const Round s = round_of(n, false);
        if (live::playing<FastMoney>(s, Calls{})) return -1;
        return static_cast<int>(live::outcome<FastMoney>(s));
    }

    // Balances are summed as their distance from the start (offset_), so that
    // the spread within an outcome keeps its digits.
    Values ended_values(int outcome, double balance) const noexcept {
        Values v{};
        const auto o = static_cast<std::size_t>(outcome);
        const double off = balance - offset_;
        v[kChance + o] = 1.0;
        v[kBalance + o] = off;
        v[kBalanceSq + o] = off * off;
        return v;
    }

    // One round from a state that plays it: the states it leads to, each
    // with how many of the 37 numbers lead there and its outcome if it ends.
    struct Next {
        Node node;
        int count;
        int ended;
    };
    struct Nexts {
        Next items[4];
        int size;
    };

    Nexts rounds_from(const Node& n) {
        const Calls calls{};
        Round s = round_of(n);
        live::pay<FastMoney>(s, calls);
        const Groups groups = groups_of(n);
        Nexts out{};
        Key keys[4];
        for (int g = 0; g < groups.size; ++g) {
            Round t = s;
            live::settle<FastMoney>(t, calls, std::int64_t{groups.items[g].number});
            const Node next = node_of(t);
            const Key k = key_of(next);
            int i = 0;
            while (i < out.size && !(keys[i] == k)) ++i;
            if (i == out.size) {
                keys[out.size] = k;
                out.items[out.size++] = {next, 0, ended(next)};
            }
            out.items[i].count += groups.items[g].count;
        }
        return out;
    }

    // A mark, and the states a reset or the start enter it at: the same
    // balance, step 1, the reset stake, and the pair in force.
    struct Mark {
        double mark;
        std::vector<Node> entries;
        std::size_t states;
    };

    // Every mark the session reaches, from the start up, each explored once
    // from all its entries with one mark's states held at a time: a mark is
    // left only upwards, so every entry of a mark is known before it is
    // explored. Counts the states that play a round.
    void count_marks(const Node& start) {
        std::map<double, std::vector<Node>> pending{{start.mark.v, {start}}};
        KeyIndex seen, entered;
        std::vector<Node> stack;
        entered.insert(key_of(start), 0);
        while (!pending.empty()) {
            marks_.push_back({pending.begin()->first, std::move(pending.begin()->second), 0});
            pending.erase(pending.begin());
            Mark& m = marks_.back();
            seen.clear(seen.size());
            for (const Node& e : m.entries) {
                if (seen.insert(key_of(e), 0).second) stack.push_back(e);
            }
            while (!stack.empty()) {
                tick_();
                const Node n = stack.back();
                stack.pop_back();
                if (++playing_ > max_states_) throw TooManyStates{max_states_, false};  // more than that
                const Nexts nexts = rounds_from(n);
                for (int i = 0; i < nexts.size; ++i) {
                    const Next& x = nexts.items[i];
                    if (x.ended >= 0) continue;
                    if (x.node.mark.v > m.mark) {
                        if (entered.insert(key_of(x.node), 0).second) pending[x.node.mark.v].push_back(x.node);
                    } else if (seen.insert(key_of(x.node), 0).second) {
                        stack.push_back(x.node);
                    }
                }
            }
            m.states = seen.size();
        }
    }

    std::int32_t index_of(const Node& n) {
        const auto [index, inserted] = index_.insert(key_of(n), static_cast<std::int32_t>(nodes_.size()));
        if (inserted) nodes_.push_back(n);
        return index;
    }

    // The states of one mark, each with its rounds: an edge to a state of the
    // mark, or what the rounds that end or reach a higher mark bring, summed
    // into ext_ (and E[rounds**2] + 2 E[rounds] of those into ext_rounds_).
    void solve_mark(const Mark& m) {
        nodes_.clear();
        index_.clear(m.states);
        begin_.clear();
        target_.clear();
        count_.clear();
        ext_.clear();
        ext_rounds_.clear();
        for (const Node& e : m.entries) index_of(e);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            tick_();
            begin_.push_back(static_cast<std::int64_t>(target_.size()));
            const Nexts nexts = rounds_from(nodes_[i]);
            Values ext{};
            double ext_rounds = 0.0;
            for (int j = 0; j < nexts.size; ++j) {
                const Next& x = nexts.items[j];
                const double c = x.count;
                if (x.ended >= 0 || x.node.mark.v > m.mark) {
                    const auto [value, rounds_sq] = x.ended >= 0
                                                        ? std::pair{ended_values(x.ended, x.node.balance.v), 0.0}
                                                        : solved_.at(key_of(x.node));
                    for (std::size_t k = 0; k < kWidth; ++k) ext[k] += c * value[k];
                    ext_rounds += c * (rounds_sq + 2.0 * value[kRounds]);
                    continue;
                }
                target_.push_back(index_of(x.node));
                count_.push_back(x.count);
            }
            ext_.push_back(ext);
            ext_rounds_.push_back(ext_rounds);
        }
        begin_.push_back(static_cast<std::int64_t>(target_.size()));
        solve_parts();
        for (const Node& e : m.entries) {
            const auto i = static_cast<std::size_t>(index_.at(key_of(e)));
            solved_.emplace(key_of(e), std::pair{values_[i], rounds_sq_[i]});
        }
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
        for (std::size_t root = 0; root < n; ++root) {
            if (order[root] >= 0) continue;
            visit(static_cast<std::int32_t>(root));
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
    }

    // The figures of the states of the part just completed.
    void solve_part() {
        const auto root = static_cast<std::size_t>(part_.back());
        largest_part_ = std::max(largest_part_, static_cast<std::int64_t>(part_.size()));
        if (part_.size() == 1) {
            solve_alone(root);
            return;
        }
        for (std::size_t i = 0; i < part_.size(); ++i) local_[static_cast<std::size_t>(part_[i])] = static_cast<std::int32_t>(i);
        solve_cycles();
        for (const std::int32_t v : part_) local_[static_cast<std::size_t>(v)] = -1;
    }

    // 37 x_v = sum over the 37 numbers of x_next, plus 37 for the round
    // itself in E[rounds]; a number that repeats the state is moved across.
    // E[rounds**2] = sum of p (E[rounds**2] + 2 E[rounds]) over the next
    // states, plus 1, takes E[rounds] of every next state, the part's own too.
    void solve_alone(std::size_t v) {
        double self = 0.0;
        Values x = ext_[v];
        for (std::int64_t e = begin_[v]; e < begin_[v + 1]; ++e) {
            const auto w = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
            const double c = count_[static_cast<std::size_t>(e)];
            if (w == v) {
                self += c;
                continue;
            }
            for (std::size_t k = 0; k < kWidth; ++k) x[k] += c * values_[w][k];
        }
        const double stay = kNumbers - self;
        if (!(stay > 0.0)) throw NeverEnds{};
        x[kRounds] += kNumbers;
        for (double& value : x) value /= stay;
        values_[v] = x;
        rounds_sq_[v] = rounds_sq_rhs(v) / stay;
    }

    // The right-hand side of E[rounds**2], times 37: all of it but the part's own E[rounds**2].
    double rounds_sq_rhs(std::size_t v) const {
        double b = kNumbers + ext_rounds_[v];
        for (std::int64_t e = begin_[v]; e < begin_[v + 1]; ++e) {
            const auto w = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
            const double c = count_[static_cast<std::size_t>(e)];
            b += 2.0 * c * values_[w][kRounds];
            if (local_[w] < 0 && w != v) b += c * rounds_sq_[w];
        }
        return b;
    }

    // A state's value as a constant plus multiples of the unknowns: the values
    // of the states where the depth-first walk closed a cycle.
    using Terms = std::vector<double>;  // the coefficient of each unknown, the later ones left out where 0
    struct Walk {
        std::int32_t v;
        std::int64_t e;
        double self;  // numbers that repeat the state
        double a[kWidth];
        Terms c;
    };

    // sum += c * terms
    static void add(Terms& sum, const Terms& terms, double c) {
        if (sum.size() < terms.size()) sum.resize(terms.size(), 0.0);
        for (std::size_t u = 0; u < terms.size(); ++u) sum[u] += c * terms[u];
    }

    // Solves a part with cycles directly. A depth-first walk gives each state's
    // value in terms of the unknowns; their own equations form a small dense
    // system, solved by Gaussian elimination. E[rounds**2] has the same
    // equations with another right-hand side: the walk's order and the
    // factored system serve it again.
    void solve_cycles() {
        const std::size_t n = part_.size();
        status_.assign(n, 0);
        unknown_of_.assign(n, -1);
        stay_.assign(n, 0.0);
        constant_.assign(n * kWidth, 0.0);
        terms_.assign(n, Terms{});
        finished_.clear();
        unknowns_.clear();
        walk_.clear();
        const auto enter = [&](std::int32_t local) {
            tick_();
            status_[static_cast<std::size_t>(local)] = 1;
            walk_.push_back({local, begin_[static_cast<std::size_t>(part_[static_cast<std::size_t>(local)]) + 1], 0.0, {}, {}});
            Walk& f = walk_.back();
            std::copy_n(ext_[static_cast<std::size_t>(part_[static_cast<std::size_t>(local)])].begin(), kWidth, f.a);
            f.a[kRounds] += kNumbers;
        };
        enter(static_cast<std::int32_t>(n - 1));
        while (!walk_.empty()) {
            Walk& f = walk_.back();
            const auto global = static_cast<std::size_t>(part_[static_cast<std::size_t>(f.v)]);
            if (f.e > begin_[global]) {
                const auto e = static_cast<std::size_t>(f.e - 1);
                const auto to = static_cast<std::size_t>(target_[e]);
                const std::int32_t w = local_[to];
                const auto wi = static_cast<std::size_t>(w);
                // The edges are walked from the last, the wins first: a walk down the
                // losses first closes a cycle at many more states of the
                // "Conservative" mode (255 unknowns in a part of 1101 states
                // at base unit 1, balance 1000, goal 40, loss limit 300, against 55).
                // A state not seen yet is walked first; the edge is taken when it is done.
                if (w >= 0 && w != f.v && status_[wi] == 0) {
                    enter(w);  // f is stale from here on
                    continue;
                }
                --f.e;
                const double c = count_[e];
                if (w < 0) {
                    for (std::size_t k = 0; k < kWidth; ++k) f.a[k] += c * values_[to][k];
                } else if (w == f.v) {
                    f.self += c;
                } else if (status_[wi] == 1 || unknown_of_[wi] >= 0) {
                    if (unknown_of_[wi] < 0) {
                        unknown_of_[wi] = static_cast<std::int32_t>(unknowns_.size());
                        unknowns_.push_back(w);
                    }
                    const auto u = static_cast<std::size_t>(unknown_of_[wi]);
                    if (f.c.size() <= u) f.c.resize(u + 1, 0.0);
                    f.c[u] += c;
                } else {
                    const double* a = &constant_[wi * kWidth];
                    for (std::size_t k = 0; k < kWidth; ++k) f.a[k] += c * a[k];
                    add(f.c, terms_[wi], c);
                }
                continue;
            }
            const double stay = kNumbers - f.self;
            if (!(stay > 0.0)) throw NeverEnds{};
            const auto vi = static_cast<std::size_t>(f.v);
            for (std::size_t k = 0; k < kWidth; ++k) constant_[vi * kWidth + k] = f.a[k] / stay;
            Terms c = std::move(f.c);
            for (double& term : c) term /= stay;
            terms_[vi] = std::move(c);
            stay_[vi] = stay;
            finished_.push_back(f.v);
            walk_.pop_back();
            status_[vi] = 2;
        }
        factor();
        // The unknowns' equations: x_u - sum of c x = the constant.
        const std::size_t m = unknowns_.size();
        std::vector<double> x(m * kWidth);
        for (std::size_t u = 0; u < m; ++u) {
            std::copy_n(&constant_[static_cast<std::size_t>(unknowns_[u]) * kWidth], kWidth, &x[u * kWidth]);
        }
        back_substitute(x, kWidth);
        // With the unknowns known, each state's value from its own equation,
        // in the walk's order: the states it leads to are known by then.
        const auto known = [&](std::size_t to, std::int32_t w) -> const double* {
            if (w >= 0 && unknown_of_[static_cast<std::size_t>(w)] >= 0) {
                return &x[static_cast<std::size_t>(unknown_of_[static_cast<std::size_t>(w)]) * kWidth];
            }
            return values_[to].data();
        };
        for (const std::int32_t local : finished_) {
            const auto vi = static_cast<std::size_t>(local);
            const auto global = static_cast<std::size_t>(part_[vi]);
            Values sum = ext_[global];
            sum[kRounds] += kNumbers;
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const auto to = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
                const std::int32_t w = local_[to];
                if (w == local) continue;
                const double c = count_[static_cast<std::size_t>(e)];
                const double* from = known(to, w);
                for (std::size_t k = 0; k < kWidth; ++k) sum[k] += c * from[k];
            }
            for (double& v : sum) v /= stay_[vi];
            values_[global] = sum;
        }
        // E[rounds**2]: the same walk, its constants only, then each state's own equation.
        std::vector<double> constant(n);
        std::vector<double> rhs(n);
        for (const std::int32_t local : finished_) {
            const auto vi = static_cast<std::size_t>(local);
            const auto global = static_cast<std::size_t>(part_[vi]);
            rhs[vi] = rounds_sq_rhs(global);
            double b = rhs[vi];
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const std::int32_t w = local_[static_cast<std::size_t>(target_[static_cast<std::size_t>(e)])];
                if (w < 0 || w == local || unknown_of_[static_cast<std::size_t>(w)] >= 0) continue;
                b += count_[static_cast<std::size_t>(e)] * constant[static_cast<std::size_t>(w)];
            }
            constant[vi] = b / stay_[vi];
        }
        std::vector<double> y(m);
        for (std::size_t u = 0; u < m; ++u) y[u] = constant[static_cast<std::size_t>(unknowns_[u])];
        back_substitute(y, 1);
        for (const std::int32_t local : finished_) {
            const auto vi = static_cast<std::size_t>(local);
            const auto global = static_cast<std::size_t>(part_[vi]);
            double b = rhs[vi];
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const auto to = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
                const std::int32_t w = local_[to];
                if (w < 0 || w == local) continue;
                const auto u = unknown_of_[static_cast<std::size_t>(w)];
                b += count_[static_cast<std::size_t>(e)] * (u >= 0 ? y[static_cast<std::size_t>(u)] : rounds_sq_[to]);
            }
            rounds_sq_[global] = b / stay_[vi];
        }
    }

    // LU with partial pivoting of I - C, C the unknowns' coefficients.
    void factor() {
        const std::size_t m = unknowns_.size();
        lu_.assign(m * m, 0.0);
        pivot_.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            lu_[i * m + i] = 1.0;
            const Terms& terms = terms_[static_cast<std::size_t>(unknowns_[i])];
            for (std::size_t u = 0; u < terms.size(); ++u) lu_[i * m + u] -= terms[u];
        }
        for (std::size_t col = 0; col < m; ++col) {
            tick_();
            std::size_t p = col;
            for (std::size_t r = col + 1; r < m; ++r) {
                if (std::fabs(lu_[r * m + col]) > std::fabs(lu_[p * m + col])) p = r;
            }
            // An M-matrix's pivots are positive; none means states that never leave one another.
            if (!(lu_[p * m + col] > 1e-300)) throw NeverEnds{};
            pivot_[col] = p;
            if (p != col) {
                std::swap_ranges(lu_.begin() + static_cast<std::ptrdiff_t>(p * m),
                                 lu_.begin() + static_cast<std::ptrdiff_t>((p + 1) * m),
                                 lu_.begin() + static_cast<std::ptrdiff_t>(col * m));
            }
            const double pivot = lu_[col * m + col];
            for (std::size_t r = col + 1; r < m; ++r) {
                const double f = lu_[r * m + col] / pivot;
                lu_[r * m + col] = f;
                if (f == 0.0) continue;
                for (std::size_t k = col + 1; k < m; ++k) lu_[r * m + k] -= f * lu_[col * m + k];
            }
        }
    }

    // Solves the factored system for `width` right-hand sides, by unknown, in place.
    void back_substitute(std::vector<double>& b, int width) const {
        const std::size_t m = unknowns_.size();
        const auto w = static_cast<std::size_t>(width);
        for (std::size_t col = 0; col < m; ++col) {
            if (pivot_[col] != col) {
                std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(pivot_[col] * w),
                                 b.begin() + static_cast<std::ptrdiff_t>((pivot_[col] + 1) * w),
                                 b.begin() + static_cast<std::ptrdiff_t>(col * w));
            }
            for (std::size_t r = col + 1; r < m; ++r) {
                const double f = lu_[r * m + col];
                if (f == 0.0) continue;
                for (std::size_t k = 0; k < w; ++k) b[r * w + k] -= f * b[col * w + k];
            }
        }
        for (std::size_t r = m; r-- > 0;) {
            for (std::size_t k = r + 1; k < m; ++k) {
                const double f = lu_[r * m + k];
                if (f == 0.0) continue;
                for (std::size_t j = 0; j < w; ++j) b[r * w + j] -= f * b[k * w + j];
            }
            for (std::size_t j = 0; j < w; ++j) b[r * w + j] /= lu_[r * m + r];
        }
    }

    static constexpr std::int64_t kCachedSteps = 256;

    const LiveRules& r_;
    std::int64_t max_states_;
    const std::function<void()>& tick_;
    bool pair_in_state_;
    Money reset_bet_{};
    double offset_ = 0.0;
    std::int64_t playing_ = 0;
    std::int64_t largest_part_ = 0;

    std::vector<Mark> marks_;  // from the start up
    std::unordered_map<Key, std::pair<Values, double>, KeyHash> solved_;  // the marks' entries: figures, E[rounds**2]

    // The mark being solved: its states, their edges within it
    // (begin_[v] to begin_[v + 1]) and what their other rounds bring.
    std::vector<Node> nodes_;
    KeyIndex index_;
    std::vector<std::int64_t> begin_;
    std::vector<std::int32_t> target_;
    std::vector<int> count_;
    std::vector<Values> ext_;
    std::vector<double> ext_rounds_;
    std::vector<Groups> groups_[2];  // by pair (before, after the switch), by step

    std::vector<Values> values_;
    std::vector<double> rounds_sq_;
    std::vector<std::int32_t> local_;  // a state's place in the part being solved, else -1
    std::vector<std::int32_t> part_;
    // The walk over a part with cycles, by place in the part.
    std::vector<char> status_;  // 0: not seen, 1: on the walk, 2: done
    std::vector<std::int32_t> unknown_of_;
    std::vector<double> stay_, constant_;
    std::vector<Terms> terms_;
    std::vector<std::int32_t> finished_, unknowns_;
    std::vector<Walk> walk_;
    std::vector<double> lu_;
    std::vector<std::size_t> pivot_;
};

}  // namespace

LiveFigures solve_live(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick,
                       LiveMethod method) {
    LiveRules r = rules;
    r.initial_balance = FastMoney::round2(rules.initial_balance);
    r.goal = FastMoney::round2(rules.goal);
    r.max_loss = FastMoney::round2(rules.max_loss);
    if (method != LiveMethod::Search && !r.conservative && pairs_return_alike(r)) {
        if (auto f = solve_live_on_grid(r, max_states, tick, method == LiveMethod::Checked)) return *f;
    }
    return LiveSolver(r, max_states, tick).run();
}

}  // namespace tolvane::exact
