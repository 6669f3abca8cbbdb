// tolvane_analysis._exact.solve_live: the exact solve of a live session, for
// the Python package around it, which checks the arguments the way live play
// does; this takes exact ints and floats only.
#include "live.hpp"
#include "live_walk.hpp"
#include "money_arg.hpp"
#include "py_args.hpp"
#include "refusals.hpp"
#include "waiting.hpp"

#include "rules/live.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvane::exact {

const Refused& simulated_refused();  // module.cpp

namespace {

using pyref::OwnedRef;
using pyref::take;

const Refused kLive{"exact_live() solves ints below 2**53 in magnitude and steps live play computes in plain ints; "
                    "an amount or a step of this session leaves that range",
                    "the live session", "round", "some of its states lead only to one another, so live play"};

Money live_money_of(PyObject* o, const char* what) { return money_arg(o, "exact_live", what); }

std::int64_t live_int_of(PyObject* o, const char* what) {
    int overflow = 0;
    const long long v = PyLong_Check(o) ? PyLong_AsLongLongAndOverflow(o, &overflow) : -1;
    if (v == -1 && PyErr_Occurred()) pyref::raise();
    if (!PyLong_Check(o) || overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
        PyErr_Format(PyExc_ValueError, "exact_live() solves settings in small ints; %s is %R", what, o);
        pyref::raise();
    }
    return v;
}

const pyref::Signature<16> kSolveLive{
    "solve_live",
    {"base_unit", "initial_balance", "goal", "max_loss", "table_limit", "first_before", "second_before",
     "switch_after", "first_after", "second_after", "conservative", "max_states", "method", "wheel", "cancel",
     "progress"}};

// "best", "grid", "search" or "check", as LiveMethod.
LiveMethod method_of(PyObject* o) {
    for (const auto& [name, method] : {std::pair{"best", LiveMethod::Best}, std::pair{"grid", LiveMethod::Grid},
                                       std::pair{"search", LiveMethod::Search},
                                       std::pair{"check", LiveMethod::Checked}}) {
        if (PyUnicode_Check(o) && PyUnicode_CompareWithASCIIString(o, name) == 0) return method;
    }
    PyErr_Format(PyExc_ValueError, "solve_live() solves by method 'best', 'grid', 'search' or 'check', not %R", o);
    pyref::raise();
}

// The session's table limit, pairs and mode.
LiveRules settings_of(PyObject* table_limit, PyObject* first_before, PyObject* second_before, PyObject* switch_after,
                      PyObject* first_after, PyObject* second_after, PyObject* conservative) {
    LiveRules r{};
    r.table_limit = table_limit == Py_None ? Money{INFINITY, false} : live_money_of(table_limit, "table_limit");
    r.first_before = live_int_of(first_before, "the first dozen before a switch");
    r.second_before = live_int_of(second_before, "the second dozen before a switch");
    r.switch_after = live_int_of(switch_after, "switch_after");
    r.first_after = live_int_of(first_after, "the first dozen after a switch");
    r.second_after = live_int_of(second_after, "the second dozen after a switch");
    for (const std::int64_t d : {r.first_before, r.second_before, r.first_after, r.second_after}) {
        if (d < 1 || d > 3) pyref::raise(PyExc_ValueError, "exact_live() solves dozens 1 to 3");
    }
    r.conservative = pyref::truth(conservative);
    return r;
}

std::vector<Money> live_amounts_of(PyObject* seq, const char* what) {
    const OwnedRef items = take(PySequence_Tuple(seq));
    const Py_ssize_t n = PyTuple_Size(items.get());
    if (n < 0) pyref::raise();
    std::vector<Money> out;
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(live_money_of(PyTuple_GetItem(items.get(), i), what));
    return out;
}

OwnedRef four(const double (&v)[kOutcomes]) {
    OwnedRef items[kOutcomes];
    for (int o = 0; o < kOutcomes; ++o) items[o] = take(PyFloat_FromDouble(v[o]));
    return take(PyTuple_Pack(4, items[0].get(), items[1].get(), items[2].get(), items[3].get()));
}

OwnedRef money_object(const Money& m) {
    return take(m.is_int ? PyLong_FromLongLong(static_cast<long long>(m.v)) : PyFloat_FromDouble(m.v));
}

// Item i of a new tuple, its reference handed over.
void put(const OwnedRef& tuple, std::size_t i, OwnedRef item) {
    if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), item.release()) < 0) pyref::raise();
}

OwnedRef ends_object(const std::vector<WalkEnd>& ends) {
    OwnedRef out = take(PyTuple_New(static_cast<Py_ssize_t>(ends.size())));
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const OwnedRef outcome = take(PyLong_FromLong(ends[i].outcome));
        const OwnedRef balance = money_object(ends[i].balance);
        const OwnedRef p = take(PyFloat_FromDouble(ends[i].probability));
        put(out, i, take(PyTuple_Pack(3, outcome.get(), balance.get(), p.get())));
    }
    return out;
}

OwnedRef walk_object(const Walk& w) {
    const OwnedRef ends = ends_object(w.ends);
    OwnedRef playing = take(PyTuple_New(static_cast<Py_ssize_t>(w.playing.size())));
    for (std::size_t i = 0; i < w.playing.size(); ++i) {
        put(playing, i, take(PyFloat_FromDouble(w.playing[i])));
    }
    OwnedRef band = take(PyTuple_New(static_cast<Py_ssize_t>(w.band.size())));
    for (std::size_t i = 0; i < w.band.size(); ++i) {
        const OwnedRef low = take(PyFloat_FromDouble(w.band[i].low));
        const OwnedRef median = take(PyFloat_FromDouble(w.band[i].median));
        const OwnedRef high = take(PyFloat_FromDouble(w.band[i].high));
        put(band, i, take(PyTuple_Pack(3, low.get(), median.get(), high.get())));
    }
    const OwnedRef visits = take(PyLong_FromLongLong(w.visits));
    return take(PyTuple_Pack(4, ends.get(), playing.get(), band.get(), visits.get()));
}

}  // namespace

LiveRules live_rules_arg(PyObject* const* items) {
    // In the arguments' order: of several bad ones, the first is refused.
    const Money base_unit = live_money_of(items[0], "base_unit");
    const Money initial_balance = live_money_of(items[1], "initial_balance");
    const Money goal = live_money_of(items[2], "goal");
    const Money max_loss = live_money_of(items[3], "max_loss");
    LiveRules r = settings_of(items[4], items[5], items[6], items[7], items[8], items[9], items[10]);
    r.base_unit = base_unit;
    r.initial_balance = initial_balance;
    r.goal = goal;
    r.max_loss = max_loss;
    return r;
}

OwnedRef live_figures_tuple(const LiveFigures& f) {
    const OwnedRef chance = four(f.chance);
    const OwnedRef balance = four(f.balance);
    const OwnedRef balance_sq = four(f.balance_sq);
    const OwnedRef rounds = take(PyFloat_FromDouble(f.rounds));
    const OwnedRef rounds_sq = take(PyFloat_FromDouble(f.rounds_sq));
    const OwnedRef states = take(PyLong_FromLongLong(f.states));
    const OwnedRef largest = take(PyLong_FromLongLong(f.largest_part));
    const OwnedRef pair = OwnedRef::dup(f.pair_in_state ? Py_True : Py_False);
    const OwnedRef grid = take(PyUnicode_FromString(method_name(f.method)));
    const OwnedRef offset = take(PyFloat_FromDouble(f.offset));
    return take(PyTuple_Pack(10, chance.get(), balance.get(), balance_sq.get(), offset.get(), rounds.get(),
                             rounds_sq.get(), states.get(), largest.get(), pair.get(), grid.get()));
}

const Refused& live_refused() { return kLive; }

PyObject* py_solve_live(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto bound = pyref::bind(kSolveLive, args, nargs, kwnames);
        LiveRules r = live_rules_arg(bound.data());
        const std::int64_t max_states = count_arg(bound[11]);
        r.wheel = wheel_arg(bound[13], "exact_live");
        const LiveMethod method = method_of(bound[12]);
        PyObject* const cancel = bound[14];
        PyObject* const progress = bound[15];
        return solving(kLive, max_states, [&]() -> OwnedRef {
            Job job;
            LiveFigures f{};
            run_released(job, {module, cancel, reporter(job, Py_None, progress)},
                         [&] { f = solve_live(r, max_states, job.ticker(), method); });
            return live_figures_tuple(f);
        });
    });
}

const pyref::Signature<17> kMapLive{
    "map_live",
    {"base_unit", "initial_balance", "goals", "max_losses", "table_limit", "first_before", "second_before",
     "switch_after", "first_after", "second_after", "conservative", "max_states", "done", "wheel", "threads",
     "cancel", "progress"}};

PyObject* py_map_live(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit, initial_balance, goals_in, max_losses_in, table_limit, first_before, second_before,
                    switch_after, first_after, second_after, conservative, max_states_in, done_in, wheel,
                    threads_in, cancel, progress] = pyref::bind(kMapLive, args, nargs, kwnames);
        LiveRules r = settings_of(table_limit, first_before, second_before, switch_after, first_after, second_after,
                                  conservative);
        r.base_unit = live_money_of(base_unit, "base_unit");
        r.initial_balance = live_money_of(initial_balance, "initial_balance");
        r.wheel = wheel_arg(wheel, "chance_map");
        const std::vector<Money> goals = live_amounts_of(goals_in, "a goal");
        const std::vector<Money> max_losses = live_amounts_of(max_losses_in, "a loss limit");
        const std::int64_t max_states = count_arg(max_states_in);
        const unsigned threads = workers_of(threads_arg(threads_in));
        return solving(kLive, max_states, [&]() -> OwnedRef {
            Job job;
            std::vector<LiveMapEntry> entries;
            run_released(job, {module, cancel, reporter(job, done_in, progress)}, [&] {
                entries = solve_live_map(r, goals, max_losses, max_states, job, threads);
            });
            OwnedRef list = take(PyList_New(0));
            for (const LiveMapEntry& e : entries) {
                const LiveFigures& f = e.figures;
                const OwnedRef chance = four(f.chance);
                const OwnedRef balance = four(f.balance);
                const OwnedRef offset = take(PyFloat_FromDouble(f.offset));
                const OwnedRef rounds = take(PyFloat_FromDouble(f.rounds));
                const OwnedRef states = take(PyLong_FromLongLong(e.states));
                const OwnedRef method = take(PyUnicode_FromString(method_name(f.method)));
                const OwnedRef item = take(PyTuple_Pack(6, chance.get(), balance.get(), offset.get(), rounds.get(),
                                                        states.get(), method.get()));
                if (PyList_Append(list.get(), item.get()) < 0) pyref::raise();
            }
            return list;
        });
    });
}

// A session of walk() or ends() from its first twelve arguments: which
// play, and its rules.
std::pair<bool, LiveRules> walked_rules(PyObject* const* items, PyObject* wheel) {
    LiveRules r = live_rules_arg(items);
    const bool simulated = pyref::truth(items[11]);
    r.wheel = wheel_arg(wheel, simulated ? "exact_chance" : "exact_live");
    return {simulated, r};
}

const pyref::Signature<17> kWalk{
    "walk",
    {"base_unit", "initial_balance", "goal", "max_loss", "table_limit", "first_before", "second_before",
     "switch_after", "first_after", "second_after", "conservative", "simulated", "max_visits", "band", "wheel",
     "cancel", "progress"}};

PyObject* py_walk(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto bound = pyref::bind(kWalk, args, nargs, kwnames);
        const auto [simulated, r] = walked_rules(bound.data(), bound[14]);
        const std::int64_t max_visits = count_arg(bound[12]);
        const bool band = pyref::truth(bound[13]);
        try {
            return solving(simulated ? simulated_refused() : kLive, 0, [&]() -> OwnedRef {
                Job job;
                Walk w;
                run_released(job, {module, bound[15], reporter(job, Py_None, bound[16])}, [&] {
                    w = simulated ? walk_live<SimulatedPlay>(r, max_visits, band, job.ticker())
                                  : walk_live<LivePlay>(r, max_visits, band, job.ticker());
                });
                return walk_object(w);
            });
        } catch (const WalkTooLong& e) {
            PyErr_Format(PyExc_ValueError,
                         "the session lasts too long to walk its rounds exactly: past %lld states walked "
                         "(round %lld), %R of it still playing",
                         static_cast<long long>(e.limit), static_cast<long long>(e.rounds),
                         take(PyFloat_FromDouble(e.playing)).get());
            pyref::raise();
        }
    });
}

const pyref::Signature<16> kEnds{
    "ends",
    {"base_unit", "initial_balance", "goal", "max_loss", "table_limit", "first_before", "second_before",
     "switch_after", "first_after", "second_after", "conservative", "simulated", "max_states", "wheel", "cancel",
     "progress"}};

PyObject* py_ends(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto bound = pyref::bind(kEnds, args, nargs, kwnames);
        const auto [simulated, r] = walked_rules(bound.data(), bound[13]);
        const std::int64_t max_states = count_arg(bound[12]);
        try {
            return solving(simulated ? simulated_refused() : kLive, max_states, [&]() -> OwnedRef {
                Job job;
                std::vector<WalkEnd> ends;
                run_released(job, {module, bound[14], reporter(job, Py_None, bound[15])}, [&] {
                    ends = simulated ? flow_ends<SimulatedPlay>(r, max_states, job.ticker())
                                     : flow_ends<LivePlay>(r, max_states, job.ticker());
                });
                return ends_object(ends);
            });
        } catch (const NotFlowed&) {
            return OwnedRef::dup(Py_None);
        }
    });
}

const char* const kLimitCache = "tolvane_analysis._exact.limit_cache";

// What a limit_cache() capsule holds: one batch at a time runs on it.
struct LimitCache {
    LimitCache(const LiveRules& widest, bool simulated) : chances(widest, simulated), simulated(simulated) {}
    LimitChances chances;
    bool simulated;
    std::mutex busy;
};

void free_limit_cache(PyObject* capsule) {
    delete static_cast<LimitCache*>(PyCapsule_GetPointer(capsule, kLimitCache));
}

const pyref::Signature<13> kLimitCacheArgs{
    "limit_cache",
    {"base_unit", "initial_balance", "goal", "max_loss", "table_limit", "first_before", "second_before",
     "switch_after", "first_after", "second_after", "conservative", "simulated", "wheel"}};

PyObject* py_limit_cache(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto bound = pyref::bind(kLimitCacheArgs, args, nargs, kwnames);
        const auto [simulated, r] = walked_rules(bound.data(), bound[12]);
        auto cache = std::make_unique<LimitCache>(r, simulated);
        OwnedRef capsule = take(PyCapsule_New(cache.get(), kLimitCache, free_limit_cache));
        cache.release();
        return capsule;
    });
}

const pyref::Signature<6> kLimitChancesArgs{
    "limit_chances", {"cache", "sessions", "max_states", "threads", "cancel", "progress"}};
const pyref::Signature<6> kLimitFiguresArgs{
    "limit_figures", {"cache", "sessions", "max_states", "threads", "cancel", "progress"}};

// solve()'s figures of a simulated session from the marks; None where they do not give them.
OwnedRef limit_figures_item(const LimitFigures& f) {
    if (std::isnan(f.won)) return OwnedRef::dup(Py_None);
    const OwnedRef chance = take(PyFloat_FromDouble(f.won));
    const OwnedRef spins = take(PyFloat_FromDouble(f.rounds));
    const OwnedRef final_balance = take(PyFloat_FromDouble(f.offset + f.mean_d));
    const OwnedRef states = take(PyLong_FromLongLong(f.states));
    const OwnedRef marks = take(PyLong_FromLongLong(f.marks));
    const OwnedRef widest = take(PyLong_FromLongLong(f.widest_mark));
    const OwnedRef method = take(PyUnicode_FromString(method_name(Method::Grid)));
    return take(PyTuple_Pack(7, chance.get(), spins.get(), final_balance.get(), states.get(), marks.get(),
                             widest.get(), method.get()));
}

// A batch of limit_chances() or limit_figures() on the cache.
OwnedRef limit_batch(PyObject* module, PyObject* const* bound, bool figures) {
    auto* cache = static_cast<LimitCache*>(PyCapsule_GetPointer(bound[0], kLimitCache));
    if (cache == nullptr) pyref::raise();
    const char* const function = cache->simulated ? "exact_chance" : "exact_live";
    std::vector<std::pair<Money, Money>> sessions;
    const OwnedRef items = take(PySequence_Tuple(bound[1]));
    for (Py_ssize_t k = 0; k < PyTuple_Size(items.get()); ++k) {
        const OwnedRef pair = take(PySequence_Tuple(PyTuple_GetItem(items.get(), k)));
        if (PyTuple_Size(pair.get()) != 2) {
            pyref::raise(PyExc_ValueError, "limit_chances() takes each session as (goal, max_loss)");
        }
        sessions.emplace_back(money_arg(PyTuple_GetItem(pair.get(), 0), function, "goal"),
                              money_arg(PyTuple_GetItem(pair.get(), 1), function, "max_loss"));
    }
    const std::int64_t max_states = count_arg(bound[2]);
    const unsigned threads = workers_of(threads_arg(bound[3]));
    return solving(cache->simulated ? simulated_refused() : kLive, max_states, [&]() -> OwnedRef {
        // One batch at a time: the cache is not shared between threads.
        const std::unique_lock lock(cache->busy, std::try_to_lock);
        if (!lock.owns_lock()) pyref::raise(PyExc_RuntimeError, "limit_chances() is already running on this cache");
        Job job;
        std::vector<LimitFigures> batch;
        run_released(job, {module, bound[4], reporter(job, Py_None, bound[5])},
                     [&] { batch = cache->chances.figures(sessions, max_states, job, threads); });
        OwnedRef out = take(PyList_New(0));
        for (const LimitFigures& f : batch) {
            const OwnedRef item = figures ? limit_figures_item(f) : take(PyFloat_FromDouble(f.won));
            pyref::check(PyList_Append(out.get(), item.get()));
        }
        return out;
    });
}

PyObject* py_limit_chances(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        return limit_batch(module, pyref::bind(kLimitChancesArgs, args, nargs, kwnames).data(), false);
    });
}

PyObject* py_limit_figures(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        return limit_batch(module, pyref::bind(kLimitFiguresArgs, args, nargs, kwnames).data(), true);
    });
}

const pyref::Signature<1> kFirstStake{"first_stake", {"base_unit"}};

PyObject* py_first_stake(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit] = pyref::bind(kFirstStake, args, nargs, kwnames);
        const Money stake = live::reset_stake_of<FastMoney>(live_money_of(base_unit, "base_unit"));
        return take(stake.is_int ? PyLong_FromLongLong(static_cast<long long>(stake.v)) : PyFloat_FromDouble(stake.v));
    });
}

}  // namespace tolvane::exact
