// A high-water mark's states as a chain, solved exactly: each state's rounds
// are edges to states of the mark, or what the rounds that end or reach a
// higher mark bring. The mark is split into strongly connected parts,
// solved sinks first, each part with cycles directly.
#pragma once

#include "budget.hpp"
#include "live.hpp"
#include "worker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvane::exact {

// Value slots: per outcome its chance, E[balance; outcome] and
// E[balance**2; outcome], then E[rounds]. E[rounds**2] is solved after them.
constexpr std::size_t kChance = 0, kBalance = 4, kBalanceSq = 8, kRounds = 12, kWidth = 13;
using Values = std::array<double, kWidth>;

class MarkChain {
public:
    // `total`: the wheel's odds of all its numbers, what a state's edges weigh together.
    MarkChain(const std::function<void()>& tick, double total) : tick_(tick), total_(total) {}

    // A new mark of about `states` states.
    void clear(std::size_t states) {
        begin_.clear();
        target_.clear();
        weight_.clear();
        ext_.clear();
        ext_rounds_.clear();
        cut_.assign(states, 0);
        begin_.reserve(states + 1);
        ext_.reserve(states);
        ext_rounds_.reserve(states);
    }
    // The next state, numbered from 0 in the order they are begun; then its rounds.
    void begin_state() {
        begin_.push_back(static_cast<std::int64_t>(target_.size()));
        ext_.push_back(Values{});
        ext_rounds_.push_back(0.0);
    }
    // Numbers with odds `weight` lead to state `to` of the mark.
    void edge(std::int32_t to, double weight) {
        target_.push_back(to);
        weight_.push_back(weight);
    }
    // Numbers with odds `weight` lead outside the mark, to figures `value` and E[rounds**2] `rounds_sq`.
    void outside(const Values& value, double rounds_sq, double weight) {
        Values& ext = ext_.back();
        for (std::size_t k = 0; k < kWidth; ++k) ext[k] += weight * value[k];
        ext_rounds_.back() += weight * (rounds_sq + 2.0 * value[kRounds]);
    }
    // State `v` (begun or not) is one of a set that every cycle of the mark
    // passes through: a part with cycles is then solved for those of the set
    // in it, and its other states, acyclic among themselves, are written in
    // terms of them. A caller that knows the shape of its cycles names far
    // fewer states than the walk would close cycles at: the dense system is
    // cubic in them. Without such states the walk finds its own.
    void cuts_cycles(std::int32_t v) { cut_[static_cast<std::size_t>(v)] = 1; }
    std::size_t states() const noexcept { return ext_.size(); }
    // What a state holds here at most, its terms over the unknowns aside: its
    // edges (about four), figures, place in the parts and in the walk.
    static constexpr double bytes_per_state() noexcept {
        return static_cast<double>(sizeof(std::int64_t) + 4 * (sizeof(std::int32_t) + sizeof(double)) +
                                   2 * (sizeof(Values) + sizeof(double)) + 7 * sizeof(std::int32_t) + 2 +
                                   sizeof(std::int32_t) + sizeof(std::int64_t) + 2 * sizeof(double) +
                                   kWidth * sizeof(double) + sizeof(Span) + sizeof(Walk));
    }

    void solve() {
        begin_.push_back(static_cast<std::int64_t>(target_.size()));
        solve_parts();
    }
    const Values& value(std::size_t v) const { return values_[v]; }
    double rounds_sq(std::size_t v) const { return rounds_sq_[v]; }
    std::int64_t largest_part() const noexcept { return largest_part_; }

private:
    // ---- solving: strongly connected parts, sinks first --------------------------------

    // Tarjan's order: a part is complete, and every state it leads to outside
    // it solved, when its root finishes.
    void solve_parts() {
        const std::size_t n = ext_.size();
        // Each state's figures are written before any state reads them: kept, not cleared, from mark to mark.
        if (values_.size() < n) lay_out(values_, n, Values{}, tick_);
        if (rounds_sq_.size() < n) lay_out(rounds_sq_, n, 0.0, tick_);
        values_.resize(n);
        rounds_sq_.resize(n);
        lay_out(local_, n, std::int32_t{-1}, tick_);
        std::vector<std::int32_t> order, low;
        std::vector<char> on_stack;
        lay_out(order, n, std::int32_t{-1}, tick_);
        lay_out(low, n, std::int32_t{0}, tick_);
        lay_out(on_stack, n, char{0}, tick_);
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
        tick_();  // a chain of parts of one state each finishes with no state visited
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

    // total x_v = sum over the numbers of their odds times x_next, plus
    // total for the round itself in E[rounds]; a number that repeats the
    // state is moved across.
    // E[rounds**2] = sum of p (E[rounds**2] + 2 E[rounds]) over the next
    // states, plus 1, takes E[rounds] of every next state, the part's own too.
    void solve_alone(std::size_t v) {
        double self = 0.0;
        Values x = ext_[v];
        for (std::int64_t e = begin_[v]; e < begin_[v + 1]; ++e) {
            const auto w = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
            const double c = weight_[static_cast<std::size_t>(e)];
            if (w == v) {
                self += c;
                continue;
            }
            for (std::size_t k = 0; k < kWidth; ++k) x[k] += c * values_[w][k];
        }
        const double stay = total_ - self;
        if (!(stay > 0.0)) throw NeverEnds{};
        x[kRounds] += total_;
        for (double& value : x) value /= stay;
        values_[v] = x;
        rounds_sq_[v] = rounds_sq_rhs(v) / stay;
    }

    // The right-hand side of E[rounds**2], times the total: all of it but the part's own E[rounds**2].
    double rounds_sq_rhs(std::size_t v) const {
        double b = total_ + ext_rounds_[v];
        for (std::int64_t e = begin_[v]; e < begin_[v + 1]; ++e) {
            const auto w = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
            const double c = weight_[static_cast<std::size_t>(e)];
            b += 2.0 * c * values_[w][kRounds];
            if (local_[w] < 0 && w != v) b += c * rounds_sq_[w];
        }
        return b;
    }

    // A state's value as a constant plus multiples of the unknowns: the values
    // of the states named by cuts_cycles, and of those where the depth-first
    // walk closed a cycle through none of them.
    // The coefficient of each unknown, the later ones left out where 0, times
    // the state's stay (its readers divide once per edge, not per term): a
    // done state's in one pool (no allocation per state). A state on the
    // walk lists the terms its edges add, in order, and adds them when it is
    // done, straight into its place in the pool.
    struct Span {
        std::size_t at, size;
        bool slot;  // one of the pool's slots, used again once every edge into its state has read it
    };
    struct Walk {
        std::int32_t v;
        std::int64_t e;
        double self;  // numbers that repeat the state
        double a[kWidth];
        std::size_t size;  // of its terms
    };
    // What an edge adds to the terms: c times a done state's (`from`), or c to unknown `u`'s.
    struct Add {
        double c;
        std::int32_t from;
        std::int32_t u;
    };

    // An edge of the walk's top state adds `a`, its terms `size` long.
    void add(const Add& a, std::size_t size) {
        adds_[walk_.size() - 1].push_back(a);
        Walk& f = walk_.back();
        f.size = std::max(f.size, size);
    }

    // Solves a part with cycles directly. A depth-first walk gives each state's
    // value in terms of the unknowns (the named states, and any state where
    // it still closes a cycle); their own equations form a small dense
    // system, solved by Gaussian elimination: a direct solve, exact but for
    // rounding, no iteration to stop. E[rounds**2] has the same
    // equations with another right-hand side: the walk's order and the
    // factored system serve it again.
    void solve_cycles() {
        const std::size_t n = part_.size();
        status_.assign(n, 0);
        unknown_of_.assign(n, -1);
        unknowns_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (cut_[static_cast<std::size_t>(part_[i])]) unknowns_.push_back(static_cast<std::int32_t>(i));
        }
        // In the caller's order of states: the grid's puts the states near
        // the mark first, and a state's terms end at the last unknown it reaches.
        std::sort(unknowns_.begin(), unknowns_.end(), [&](std::int32_t a, std::int32_t b) {
            return part_[static_cast<std::size_t>(a)] < part_[static_cast<std::size_t>(b)];
        });
        for (std::size_t u = 0; u < unknowns_.size(); ++u) {
            unknown_of_[static_cast<std::size_t>(unknowns_[u])] = static_cast<std::int32_t>(u);
        }
        // Refused before the walk where the terms of every state over the
        // named unknowns (done, twice over as their pool grows, and on the
        // walk) and their dense system could pass the budget.
        const auto named = static_cast<double>(unknowns_.size());
        const double terms = static_cast<double>(n) * named;
        within_budget(static_cast<double>(ext_.size()) * bytes_per_state() +
                      (std::max(static_cast<double>(pool_.size()), 2.0 * terms) + terms + named * named) *
                          sizeof(double));
        // Written when a state is done, before the walk reads them.
        stay_.resize(n);
        constant_.resize(n * kWidth);
        terms_.resize(n);
        count_readers();
        pooled_ = 0;
        slot_ = std::max<std::size_t>(1, unknowns_.size());
        free_.clear();
        finished_.clear();
        walk_.clear();
        // From the part's root, then from each named unknown no walk reached:
        // a walk does not pass through one.
        walk_from(static_cast<std::int32_t>(n - 1));
        for (std::size_t u = 0; u < unknowns_.size(); ++u) {
            if (status_[static_cast<std::size_t>(unknowns_[u])] == 0) walk_from(unknowns_[u]);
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
            tick_();
            const auto vi = static_cast<std::size_t>(local);
            const auto global = static_cast<std::size_t>(part_[vi]);
            Values sum = ext_[global];
            sum[kRounds] += total_;
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const auto to = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
                const std::int32_t w = local_[to];
                if (w == local) continue;
                const double c = weight_[static_cast<std::size_t>(e)];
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
            tick_();
            const auto vi = static_cast<std::size_t>(local);
            const auto global = static_cast<std::size_t>(part_[vi]);
            rhs[vi] = rounds_sq_rhs(global);
            double b = rhs[vi];
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const std::int32_t w = local_[static_cast<std::size_t>(target_[static_cast<std::size_t>(e)])];
                if (w < 0 || w == local || unknown_of_[static_cast<std::size_t>(w)] >= 0) continue;
                b += weight_[static_cast<std::size_t>(e)] * constant[static_cast<std::size_t>(w)];
            }
            constant[vi] = b / stay_[vi];
        }
        std::vector<double> y(m);
        for (std::size_t u = 0; u < m; ++u) y[u] = constant[static_cast<std::size_t>(unknowns_[u])];
        back_substitute(y, 1);
        for (const std::int32_t local : finished_) {
            tick_();
            const auto vi = static_cast<std::size_t>(local);
            const auto global = static_cast<std::size_t>(part_[vi]);
            double b = rhs[vi];
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const auto to = static_cast<std::size_t>(target_[static_cast<std::size_t>(e)]);
                const std::int32_t w = local_[to];
                if (w < 0 || w == local) continue;
                const auto u = unknown_of_[static_cast<std::size_t>(w)];
                b += weight_[static_cast<std::size_t>(e)] * (u >= 0 ? y[static_cast<std::size_t>(u)] : rounds_sq_[to]);
            }
            rounds_sq_[global] = b / stay_[vi];
        }
    }

    // A state the walk has not seen: its round's terms gathered from its last edge back.
    void enter(std::int32_t local) {
        tick_();
        status_[static_cast<std::size_t>(local)] = 1;
        const auto global = static_cast<std::size_t>(part_[static_cast<std::size_t>(local)]);
        Walk& f = walk_.emplace_back();
        f.v = local;
        f.e = begin_[global + 1];
        f.self = 0.0;
        f.size = 0;
        std::copy_n(ext_[global].begin(), kWidth, f.a);
        f.a[kRounds] += total_;
        if (adds_.size() < walk_.size()) adds_.resize(walk_.size());
    }

    // The depth-first walk from `root` over the states not seen yet; each
    // state's value in terms of the unknowns when it is done.
    void walk_from(std::int32_t root) {
        enter(root);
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
                // A state not seen yet is walked first, a named unknown never;
                // the edge is taken when it is done.
                if (w >= 0 && w != f.v && status_[wi] == 0 && unknown_of_[wi] < 0) {
                    enter(w);  // f is stale from here on
                    continue;
                }
                --f.e;
                const double c = weight_[e];
                if (w < 0) {
                    for (std::size_t k = 0; k < kWidth; ++k) f.a[k] += c * values_[to][k];
                } else if (w == f.v) {
                    f.self += c;
                } else if (status_[wi] == 1 || unknown_of_[wi] >= 0) {
                    if (unknown_of_[wi] < 0) {
                        unknown_of_[wi] = static_cast<std::int32_t>(unknowns_.size());
                        unknowns_.push_back(w);
                    }
                    const std::int32_t u = unknown_of_[wi];
                    add({c, -1, u}, static_cast<std::size_t>(u) + 1);
                } else {
                    const double* a = &constant_[wi * kWidth];
                    for (std::size_t k = 0; k < kWidth; ++k) f.a[k] += c * a[k];
                    add({c / stay_[wi], w, -1}, terms_[wi].size);
                }
                continue;
            }
            const double stay = total_ - f.self;
            if (!(stay > 0.0)) throw NeverEnds{};
            const auto vi = static_cast<std::size_t>(f.v);
            for (std::size_t k = 0; k < kWidth; ++k) constant_[vi * kWidth + k] = f.a[k] / stay;
            terms_[vi] = place(f.size);
            sum_adds(adds_[walk_.size() - 1], terms_[vi]);
            within_budget(held_bytes(0), false);
            stay_[vi] = stay;
            finished_.push_back(f.v);
            walk_.pop_back();
            status_[vi] = 2;
            if (readers_[vi] == 0) release(vi);
            tick_();  // a state's terms are thousands of operations, and many finish between two entered
        }
    }

    // Into `to`, the adds in order, four states' terms a pass where they
    // follow one another: each term is held in a register while they pass,
    // taking them one after another as one pass each would.
    void sum_adds(std::vector<Add>& adds, Span to) {
        double* sum = pool_.data() + to.at;
        std::fill_n(sum, to.size, 0.0);
        std::size_t i = 0;
        while (i < adds.size()) {
            if (adds[i].from < 0) {
                sum[static_cast<std::size_t>(adds[i].u)] += adds[i].c;
                ++i;
                continue;
            }
            std::size_t n = 1;
            while (n < 4 && i + n < adds.size() && adds[i + n].from >= 0) ++n;
            sum_terms(&adds[i], n, sum);
            i += n;
        }
        for (const Add& a : adds) {
            if (a.from >= 0) read(static_cast<std::size_t>(a.from));
        }
        adds.clear();
    }
    void sum_terms(const Add* a, std::size_t n, double* sum) const {
        const double* t[4];
        double c[4];
        std::size_t size[4], common = SIZE_MAX;
        for (std::size_t j = 0; j < n; ++j) {
            const Span s = terms_[static_cast<std::size_t>(a[j].from)];
            t[j] = pool_.data() + s.at;
            c[j] = a[j].c;
            size[j] = s.size;
            common = std::min(common, s.size);
        }
        switch (n) {
            case 1: sum_fused<1>(t, c, common, sum); break;
            case 2: sum_fused<2>(t, c, common, sum); break;
            case 3: sum_fused<3>(t, c, common, sum); break;
            default: sum_fused<4>(t, c, common, sum); break;
        }
        // Past the shortest, each entry still takes the adds in order.
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t u = common; u < size[j]; ++u) sum[u] += c[j] * t[j][u];
        }
    }
    template <std::size_t N>
    static void sum_fused(const double* const* t, const double* c, std::size_t size, double* sum) {
        for (std::size_t u = 0; u < size; ++u) {
            double x = sum[u];
            for (std::size_t j = 0; j < N; ++j) x += c[j] * t[j][u];
            sum[u] = x;
        }
    }

    // The terms of a done state are read once per edge into it: each state's
    // place in the pool is used again once they all have, so that the pool
    // holds the walk's front, not the whole part, and stays in cache (the
    // walk's cost is moving the terms). An unknown's are kept for its row.
    void count_readers() {
        const std::size_t n = part_.size();
        readers_.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto global = static_cast<std::size_t>(part_[i]);
            for (std::int64_t e = begin_[global]; e < begin_[global + 1]; ++e) {
                const std::int32_t w = local_[static_cast<std::size_t>(target_[static_cast<std::size_t>(e)])];
                if (w >= 0 && static_cast<std::size_t>(w) != i) ++readers_[static_cast<std::size_t>(w)];
            }
        }
    }
    void read(std::size_t v) {
        if (--readers_[v] == 0 && status_[v] == 2) release(v);
    }
    void release(std::size_t v) {
        if (unknown_of_[v] < 0 && terms_[v].slot) free_.push_back(terms_[v].at);
    }
    // Room for `size` terms: a slot as wide as the named unknowns, one used
    // before where there is one; wider terms (unknowns the walk found) past
    // the rest. Grown by doubling and kept from part to part: no zeroing per state.
    Span place(std::size_t size) {
        const bool slot = size <= slot_;
        if (slot && !free_.empty()) {
            const std::size_t at = free_.back();
            free_.pop_back();
            return {at, size, true};
        }
        const std::size_t room = slot ? slot_ : size;
        if (pool_.size() < pooled_ + room) grow_pool(pooled_ + room);
        const Span t{pooled_, size, slot};
        pooled_ += room;
        return t;
    }

    // Laid out a tick at a time, the live terms copied over: a large part's
    // pool is hundreds of megabytes, a tenth of a second to lay out.
    void grow_pool(std::size_t needed) {
        std::vector<double> grown;
        grown.reserve(std::max(2 * pool_.size(), needed));
        while (grown.size() < grown.capacity()) {
            const std::size_t to = std::min(grown.capacity(), grown.size() + (std::size_t{1} << 16));
            if (grown.size() < pooled_) {
                grown.insert(grown.end(), pool_.begin() + static_cast<std::ptrdiff_t>(grown.size()),
                             pool_.begin() + static_cast<std::ptrdiff_t>(std::min(to, pooled_)));
            } else {
                grown.resize(to, 0.0);
            }
            tick_();
        }
        pool_.swap(grown);
    }
    // LU with partial pivoting of I - C, C the unknowns' coefficients.
    static constexpr std::size_t kPanel = 32;
    void factor() {
        const std::size_t m = unknowns_.size();
        within_budget(held_bytes(static_cast<double>(m) * static_cast<double>(m)));
        // A few thousand unknowns take tens of megabytes.
        lay_out(lu_, m * m, 0.0, tick_);
        pivot_.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            tick_();
            lu_[i * m + i] = 1.0;
            const auto v = static_cast<std::size_t>(unknowns_[i]);
            const Span t = terms_[v];
            for (std::size_t u = 0; u < t.size; ++u) lu_[i * m + u] -= pool_[t.at + u] / stay_[v];
        }
        // By panels of kPanel columns: each panel factored on its own columns,
        // then the rows to its right updated by the whole panel at once, a row
        // held while the panel's rows pass (the unblocked update streamed the
        // whole trailing matrix per column). Each entry takes the same updates
        // in the same order as column by column, so the factors are the same.
        // A tick per row updated: a row of a thousand unknowns is a hundred thousand operations.
        for (std::size_t c0 = 0; c0 < m; c0 += kPanel) {
            const std::size_t c1 = std::min(m, c0 + kPanel);
            for (std::size_t col = c0; col < c1; ++col) {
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
                    for (std::size_t k = col + 1; k < c1; ++k) lu_[r * m + k] -= f * lu_[col * m + k];
                }
            }
            std::size_t r = c0 + 1;
            for (; r < std::min(m, c1); ++r) {
                tick_();
                update_row(&lu_[r * m], c0, r, c1, m);
            }
            for (; r + 2 <= m; r += 2) {
                tick_();
                update_rows(&lu_[r * m], &lu_[(r + 1) * m], c0, c1, m);
            }
            if (r < m) update_row(&lu_[r * m], c0, c1, c1, m);
        }
    }

    // row[c1..m) less row[j] times pivot row j for each j in [c0, j1) whose
    // factor is not 0, in that order: four rows a pass, each entry held in a
    // register while they pass (one pass a row left the update bound by its
    // stores), each taking them one after another as before.
    void update_row(double* row, std::size_t c0, std::size_t j1, std::size_t c1, std::size_t m) const {
        std::size_t take[kPanel];
        std::size_t n = 0;
        for (std::size_t j = c0; j < j1; ++j) {
            if (row[j] != 0.0) take[n++] = j;
        }
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const double f0 = row[take[i]], f1 = row[take[i + 1]], f2 = row[take[i + 2]], f3 = row[take[i + 3]];
            const double* u0 = &lu_[take[i] * m];
            const double* u1 = &lu_[take[i + 1] * m];
            const double* u2 = &lu_[take[i + 2] * m];
            const double* u3 = &lu_[take[i + 3] * m];
            for (std::size_t k = c1; k < m; ++k) {
                double x = row[k];
                x -= f0 * u0[k];
                x -= f1 * u1[k];
                x -= f2 * u2[k];
                x -= f3 * u3[k];
                row[k] = x;
            }
        }
        for (; i < n; ++i) {
            const double f = row[take[i]];
            const double* u = &lu_[take[i] * m];
            for (std::size_t k = c1; k < m; ++k) row[k] -= f * u[k];
        }
    }

    // Two rows below the panel as update_row, each pivot row read once for
    // both: a factor of 0 in one of them takes nothing from its entries.
    void update_rows(double* a, double* b, std::size_t c0, std::size_t c1, std::size_t m) const {
        std::size_t take[kPanel];
        std::size_t n = 0;
        for (std::size_t j = c0; j < c1; ++j) {
            if (a[j] != 0.0 || b[j] != 0.0) take[n++] = j;
        }
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const double a0 = a[take[i]], a1 = a[take[i + 1]], a2 = a[take[i + 2]], a3 = a[take[i + 3]];
            const double b0 = b[take[i]], b1 = b[take[i + 1]], b2 = b[take[i + 2]], b3 = b[take[i + 3]];
            const double* u0 = &lu_[take[i] * m];
            const double* u1 = &lu_[take[i + 1] * m];
            const double* u2 = &lu_[take[i + 2] * m];
            const double* u3 = &lu_[take[i + 3] * m];
            for (std::size_t k = c1; k < m; ++k) {
                double x = a[k], y = b[k];
                x -= a0 * u0[k];
                y -= b0 * u0[k];
                x -= a1 * u1[k];
                y -= b1 * u1[k];
                x -= a2 * u2[k];
                y -= b2 * u2[k];
                x -= a3 * u3[k];
                y -= b3 * u3[k];
                a[k] = x;
                b[k] = y;
            }
        }
        for (; i < n; ++i) {
            const double fa = a[take[i]], fb = b[take[i]];
            const double* u = &lu_[take[i] * m];
            for (std::size_t k = c1; k < m; ++k) {
                a[k] -= fa * u[k];
                b[k] -= fb * u[k];
            }
        }
    }

    // Solves the factored system for `width` right-hand sides, by unknown, in place.
    void back_substitute(std::vector<double>& b, int width) const {
        const std::size_t m = unknowns_.size();
        const auto w = static_cast<std::size_t>(width);
        // The factor swapped whole rows, its multipliers with them: the swaps
        // first, then each row less the rows above it, by row (its
        // multipliers in a row, in the order a column at a time took them).
        for (std::size_t col = 0; col < m; ++col) {
            if (pivot_[col] == col) continue;
            std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(pivot_[col] * w),
                             b.begin() + static_cast<std::ptrdiff_t>((pivot_[col] + 1) * w),
                             b.begin() + static_cast<std::ptrdiff_t>(col * w));
        }
        for (std::size_t r = 1; r < m; ++r) {
            tick_();
            for (std::size_t col = 0; col < r; ++col) {
                const double f = lu_[r * m + col];
                if (f == 0.0) continue;
                for (std::size_t k = 0; k < w; ++k) b[r * w + k] -= f * b[col * w + k];
            }
        }
        for (std::size_t r = m; r-- > 0;) {
            tick_();
            for (std::size_t k = r + 1; k < m; ++k) {
                const double f = lu_[r * m + k];
                if (f == 0.0) continue;
                for (std::size_t j = 0; j < w; ++j) b[r * w + j] -= f * b[k * w + j];
            }
            for (std::size_t j = 0; j < w; ++j) b[r * w + j] /= lu_[r * m + r];
        }
    }

    // The mark's states, the terms of the part being walked and a dense system of `dense` doubles.
    double held_bytes(double dense) const noexcept {
        return static_cast<double>(ext_.size()) * bytes_per_state() +
               (static_cast<double>(pool_.size()) + dense) * sizeof(double);
    }

    const std::function<void()>& tick_;
    double total_;
    std::int64_t largest_part_ = 0;
    // The mark's states: their edges within it (begin_[v] to begin_[v + 1])
    // and what their other rounds bring (and E[rounds**2] + 2 E[rounds] of those).
    std::vector<std::int64_t> begin_;
    std::vector<std::int32_t> target_;
    std::vector<double> weight_;
    std::vector<Values> ext_;
    std::vector<double> ext_rounds_;
    std::vector<Values> values_;
    std::vector<double> rounds_sq_;
    std::vector<std::int32_t> local_;  // a state's place in the part being solved, else -1
    std::vector<char> cut_;            // by state: named by cuts_cycles
    std::vector<std::int32_t> part_;
    // The walk over a part with cycles, by place in the part.
    std::vector<char> status_;  // 0: not seen, 1: on the walk, 2: done
    std::vector<std::int32_t> unknown_of_;
    std::vector<double> stay_, constant_;
    std::vector<Span> terms_;
    std::vector<double> pool_;
    std::size_t pooled_ = 0;  // of pool_, the part's
    std::size_t slot_ = 1;    // doubles in a slot of the pool
    std::vector<std::size_t> free_;    // slots used before, free again
    std::vector<std::int32_t> readers_;  // by place in the part: edges into it not walked yet
    std::vector<std::vector<Add>> adds_;  // by depth on the walk
    std::vector<std::int32_t> finished_, unknowns_;
    std::vector<Walk> walk_;
    std::vector<double> lu_;
    std::vector<std::size_t> pivot_;
};

}  // namespace tolvane::exact
