#include "solver.hpp"

#include "budget.hpp"
#include "grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane::exact {

namespace {

// A state within one high-water mark: the mark is the context, not the key.
struct Key {
    std::uint64_t balance, bet;
    std::int64_t step;
    bool operator==(const Key&) const = default;
};


Key key_of(const State& s) noexcept { return {bits(s.balance.v), bits(s.bet.v), s.step}; }

struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = k.balance * 0x9E3779B97F4A7C15ull;
        h ^= (k.bet + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
        h ^= (static_cast<std::uint64_t>(k.step) * 0xD6E8FEB86659FD93ull) + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The states one spin leads to, each with the odds of the numbers that lead
// there. Numbers that pay the same give the same state, so there are few.
struct Outcome {
    State state;
    double weight;
};

struct Outcomes {
    Outcome items[4];
    int size = 0;
};

bool same_state(const State& a, const State& b) noexcept {
    return key_of(a) == key_of(b) && bits(a.mark.v) == bits(b.mark.v);
}

// The number groups of each step, worked out once per step.
class Classes {
public:
    explicit Classes(const Wheel& wheel) : wheel_(wheel) {}

    Groups of(std::int64_t step) {
        if (step < 0 || step >= kCached) return number_classes(wheel_, step);
        const auto i = static_cast<std::size_t>(step);
        while (by_step_.size() <= i) {
            by_step_.push_back(number_classes(wheel_, static_cast<std::int64_t>(by_step_.size())));
        }
        return by_step_[i];
    }

private:
    static constexpr std::int64_t kCached = 256;
    const Wheel& wheel_;
    std::vector<Groups> by_step_;
};

void spin_all(const Rules& r, const State& s, Classes& classes, Outcomes* out) {
    out->size = 0;
    const Groups groups = classes.of(s.step);
    for (int g = 0; g < groups.size; ++g) {
        const State n = next_state(r, s, groups.items[g].number);
        int i = 0;
        while (i < out->size && !same_state(out->items[i].state, n)) ++i;
        if (i == out->size) out->items[out->size++] = {n, 0};
        out->items[i].weight += groups.items[g].weight;
    }
}

// Where a state after a spin stands, seen from the mark being solved.
enum class Place { Ended, HigherMark, SameMark };

Place place_of(const Rules& r, const State& s, double mark) {
    if (!playing(r, s)) return Place::Ended;
    return s.mark.v > mark ? Place::HigherMark : Place::SameMark;
}

Value ended_value(const Rules& r, const State& s) noexcept {
    return {reached(r, s) ? 1.0 : 0.0, 0.0, s.balance.v};
}

void add_scaled(Value* sum, const Value& v, double weight) noexcept {
    sum->chance += weight * v.chance;
    sum->spins += weight * v.spins;
    sum->final_balance += weight * v.final_balance;
}

// The reset state of a mark: balance at the mark, step 1, the reset stake.
// The balance is an int only while the start balance and every stake are.
State reset_state(const Rules& r, double mark) {
    const Money at_mark{mark, r.initial_balance.is_int && r.base_unit.is_int};
    return {at_mark, at_mark, r.reset_bet, 1};
}

// What the search holds per state of the mark it works on, at most: while
// solving, its key and number in the index (a node, an allocation's header
// and a bucket), its value and a frame of the walk where it is deepest;
// while counting less (the key in the set, the state on the stack). Per mark
// found: its place in the pending set and the list, and its value.
constexpr double kBytesPerState = sizeof(Key) + sizeof(std::int64_t) + 2 * sizeof(void*) + 16 +
                                  sizeof(Value) + 2 * sizeof(double) + sizeof(Key) + sizeof(Outcomes) +
                                  sizeof(Value) + 4 * sizeof(int) + sizeof(double);
constexpr double kBytesPerMark = 3 * sizeof(void*) + 2 * sizeof(double) + 16 + sizeof(double) + sizeof(Value);

// --- counting: every mark reachable, and the states at each ------------

struct Census {
    std::vector<double> marks;  // above the start, ascending
    std::int64_t states = 0;
    std::int64_t widest = 0;
    bool start_reset_reached = false;  // the reset state at the start balance
};

class Counter {
public:
    Counter(const Rules& r, std::int64_t max_states, const std::function<void()>& tick)
        : r_(r), max_states_(max_states), tick_(tick), classes_(r.wheel) {}

    Census run(const State& start) {
        Census c;
        const double base_mark = start.mark.v;
        count_mark(start, base_mark, &c);
        c.start_reset_reached = visited_.count(key_of(reset_state(r_, base_mark))) != 0;
        while (!pending_.empty()) {
            const double mark = *pending_.begin();
            pending_.erase(pending_.begin());
            c.marks.push_back(mark);
            count_mark(reset_state(r_, mark), mark, &c);
        }
        if (c.states > max_states_) throw TooManyStates{c.states, true};
        return c;
    }

private:
    void count_mark(const State& root, double mark, Census* c) {
        visited_.clear();
        stack_.clear();
        visited_.insert(key_of(root));
        stack_.push_back(root);
        while (!stack_.empty()) {
            const State s = stack_.back();
            stack_.pop_back();
            tick_();
            spin_all(r_, s, classes_, &outcomes_);
            for (int i = 0; i < outcomes_.size; ++i) {
                const State& n = outcomes_.items[i].state;
                switch (place_of(r_, n, mark)) {
                    case Place::Ended: break;
                    case Place::HigherMark: pending_.insert(n.mark.v); break;
                    case Place::SameMark:
                        if (visited_.insert(key_of(n)).second) stack_.push_back(n);
                        break;
                }
            }
            const auto found = c->states + static_cast<std::int64_t>(visited_.size());
            within_budget(static_cast<double>(visited_.size()) * kBytesPerState +
                          static_cast<double>(pending_.size() + c->marks.size()) * kBytesPerMark, false);
            // One mark's states are held at once: more than allowed there is
            // refused at once; past that, the count goes on (in little
            // memory) to say how many are needed, up to a bound on the time.
            if (static_cast<std::int64_t>(visited_.size()) > max_states_ || found > kCountFactor * max_states_) {
                throw TooManyStates{found, false};
            }
        }
        const auto here = static_cast<std::int64_t>(visited_.size());
        c->states += here;
        c->widest = std::max(c->widest, here);
    }

    static constexpr std::int64_t kCountFactor = 4;

    const Rules& r_;
    std::int64_t max_states_;
    const std::function<void()>& tick_;
    std::unordered_set<Key, KeyHash> visited_;
    std::vector<State> stack_;
    std::set<double> pending_;
    Classes classes_;
    Outcomes outcomes_;
};

// --- solving: marks from the highest down --------------------------------

// A state's value as a + c * x, x being the value of the mark's reset state:
// a return to it is the only cycle, so that one unknown per mark suffices.
struct Affine {
    Value a;
    double c;
};

class MarkSolver {
public:
    MarkSolver(const Rules& r, const std::vector<double>& marks, const std::vector<Value>& values,
               const std::function<void()>& tick)
        : r_(r), marks_(marks), values_(values), tick_(tick), classes_(r.wheel) {}

    void begin(double mark, std::int64_t expected_states) {
        mark_ = mark;
        index_.clear();
        nodes_.clear();
        index_.reserve(static_cast<std::size_t>(expected_states));
        nodes_.reserve(static_cast<std::size_t>(expected_states));
        unknown_ = -1;
    }

    // The value of the mark's reset state, solved from its own equation.
    Value solve_reset(const State& reset) {
        unknown_ = add_node(key_of(reset));
        const Affine t = evaluate(reset, unknown_);
        const double stay = 1.0 - t.c;
        if (!(stay > 0.0)) throw NeverEnds{};
        x_ = {t.a.chance / stay, t.a.spins / stay, t.a.final_balance / stay};
        return x_;
    }

    // The value of any other state of the mark, after solve_reset if the
    // reset state is reachable from it.
    Value solve(const State& s) {
        const auto found = index_.find(key_of(s));
        Affine v;
        if (found != index_.end()) {
            v = nodes_[static_cast<std::size_t>(found->second)].value;
        } else {
            v = evaluate(s, add_node(key_of(s)));
        }
        return {v.a.chance + v.c * x_.chance, v.a.spins + v.c * x_.spins,
                v.a.final_balance + v.c * x_.final_balance};
    }

private:
    struct Node {
        Affine value;
        bool done;
    };
    struct Frame {
        int node;
        Key key;
        Outcomes outcomes;
        int next;
        Affine sum;
        double self;  // the odds of the numbers that repeat the state
    };

    int add_node(const Key& k) {
        const int id = static_cast<int>(nodes_.size());
        index_.emplace(k, id);
        nodes_.push_back({{{0, 0, 0}, 0}, false});
        return id;
    }

    Value higher_mark(double mark) const {
        const auto it = std::lower_bound(marks_.begin(), marks_.end(), mark);
        return values_[static_cast<std::size_t>(it - marks_.begin())];
    }

    // By value: `s` may lie in a frame that the growing stack moves.
    void push(State s, int node) {
        tick_();
        frames_.emplace_back();
        Frame& f = frames_.back();
        f.node = node;
        f.key = key_of(s);
        spin_all(r_, s, classes_, &f.outcomes);
        f.next = 0;
        f.sum = {{0, 0, 0}, 0};
        f.self = 0;
    }

    // Depth first, each state once; a state is finished when all it leads to is.
    Affine evaluate(const State& root, int root_node) {
        frames_.clear();
        push(root, root_node);
        Affine result{};
        while (!frames_.empty()) {
            const std::size_t top = frames_.size() - 1;
            Frame& f = frames_[top];
            if (f.next < f.outcomes.size) {
                const Outcome& o = f.outcomes.items[f.next];
                const double w = o.weight;
                switch (place_of(r_, o.state, mark_)) {
                    case Place::Ended: add_scaled(&f.sum.a, ended_value(r_, o.state), w); break;
                    case Place::HigherMark: add_scaled(&f.sum.a, higher_mark(o.state.mark.v), w); break;
                    case Place::SameMark: {
                        const Key k = key_of(o.state);
                        const auto [it, inserted] = index_.try_emplace(k, static_cast<int>(nodes_.size()));
                        if (inserted) {
                            nodes_.push_back({{{0, 0, 0}, 0}, false});
                            push(o.state, it->second);  // f is stale from here on
                            continue;
                        }
                        const int id = it->second;
                        if (id == unknown_) {
                            f.sum.c += w;
                        } else if (id == f.node) {
                            f.self += w;
                        } else if (!nodes_[static_cast<std::size_t>(id)].done) {
                            throw UnorderedStates{};
                        } else {
                            const Affine& v = nodes_[static_cast<std::size_t>(id)].value;
                            add_scaled(&f.sum.a, v.a, w);
                            f.sum.c += w * v.c;
                        }
                        break;
                    }
                }
                ++f.next;
                continue;
            }
            // x = (sum of the others + total * one spin) / total, a self-loop moved across.
            const double total = r_.wheel.total();
            const double d = total - f.self;
            if (!(d > 0.0)) throw NeverEnds{};
            Affine v{{f.sum.a.chance / d, (f.sum.a.spins + total) / d, f.sum.a.final_balance / d}, f.sum.c / d};
            const int node = f.node;
            frames_.pop_back();
            if (node == root_node) {
                result = v;
            }
            if (node != unknown_) nodes_[static_cast<std::size_t>(node)] = {v, true};
        }
        return result;
    }

    const Rules& r_;
    const std::vector<double>& marks_;
    const std::vector<Value>& values_;
    const std::function<void()>& tick_;
    double mark_ = 0;
    int unknown_ = -1;
    Value x_{0, 0, 0};
    std::unordered_map<Key, int, KeyHash> index_;
    std::vector<Node> nodes_;
    std::vector<Frame> frames_;
    Classes classes_;
};

// The general search: counts the states first, holding one mark's states at
// a time, then solves each mark's states depth first.
Solution search(const Rules& rules, const State& start, std::int64_t max_states, const std::function<void()>& tick) {
    const Census census = Counter(rules, max_states, tick).run(start);
    std::vector<Value> values(census.marks.size());
    MarkSolver solver(rules, census.marks, values, tick);
    for (std::size_t i = census.marks.size(); i-- > 0;) {
        solver.begin(census.marks[i], census.widest);
        values[i] = solver.solve_reset(reset_state(rules, census.marks[i]));
    }
    const double base_mark = start.mark.v;
    solver.begin(base_mark, census.widest);
    const State reset = reset_state(rules, base_mark);
    Value v;
    if (census.start_reset_reached) {
        v = solver.solve_reset(reset);
        if (!(key_of(reset) == key_of(start))) v = solver.solve(start);
    } else {
        v = solver.solve(start);
    }
    return {v, census.states, static_cast<std::int64_t>(census.marks.size()) + 1, census.widest};
}

}  // namespace

Solution solve(const Rules& rules, std::int64_t max_states, const std::function<void()>& tick, bool check) {
    const State start = first_state(rules);
    if (!playing(rules, start)) return {ended_value(rules, start), 0, 0, 0};
    // Without a loss limit or a goal the progression or the marks never end.
    if (std::isinf(rules.max_loss.v) || std::isinf(rules.goal.v)) throw TooManyStates{max_states + 1, false};
    if (auto on_grid = solve_on_grid(rules, max_states, tick, check)) {
        on_grid->grid = true;
        return *on_grid;
    }
    return search(rules, start, max_states, tick);
}

}  // namespace tolvane::exact
