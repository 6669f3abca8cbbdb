// The forward walk of live_walk.hpp. A state is what the search keys it by:
// the money (with which amounts are ints), the step, and the pair and the
// losses in a row where the pairs return differently.
#include "live_walk.hpp"

#include "budget.hpp"
#include "live_round.hpp"
#include "worker.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace tolvane::exact {

namespace {

struct WalkKey {
    std::uint64_t balance, mark, bet;
    std::int64_t step, rest;
    bool operator==(const WalkKey&) const = default;
};

struct WalkKeyHash {
    std::size_t operator()(const WalkKey& k) const noexcept {
        std::uint64_t h = k.balance * 0x9E3779B97F4A7C15ull;
        for (const std::uint64_t part : {k.mark, k.bet, static_cast<std::uint64_t>(k.step),
                                         static_cast<std::uint64_t>(k.rest)}) {
            h ^= part * 0xD6E8FEB86659FD93ull + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

struct EndKey {
    int outcome;
    std::uint64_t balance;
    bool is_int;
    bool operator==(const EndKey&) const = default;
};

struct EndKeyHash {
    std::size_t operator()(const EndKey& k) const noexcept {
        return static_cast<std::size_t>((k.balance * 0x9E3779B97F4A7C15ull) ^
                                        (static_cast<std::uint64_t>(k.outcome) << 1) ^ (k.is_int ? 1u : 0u));
    }
};

// What a state holds: its balance, where its edges begin, and its place in
// the walk (mass this round and the next, its rank by balance); and an edge,
// twice over while the states are found (their keys and nodes beside).
constexpr double kBytesPerState = 2.0 * (sizeof(WalkKey) + sizeof(Node) + 16.0) + 4.0 * sizeof(double) + 12.0;
constexpr double kBytesPerEdge = sizeof(std::int32_t) + sizeof(double);

template <class Play>
class Walker {
public:
    using Round = RoundOf<Play>;

    Walker(const LiveRules& r, std::int64_t max_visits, bool band, const std::function<void()>& tick)
        : r_(r), max_visits_(max_visits), band_(band), tick_(tick), pair_in_state_(!pairs_return_alike(r)),
          start_(start_of<Play>(r)) {}

    Walk run() {
        const Node first = node_of<Play>(start_);
        if (const int o = ended(first); o >= 0) {
            walk_.ends.push_back({o, first.balance, 1.0});
            walk_.playing.push_back(0.0);
            return std::move(walk_);
        }
        find_states(first);
        walk_rounds();
        sorted_ends();
        return std::move(walk_);
    }

private:
    Round round_of(const Node& n, bool covered) const { return round_at<Play>(start_, n, covered); }

    Node node_after(const Round& s) const {
        const std::int64_t every = r_.switch_after < 0 ? -r_.switch_after : r_.switch_after;
        return {s.balance, s.initial_balance_1, s.bet_amount, s.step, every == 0 ? 0 : s.cons_losses % every,
                s.first_dozen, s.second_dozen};
    }

    WalkKey key_of(const Node& n) const {
        std::int64_t rest = (n.balance.is_int ? 1 : 0) | (n.mark.is_int ? 2 : 0) | (n.bet.is_int ? 4 : 0);
        if (pair_in_state_) rest |= (n.first << 3) | (n.second << 5) | (n.losses << 7);
        return {bits(n.balance.v), bits(n.mark.v), bits(n.bet.v), n.step, rest};
    }

    // A step's number groups by the pair in force, worked out once: the
    // rules' cover of each of the 37 numbers is most of a state's cost.
    const Groups& groups_of(const Node& n) {
        if (n.step < 0 || n.step >= kCachedSteps || n.first < 1 || n.first > 3 || n.second < 1 || n.second > 3) {
            spare_ = groups_at(r_.wheel, n.step, n.first, n.second);
            return spare_;
        }
        auto& cache = groups_[static_cast<std::size_t>((n.first - 1) * 3 + (n.second - 1))];
        const auto i = static_cast<std::size_t>(n.step);
        while (cache.size() <= i) cache.push_back(groups_at(r_.wheel, static_cast<std::int64_t>(cache.size()), n.first, n.second));
        return cache[i];
    }

    int ended(const Node& n) const {
        const Round s = round_of(n, false);
        if (live::playing<FastMoney>(s, Calls{})) return -1;
        return static_cast<int>(live::outcome<FastMoney>(s));
    }

    // Every state the start reaches, each with its round's edges: to a state
    // (its index) or to an end (-1 - its index), each with its chance.
    void find_states(const Node& first) {
        std::unordered_map<WalkKey, std::int32_t, WalkKeyHash> index{{key_of(first), 0}};
        std::unordered_map<EndKey, std::int32_t, EndKeyHash> end_index;
        std::vector<Node> nodes{first};
        const Calls calls{};
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if ((i & 1023) == 0) counted(static_cast<std::int64_t>(nodes.size()), static_cast<std::int64_t>(i));
            tick_();
            if (static_cast<std::int64_t>(nodes.size()) > max_visits_) throw WalkTooLong{max_visits_, 0, 1.0};
            within_budget(static_cast<double>(nodes.size()) * kBytesPerState +
                          static_cast<double>(target_.size()) * kBytesPerEdge, false);
            const Node n = nodes[i];
            begin_.push_back(static_cast<std::int64_t>(target_.size()));
            balance_.push_back(n.balance.v);
            Round s = round_of(n, true);
            live::pay<FastMoney>(s, calls);
            const Groups& groups = groups_of(n);
            for (int g = 0; g < groups.size; ++g) {
                // Numbers the wheel never shows lead nowhere.
                if (groups.items[g].weight == 0.0) continue;
                Round t = s;
                live::settle<FastMoney>(t, calls, std::int64_t{groups.items[g].number});
                const Node after = node_after(t);
                // A state found before plays; only a new one needs the loop test.
                const WalkKey key = key_of(after);
                std::int32_t to = 0;
                if (const auto known = index.find(key); known != index.end()) {
                    to = known->second;
                } else if (const int o = ended(after); o >= 0) {
                    const auto [at, inserted] = end_index.try_emplace(
                        EndKey{o, bits(after.balance.v), after.balance.is_int}, static_cast<std::int32_t>(ends_.size()));
                    if (inserted) ends_.push_back({o, after.balance, 0.0});
                    to = -1 - at->second;
                } else {
                    to = static_cast<std::int32_t>(nodes.size());
                    index.emplace(key, to);
                    nodes.push_back(after);
                }
                target_.push_back(to);
                chance_.push_back(groups.items[g].weight / r_.wheel.total());
            }
        }
        begin_.push_back(static_cast<std::int64_t>(target_.size()));
        counted(static_cast<std::int64_t>(nodes.size()), static_cast<std::int64_t>(nodes.size()));
    }

    // The progress a worker reports: `expected` states to find or walk so
    // far, `done` of them.
    void counted(std::int64_t expected, std::int64_t done) {
        Job::count_expected(expected - expected_);
        Job::count_solved(done - done_);
        expected_ = expected;
        done_ = done;
    }

    // The mass a round at a time: each round every state's mass along its
    // edges, over the states from `lo` to below `hi` alone, where the edges
    // taken the round before put mass (those found later hold none yet).
    void walk_rounds() {
        const std::size_t n = balance_.size();
        std::vector<double> now(n, 0.0), next(n, 0.0);
        now[0] = 1.0;
        std::size_t lo = 0, hi = 1;
        std::vector<std::int32_t> by_balance;
        if (band_) {
            by_balance.resize(n);
            for (std::size_t i = 0; i < n; ++i) by_balance[i] = static_cast<std::int32_t>(i);
            std::stable_sort(by_balance.begin(), by_balance.end(),
                             [&](std::int32_t a, std::int32_t b) {
                                 return balance_[static_cast<std::size_t>(a)] < balance_[static_cast<std::size_t>(b)];
                             });
        }
        for (;;) {
            double playing = 0.0;
            for (std::size_t v = lo; v < hi; ++v) playing += now[v];
            walk_.playing.push_back(playing);
            if (!(playing >= kWalkSettled)) break;
            if (band_) walk_.band.push_back(band_of(now, by_balance, playing));
            const auto rounds = static_cast<std::int64_t>(walk_.playing.size()) - 1;
            const auto width = static_cast<std::int64_t>(hi - lo);
            walk_.visits += width;
            if (walk_.visits > max_visits_) throw WalkTooLong{max_visits_, rounds, playing};
            counted(expected_ + width, done_);
            std::size_t next_lo = n, next_hi = 0;
            for (std::size_t v = lo; v < hi; ++v) {
                if (((v - lo) & 1023) == 1023) {
                    counted(expected_, done_ + 1024);
                    tick_();
                }
                const double p = now[v];
                if (p == 0.0) continue;
                now[v] = 0.0;  // left clear for the round after next
                for (std::int64_t e = begin_[v]; e < begin_[v + 1]; ++e) {
                    const std::int32_t to = target_[static_cast<std::size_t>(e)];
                    const double q = p * chance_[static_cast<std::size_t>(e)];
                    if (to < 0) {
                        ends_[static_cast<std::size_t>(-1 - to)].probability += q;
                        continue;
                    }
                    const auto t = static_cast<std::size_t>(to);
                    next[t] += q;
                    next_lo = std::min(next_lo, t);
                    next_hi = std::max(next_hi, t + 1);
                }
            }
            counted(expected_, expected_);
            std::swap(now, next);
            lo = std::min(next_lo, next_hi);
            hi = next_hi;
        }
        walk_.unsettled = walk_.playing.back();
    }

    WalkBand band_of(const std::vector<double>& now, const std::vector<std::int32_t>& by_balance,
                     double playing) const {
        WalkBand out{};
        double* at[3] = {&out.low, &out.median, &out.high};
        const double share[3] = {0.1, 0.5, 0.9};
        int k = 0;
        double sum = 0.0, last = 0.0;
        for (const std::int32_t v : by_balance) {
            const double p = now[static_cast<std::size_t>(v)];
            if (p == 0.0) continue;
            sum += p;
            last = balance_[static_cast<std::size_t>(v)];
            while (k < 3 && sum >= share[k] * playing) *at[k++] = last;
            if (k == 3) break;
        }
        while (k < 3) *at[k++] = last;
        return out;
    }

    void sorted_ends() {
        walk_.ends = std::move(ends_);
        std::sort(walk_.ends.begin(), walk_.ends.end(), [](const WalkEnd& a, const WalkEnd& b) {
            if (a.outcome != b.outcome) return a.outcome < b.outcome;
            return a.balance.v < b.balance.v;
        });
    }

    const LiveRules& r_;
    std::int64_t max_visits_;
    bool band_;
    const std::function<void()>& tick_;
    bool pair_in_state_;
    Round start_;
    Walk walk_;
    std::vector<std::int64_t> begin_;
    std::vector<std::int32_t> target_;
    std::vector<double> chance_;
    std::vector<double> balance_;
    std::vector<WalkEnd> ends_;
    std::int64_t expected_ = 0, done_ = 0;  // the progress reported
    static constexpr std::int64_t kCachedSteps = 256;
    std::vector<Groups> groups_[9];  // by pair, by step
    Groups spare_{};
};

}  // namespace

template <class Play>
Walk walk_live(const LiveRules& rules, std::int64_t max_visits, bool band, const std::function<void()>& tick) {
    const LiveRules r = rounded<Play>(rules);
    if (std::optional<Walk> on_grid = walk_on_grid<Play>(r, max_visits, band, tick)) return std::move(*on_grid);
    return Walker<Play>(r, max_visits, band, tick).run();
}

template Walk walk_live<LivePlay>(const LiveRules&, std::int64_t, bool, const std::function<void()>&);
template Walk walk_live<SimulatedPlay>(const LiveRules&, std::int64_t, bool, const std::function<void()>&);

}  // namespace tolvane::exact
