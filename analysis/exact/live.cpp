#include "live.hpp"

#include "budget.hpp"
#include "cents.hpp"
#include "live_chain.hpp"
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

// What the search holds per state of the mark it works on, at most: its key
// in an index at most half full after doubling (four slots), the state itself
// on the stack or in the mark's list, and its place in the mark's chain; and
// per entry of a mark, kept to the end: its key among the entered, the
// state, and its figures in the map of solved entries (a node and a bucket).
constexpr double kBytesPerState = 4.0 * (sizeof(Key) + sizeof(std::int64_t)) + sizeof(Node) +
                                  MarkChain::bytes_per_state();
constexpr double kBytesPerEntry = 4.0 * (sizeof(Key) + sizeof(std::int64_t)) + sizeof(Node) + sizeof(Key) +
                                  sizeof(Values) + 2 * sizeof(double) + 3 * sizeof(void*) + 16;

template <class Play>
class LiveSolver {
public:
    using Round = RoundOf<Play>;

    LiveSolver(const LiveRules& r, std::int64_t max_states, const std::function<void()>& tick)
        : r_(r), max_states_(max_states), tick_(tick), pair_in_state_(!pairs_return_alike(r)),
          chain_(tick, r.wheel.total()),
          start_(start_of<Play>(r)) {
        offset_ = std::isfinite(r.initial_balance.v) ? r.initial_balance.v : 0.0;
    }

    LiveFigures run() {
        const Node start = node_of<Play>(start_);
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
            f.mean_d += f.balance[o];
        }
        f.rounds = value[kRounds];
        f.rounds_sq = rounds_sq;
        f.states = playing_;
        f.largest_part = chain_.largest_part();
        f.pair_in_state = pair_in_state_;
        f.method = Method::Search;
        f.offset = offset_;
        f.marks = static_cast<std::int64_t>(marks_.size());
        for (const Mark& m : marks_) f.widest_mark = std::max(f.widest_mark, static_cast<std::int64_t>(m.states));
        return f;
    }

private:
    // ---- the states and their rounds ---------------------------------------------------

    Round round_of(const Node& n, bool covered = true) const { return round_at<Play>(start_, n, covered); }

    Node node_after(const Round& s) const {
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
        if (n.step < 0 || n.step >= kCachedSteps) return groups_at(r_.wheel, n.step, n.first, n.second);
        auto& cache = groups_[after ? 1 : 0];
        const auto i = static_cast<std::size_t>(n.step);
        while (cache.size() <= i) {
            cache.push_back(groups_at(r_.wheel, static_cast<std::int64_t>(cache.size()), n.first, n.second));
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
    // with the odds of the numbers that lead there and its outcome if it ends.
    struct Next {
        Node node;
        double weight;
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
            const Node next = node_after(t);
            const Key k = key_of(next);
            int i = 0;
            while (i < out.size && !(keys[i] == k)) ++i;
            if (i == out.size) {
                keys[out.size] = k;
                out.items[out.size++] = {next, 0, ended(next)};
            }
            out.items[i].weight += groups.items[g].weight;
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
                // As on the grid: a progression this long is a base unit tiny against the balance.
                if (n.step > static_cast<std::int64_t>(kMaxSteps)) throw TooManySteps{kMaxSteps};
                within_budget(static_cast<double>(seen.size()) * kBytesPerState +
                              static_cast<double>(entered.size()) * kBytesPerEntry, false);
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
        chain_.clear(m.states);
        for (const Node& e : m.entries) index_of(e);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            tick_();
            chain_.begin_state();
            const Nexts nexts = rounds_from(nodes_[i]);
            for (int j = 0; j < nexts.size; ++j) {
                const Next& x = nexts.items[j];
                if (x.ended >= 0) {
                    chain_.outside(ended_values(x.ended, x.node.balance.v), 0.0, x.weight);
                } else if (x.node.mark.v > m.mark) {
                    const auto& [value, rounds_sq] = solved_.at(key_of(x.node));
                    chain_.outside(value, rounds_sq, x.weight);
                } else {
                    chain_.edge(index_of(x.node), x.weight);
                }
            }
        }
        chain_.solve();
        for (const Node& e : m.entries) {
            const auto i = static_cast<std::size_t>(index_.at(key_of(e)));
            solved_.emplace(key_of(e), std::pair{chain_.value(i), chain_.rounds_sq(i)});
        }
    }

    static constexpr std::int64_t kCachedSteps = 256;

    const LiveRules& r_;
    std::int64_t max_states_;
    const std::function<void()>& tick_;
    bool pair_in_state_;
    MarkChain chain_;
    Round start_;
    double offset_ = 0.0;
    std::int64_t playing_ = 0;

    std::vector<Mark> marks_;  // from the start up
    std::unordered_map<Key, std::pair<Values, double>, KeyHash> solved_;  // the marks' entries: figures, E[rounds**2]

    // The mark being solved: its states, their edges within it
    // (begin_[v] to begin_[v + 1]) and what their other rounds bring.
    std::vector<Node> nodes_;
    KeyIndex index_;
    std::vector<Groups> groups_[2];  // by pair (before, after the switch), by step

};

}  // namespace

template <class Play>
Method method_for(const LiveRules& r) {
    const double floor = r.initial_balance.v - r.max_loss.v;
    const double top = r.initial_balance.v + r.goal.v;
    if (!pairs_return_alike(r) || !within_grid(r.initial_balance.v, floor, top)) return Method::Search;
    // A stake that charges 0.00 moves no balance down a row: the first one
    // and the one after a reset must charge a cent at least.
    const RoundOf<Play> start = start_of<Play>(r);
    RoundOf<Play> first = start, reset = start;
    reset.bet_amount = reset.reset_bet;
    live::pay<FastMoney>(first, Calls{});
    live::pay<FastMoney>(reset, Calls{});
    const bool charged = first.balance.v < start.balance.v && reset.balance.v < start.balance.v;
    return charged ? Method::Grid : Method::Search;
}

// A progression whose stakes stay within the span from the loss limit to
// the goal for more than kMaxSteps steps (a base unit tiny against the
// balance) is refused before any work, whichever the method: the grid would
// not lay it out, the search would wade through it.
template <class Play>
void refuse_long_progression(const LiveRules& r) {
    const double span = (r.initial_balance.v + r.goal.v) - (r.initial_balance.v - r.max_loss.v);
    if (!std::isfinite(span)) return;
    const RoundOf<Play> start = start_of<Play>(r);
    const Calls calls{};
    for (std::int64_t s = 1; s <= static_cast<std::int64_t>(kMaxSteps); ++s) {
        if (live::stake<FastMoney>(start, FastMoney::units(calls.bet_amount_per_step(s))).v > span) return;
    }
    throw TooManySteps{kMaxSteps};
}

template <class Play>
LiveFigures solve_live(const LiveRules& rules, std::int64_t max_states, const std::function<void()>& tick,
                       LiveMethod method) {
    const LiveRules r = rounded<Play>(rules);
    Method by = method_for<Play>(r);
    if (method == LiveMethod::Grid) by = Method::Grid;
    if (method == LiveMethod::Search) by = Method::Search;
    if (plays_at_start<Play>(r)) refuse_long_progression<Play>(r);
    // A start that ends at once is its own figures, by either method.
    LiveFigures f = by == Method::Grid && plays_at_start<Play>(r)
                        ? solve_live_on_grid<Play>(r, max_states, tick, method == LiveMethod::Checked)
                        : LiveSolver<Play>(r, max_states, tick).run();
    f.method = by;
    return f;
}

template Method method_for<LivePlay>(const LiveRules&);
template Method method_for<SimulatedPlay>(const LiveRules&);
template LiveFigures solve_live<LivePlay>(const LiveRules&, std::int64_t, const std::function<void()>&, LiveMethod);
template LiveFigures solve_live<SimulatedPlay>(const LiveRules&, std::int64_t, const std::function<void()>&,
                                               LiveMethod);

}  // namespace tolvane::exact
