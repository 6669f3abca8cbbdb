// tolvane_analysis._exact: the exact solve of a simulated session, for the
// Python package around it. The package checks and orders the arguments the
// way the simulator does; this takes exact ints and floats only.
#include "money_arg.hpp"
#include "refusals.hpp"
#include "py_args.hpp"
#include "live.hpp"
#include "solver.hpp"
#include "waiting.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace tolvane::exact {

PyObject* py_solve_live(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_first_stake(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
// live_entry.cpp: a live session from its 11 arguments as solve_live takes
// them, its figures as solve_live returns them, and its refusals' words.
LiveRules live_rules_arg(PyObject* const* items);
pyref::OwnedRef live_figures_tuple(const LiveFigures& f);
const Refused& live_refused();
PyObject* py_map_live(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);     // live_entry.cpp
PyObject* py_walk(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_ends(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_limit_cache(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_limit_chances(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_limit_figures(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp

namespace {

// A solve of several that failed, and how.
struct FailedAt {
    std::size_t index;
    std::exception_ptr error;
};

using pyref::OwnedRef;
using pyref::take;

Money money_of(PyObject* o, const char* what) { return money_arg(o, "exact_chance", what); }

const Refused kSimulated{"exact_chance() solves ints below 2**53 in magnitude; an amount of this session leaves that range",
                         "the session", "spin", "from some state every spin leads back to it, so the simulator"};

}  // namespace

const Refused& simulated_refused() { return kSimulated; }

namespace {

OwnedRef values_of(const Value& v) {
    const OwnedRef chance = take(PyFloat_FromDouble(v.chance));
    const OwnedRef spins = take(PyFloat_FromDouble(v.spins));
    const OwnedRef balance = take(PyFloat_FromDouble(v.final_balance));
    return take(PyTuple_Pack(3, chance.get(), spins.get(), balance.get()));
}


// "best" (method_for's), "grid" or "search".
std::optional<Method> method_of(PyObject* o) {
    for (const auto& [name, method] : {std::pair{"grid", Method::Grid}, std::pair{"search", Method::Search}}) {
        if (PyUnicode_Check(o) && PyUnicode_CompareWithASCIIString(o, name) == 0) return method;
    }
    if (PyUnicode_Check(o) && PyUnicode_CompareWithASCIIString(o, "best") == 0) return std::nullopt;
    PyErr_Format(PyExc_ValueError, "solve() solves by method 'best', 'grid' or 'search', not %R", o);
    pyref::raise();
}

OwnedRef method_str(Method m) { return take(PyUnicode_FromString(method_name(m))); }

OwnedRef solution_tuple(const Solution& s) {
    const OwnedRef values = values_of(s.value);
    const OwnedRef states = take(PyLong_FromLongLong(s.states));
    const OwnedRef marks = take(PyLong_FromLongLong(s.marks));
    const OwnedRef widest = take(PyLong_FromLongLong(s.widest_mark));
    const OwnedRef grid = method_str(s.method);
    return take(Py_BuildValue("(OOOOOOO)", PyTuple_GetItem(values.get(), 0), PyTuple_GetItem(values.get(), 1),
                              PyTuple_GetItem(values.get(), 2), states.get(), marks.get(), widest.get(), grid.get()));
}

Simulated simulated_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                       const Wheel& wheel = {}) {
    return {money_of(base_unit, "base_unit"), money_of(initial_balance, "initial_balance"), money_of(goal, "goal"),
            money_of(max_loss, "max_loss"), wheel};
}

OwnedRef run_solve(PyObject* module, const Simulated& session, PyObject* max_states_in, std::optional<Method> method,
                   bool check, PyObject* cancel, PyObject* progress) {
    const std::int64_t max_states = count_arg(max_states_in);
    return solving(kSimulated, max_states, [&] {
        Job job;
        Solution s{};
        run_released(job, {module, cancel, reporter(job, Py_None, progress)},
                     [&] { s = solve(session, max_states, job.ticker(), check, method); });
        return solution_tuple(s);
    });
}

const pyref::Signature<9> kSolve{
    "solve",
    {"base_unit", "initial_balance", "goal", "max_loss", "max_states", "method", "wheel", "cancel", "progress"}};
const pyref::Signature<8> kCheck{
    "check", {"base_unit", "initial_balance", "goal", "max_loss", "max_states", "wheel", "cancel", "progress"}};

PyObject* py_solve(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit, initial_balance, goal, max_loss, max_states, method, wheel, cancel, progress] =
            pyref::bind(kSolve, args, nargs, kwnames);
        Simulated session = simulated_of(base_unit, initial_balance, goal, max_loss);
        count_arg(max_states);
        session.wheel = wheel_arg(wheel, "exact_chance");
        return run_solve(module, session, max_states, method_of(method), false, cancel, progress);
    });
}

PyObject* py_check(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit, initial_balance, goal, max_loss, max_states, wheel, cancel, progress] =
            pyref::bind(kCheck, args, nargs, kwnames);
        Simulated session = simulated_of(base_unit, initial_balance, goal, max_loss);
        count_arg(max_states);
        session.wheel = wheel_arg(wheel, "exact_chance");
        return run_solve(module, session, max_states, std::nullopt, true, cancel, progress);
    });
}

const pyref::Signature<5> kCount{"count", {"base_unit", "initial_balance", "goal", "max_loss", "cancel"}};

PyObject* py_count(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit, initial_balance, goal, max_loss, cancel] = pyref::bind(kCount, args, nargs, kwnames);
        const Simulated session = simulated_of(base_unit, initial_balance, goal, max_loss);
        return solving(kSimulated, 0, [&] {
            Job job;
            std::optional<std::int64_t> states;
            run_released(job, {module, cancel}, [&] {
                if (method_for(session) == Method::Grid) states = states_on_grid(session);
            });
            return states ? take(PyLong_FromLongLong(*states)) : OwnedRef::dup(Py_None);
        });
    });
}

std::vector<Money> amounts_of(PyObject* seq, const char* what) {
    OwnedRef items = take(PySequence_Tuple(seq));
    const Py_ssize_t n = PyTuple_Size(items.get());
    if (n < 0) pyref::raise();
    std::vector<Money> out;
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(money_of(PyTuple_GetItem(items.get(), i), what));
    return out;
}


const pyref::Signature<10> kMap{"map",
                                {"base_unit", "initial_balance", "goals", "max_losses", "max_states", "done", "wheel",
                                 "threads", "cancel", "progress"}};

PyObject* py_map(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit_in, initial_balance_in, goals_in, max_losses_in, max_states_in, done, wheel_in,
                    threads_in, cancel, progress] = pyref::bind(kMap, args, nargs, kwnames);
        const Money base_unit = money_of(base_unit_in, "base_unit");
        const Money initial_balance = money_of(initial_balance_in, "initial_balance");
        const std::vector<Money> goals = amounts_of(goals_in, "a goal");
        const std::vector<Money> max_losses = amounts_of(max_losses_in, "a loss limit");
        const std::int64_t max_states = count_arg(max_states_in);
        const Wheel wheel = wheel_arg(wheel_in, "chance_map");
        const unsigned threads = workers_of(threads_arg(threads_in));
        return solving(kSimulated, max_states, [&] {
            Job job;
            std::vector<MapEntry> entries;
            run_released(job, {module, cancel, reporter(job, done, progress)}, [&] {
                entries = solve_map(base_unit, initial_balance, goals, max_losses, wheel, max_states, job, threads);
            });
            OwnedRef list = take(PyList_New(0));
            for (const MapEntry& e : entries) {
                const OwnedRef values = values_of(e.value);
                const OwnedRef states = take(PyLong_FromLongLong(e.states));
                const OwnedRef method = method_str(e.method);
                const OwnedRef item = take(PyTuple_Pack(3, values.get(), states.get(), method.get()));
                if (PyList_Append(list.get(), item.get()) < 0) pyref::raise();
            }
            return list;
        });
    });
}

// A sequence's items as a tuple of exactly `n`, for the sessions of solve_many.
OwnedRef items_of(PyObject* seq, Py_ssize_t n, const char* what) {
    OwnedRef items = take(PySequence_Tuple(seq));
    if (PyTuple_Size(items.get()) != n) {
        PyErr_Format(PyExc_ValueError, "solve_many() takes each %s as %zd items", what, n);
        pyref::raise();
    }
    return items;
}

const pyref::Signature<8> kSolveMany{
    "solve_many", {"sessions", "live_sessions", "wheel", "max_states", "done", "threads", "cancel", "progress"}};

// Several sessions, each solved as solve() (by the best method) or
// solve_live() (by the best method) solves it, over `threads` workers.
PyObject* py_solve_many(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [sessions_in, lives_in, wheel_in, max_states_in, done, threads_in, cancel, progress] =
            pyref::bind(kSolveMany, args, nargs, kwnames);
        const Wheel wheel = wheel_arg(wheel_in, "compare_base_units");
        std::vector<Simulated> sessions;
        const OwnedRef simulated_items = take(PySequence_Tuple(sessions_in));
        for (Py_ssize_t k = 0; k < PyTuple_Size(simulated_items.get()); ++k) {
            const OwnedRef a = items_of(PyTuple_GetItem(simulated_items.get(), k), 4, "session");
            const auto item = [&](Py_ssize_t i) { return PyTuple_GetItem(a.get(), i); };
            sessions.push_back(simulated_of(item(0), item(1), item(2), item(3), wheel));
        }
        std::vector<LiveRules> lives;
        const OwnedRef live_items = take(PySequence_Tuple(lives_in));
        for (Py_ssize_t k = 0; k < PyTuple_Size(live_items.get()); ++k) {
            const OwnedRef a = items_of(PyTuple_GetItem(live_items.get(), k), 11, "live session");
            PyObject* v[11];
            for (Py_ssize_t i = 0; i < 11; ++i) v[i] = PyTuple_GetItem(a.get(), i);
            lives.push_back(live_rules_arg(v));
            lives.back().wheel = wheel;
        }
        const std::int64_t max_states = count_arg(max_states_in);
        const unsigned threads = workers_of(threads_arg(threads_in));
        const std::size_t ns = sessions.size();
        std::vector<Solution> solved(ns);
        std::vector<LiveFigures> played(lives.size());
        Job job;
        const auto work = [&] {
            job.spread(ns + lives.size(), threads, [&](std::size_t i) {
                try {
                    if (i < ns) {
                        solved[i] = solve(sessions[i], max_states, job.ticker());
                    } else {
                        played[i - ns] = solve_live(lives[i - ns], max_states, job.ticker(), LiveMethod::Best);
                    }
                } catch (const StopRequested&) {
                    throw;
                } catch (...) {
                    throw FailedAt{i, std::current_exception()};
                }
                job.done(i);
            });
        };
        try {
            run_released(job, {module, cancel, reporter(job, done, progress)}, work);
        } catch (const FailedAt& e) {
            // The refusal in the words of the session refused.
            solving(e.index < ns ? kSimulated : live_refused(), max_states,
                    [&]() -> OwnedRef { std::rethrow_exception(e.error); });
        }
        OwnedRef out_sessions = take(PyList_New(0));
        for (const Solution& s : solved) pyref::check(PyList_Append(out_sessions.get(), solution_tuple(s).get()));
        OwnedRef out_lives = take(PyList_New(0));
        for (const LiveFigures& f : played) pyref::check(PyList_Append(out_lives.get(), live_figures_tuple(f).get()));
        return take(PyTuple_Pack(2, out_sessions.get(), out_lives.get()));
    });
}

PyMethodDef kMethods[] = {
    {"solve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve(base_unit, initial_balance, goal, max_loss, max_states, method, wheel, cancel, progress)\n--\n\n"
     "(chance, expected_spins, expected_final_balance, states, marks, widest_mark, method) of the "
     "simulated session on a single-zero wheel: None for the fair one, else a tuple of the 37 numbers' odds. "
     "method: 'best' (the grid where the session's amounts "
     "allow it, else the search), 'grid' or 'search'; the method solved by is returned. Solved on a worker "
     "thread with the GIL released; Cancelled once cancel.is_set() (cancel None: never); progress(states "
     "solved, states to solve) as a grid solve goes (or None)."},
    {"check", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_check)), METH_FASTCALL | METH_KEYWORDS,
     "check(base_unit, initial_balance, goal, max_loss, max_states, wheel, cancel, progress)\n--\n\n"
     "solve(), with every state of a grid solve also spun by the strategy's own spin; AssertionError where "
     "the two differ."},
    {"count", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_count)), METH_FASTCALL | METH_KEYWORDS,
     "count(base_unit, initial_balance, goal, max_loss, cancel)\n--\n\n"
     "The states solve() would solve on the grid, worked out without solving; None where it solves by the "
     "search."},
    {"map", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_map)), METH_FASTCALL | METH_KEYWORDS,
     "map(base_unit, initial_balance, goals, max_losses, max_states, done, wheel, threads, cancel, progress)\n--\n\n"
     "[((chance, expected_spins, expected_final_balance), states solved, method)] for each goal, then each loss "
     "limit; done(index) after each entry (or None); solved on `threads` workers, the same figures for any count."},
    {"solve_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve_many)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve_many(sessions, live_sessions, wheel, max_states, done, threads, cancel, progress)\n--\n\n"
     "([solve() of each session], [solve_live() of each live session]), each by the best method on the "
     "wheel as solve() takes it, on `threads` "
     "workers: a session is solve()'s first four arguments, a live session solve_live()'s first eleven. "
     "done(index) after each, the live sessions numbered after the others; the error of the first that fails."},
    {"solve_live", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve_live)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve_live(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, "
     "switch_after, first_after, second_after, conservative, max_states, method, wheel, cancel, progress)\n--\n\n"
     "(chances, sums of d, sums of d**2, offset, E[rounds], E[rounds**2], states, largest_part, "
     "pair_in_state, method) of the live session on the wheel as solve() takes it, per outcome Won, Lost, Tied, "
     "Table Limit; d is the final balance less offset. method: 'best' (the grid where the session allows it, "
     "else the search), 'grid', 'search' or 'check' (as best, every grid state also played by the rules, "
     "AssertionError where they differ); the method solved by is returned."},
    {"map_live", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_map_live)),
     METH_FASTCALL | METH_KEYWORDS,
     "map_live(base_unit, initial_balance, goals, max_losses, table_limit, first_before, second_before, "
     "switch_after, first_after, second_after, conservative, max_states, done, wheel, threads, cancel, "
     "progress)\n--\n\n"
     "[(chances, sums of d, offset, E[rounds], states solved, method)] of the live session for each goal, then "
     "each loss limit, per outcome Won, Lost, Tied, Table Limit, on the wheel as solve() takes it; d the final "
     "balance less offset; done(index) after each entry (or None)."},
    {"first_stake", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_first_stake)),
     METH_FASTCALL | METH_KEYWORDS,
     "first_stake(base_unit)\n--\n\nThe first step's stake at this base unit as money: live play's first "
     "stake and every session's stake after a reset."},
    {"walk", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_walk)), METH_FASTCALL | METH_KEYWORDS,
     "walk(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, switch_after, "
     "first_after, second_after, conservative, simulated, max_visits, band, wheel, cancel, progress)\n--\n\n"
     "(ends, playing, band, visits): the session's mass walked forward a round at a time on the wheel "
     "(None: the fair one; else the odds of 0 to 36), the live session's or with simulated the simulator's (its dozens, switch and mode "
     "its own). ends: (outcome index, final balance, probability) by outcome, then rising balance; "
     "playing[n]: the mass still playing after n rounds, the walk stopping below 2**-70; band[n], with band: "
     "the 10th percentile, median and 90th percentile of the balances still playing after n rounds; visits: "
     "states walked. ValueError past max_visits. On a worker thread with the GIL released, cancel and "
     "progress as for solve()."},
    {"ends", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_ends)), METH_FASTCALL | METH_KEYWORDS,
     "ends(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, switch_after, "
     "first_after, second_after, conservative, simulated, max_states, wheel, cancel, progress)\n--\n\n"
     "walk()'s ends, from the grid's forward flow, exact with no stopping rule, for a session the grid solves "
     "outside the \"Conservative\" mode; None for any other. On a worker thread with the GIL released, "
     "max_states, cancel and progress as for solve()."},
    {"limit_cache", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_limit_cache)),
     METH_FASTCALL | METH_KEYWORDS,
     "limit_cache(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, "
     "switch_after, first_after, second_after, conservative, simulated, wheel)\n--\n\n"
     "A cache of the marks' exits for limit_chances(): sessions as walk() takes them (the simulator's with "
     "simulated) that differ from this one in their goal and loss limit alone, laid out over this one's span "
     "from its loss limit's floor to its goal."},
    {"limit_chances", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_limit_chances)),
     METH_FASTCALL | METH_KEYWORDS,
     "limit_chances(cache, sessions, max_states, threads, cancel, progress)\n--\n\n"
     "[chance of \"Won\"] of each (goal, max_loss) of the cache's session, from the marks it keeps, those "
     "missing passed on `threads` workers and kept: the same equations as each session's own grid solve. NaN "
     "where the grid does not solve the session outside the \"Conservative\" mode, its start ends at once or "
     "its span is wider than the cache's. max_states bounds each session as its own solve; cancel and "
     "progress as for solve()."},
    {"limit_figures", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_limit_figures)),
     METH_FASTCALL | METH_KEYWORDS,
     "limit_figures(cache, sessions, max_states, threads, cancel, progress)\n--\n\n"
     "[solve()'s (chance, expected_spins, expected_final_balance, states, marks, widest_mark, method)] of each "
     "(goal, max_loss) of a simulated session's cache, from its marks as limit_chances() takes them: the same "
     "equations as the session's own solve, summed in another order; None where limit_chances() gives NaN."},
    {nullptr, nullptr, 0, nullptr},
};

// Cancelled: what a call raises once its cancel object is set.
int exec_module(PyObject* module) {
    return pyref::guard_status([&] {
        const OwnedRef cancelled = take(PyErr_NewExceptionWithDoc(
            "tolvane_analysis.Cancelled", "An exact call ended because its cancel object was set.", nullptr, nullptr));
        pyref::check(PyModule_AddObjectRef(module, "Cancelled", cancelled.get()));
    });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_exact", "Exact solves of the simulated and the live session.", 0, kMethods, kSlots,
    nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace tolvane::exact

PyMODINIT_FUNC PyInit__exact() { return PyModuleDef_Init(&tolvane::exact::kModule); }
