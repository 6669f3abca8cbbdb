// tolvane_analysis._exact: the exact solve of a simulated session, for the
// Python package around it. The package checks and orders the arguments the
// way the simulator does; this takes exact ints and floats only.
#include "money_arg.hpp"
#include "refusals.hpp"
#include "py_args.hpp"
#include "solver.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace tolvane::exact {

PyObject* py_solve_live(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_first_stake(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp
PyObject* py_walk(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp

namespace {

using pyref::OwnedRef;
using pyref::take;

Money money_of(PyObject* o, const char* what) { return money_arg(o, "exact_chance", what); }

const Refused kSimulated{"exact_chance() solves ints below 2**53 in magnitude; an amount of this session leaves that range",
                         "the session", "spin", "from some state every spin leads back to it, so the simulator"};


OwnedRef values_of(const Value& v) {
    const OwnedRef chance = take(PyFloat_FromDouble(v.chance));
    const OwnedRef spins = take(PyFloat_FromDouble(v.spins));
    const OwnedRef balance = take(PyFloat_FromDouble(v.final_balance));
    return take(PyTuple_Pack(3, chance.get(), spins.get(), balance.get()));
}

const pyref::Signature<7> kSolve{
    "solve", {"base_unit", "initial_balance", "goal", "max_loss", "max_states", "method", "wheel"}};
const pyref::Signature<6> kCheck{"check",
                                 {"base_unit", "initial_balance", "goal", "max_loss", "max_states", "wheel"}};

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

OwnedRef run_solve(PyObject* base_unit_in, PyObject* initial_balance_in, PyObject* goal_in, PyObject* max_loss_in,
                   PyObject* max_states_in, PyObject* wheel_in, std::optional<Method> method, bool check) {
    const Money base_unit = money_of(base_unit_in, "base_unit");
    const Money initial_balance = money_of(initial_balance_in, "initial_balance");
    const Money goal = money_of(goal_in, "goal");
    const Money max_loss = money_of(max_loss_in, "max_loss");
    const std::int64_t max_states = count_arg(max_states_in);
    const Wheel wheel = wheel_arg(wheel_in, "exact_chance");
    pyref::Interruptible<256> loop;
    const std::function<void()> tick = [&] { loop.tick(); };
    return solving(kSimulated, max_states, [&] {
        const Simulated rules{base_unit, initial_balance, goal, max_loss, wheel};
        const Solution s = solve(rules, max_states, tick, check, method);
        const OwnedRef values = values_of(s.value);
        const OwnedRef states = take(PyLong_FromLongLong(s.states));
        const OwnedRef marks = take(PyLong_FromLongLong(s.marks));
        const OwnedRef widest = take(PyLong_FromLongLong(s.widest_mark));
        const OwnedRef grid = method_str(s.method);
        return take(Py_BuildValue("(OOOOOOO)", PyTuple_GetItem(values.get(), 0), PyTuple_GetItem(values.get(), 1),
                                  PyTuple_GetItem(values.get(), 2), states.get(), marks.get(), widest.get(),
                                  grid.get()));
    });
}

PyObject* py_solve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit, initial_balance, goal, max_loss, max_states, method, wheel] =
            pyref::bind(kSolve, args, nargs, kwnames);
        return run_solve(base_unit, initial_balance, goal, max_loss, max_states, wheel, method_of(method), false);
    });
}

PyObject* py_check(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit, initial_balance, goal, max_loss, max_states, wheel] =
            pyref::bind(kCheck, args, nargs, kwnames);
        return run_solve(base_unit, initial_balance, goal, max_loss, max_states, wheel, std::nullopt, true);
    });
}

const pyref::Signature<4> kCount{"count", {"base_unit", "initial_balance", "goal", "max_loss"}};

PyObject* py_count(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit_in, initial_balance_in, goal_in, max_loss_in] = pyref::bind(kCount, args, nargs, kwnames);
        const Money base_unit = money_of(base_unit_in, "base_unit");
        const Money initial_balance = money_of(initial_balance_in, "initial_balance");
        const Money goal = money_of(goal_in, "goal");
        const Money max_loss = money_of(max_loss_in, "max_loss");
        return solving(kSimulated, 0, [&] {
            const Simulated rules{base_unit, initial_balance, goal, max_loss, Wheel{}};
            if (method_for(rules) != Method::Grid) return OwnedRef::dup(Py_None);
            return take(PyLong_FromLongLong(states_on_grid(rules)));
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

const pyref::Signature<7> kMap{
    "map", {"base_unit", "initial_balance", "goals", "max_losses", "max_states", "done", "wheel"}};

PyObject* py_map(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit_in, initial_balance_in, goals_in, max_losses_in, max_states_in, done_in, wheel_in] =
            pyref::bind(kMap, args, nargs, kwnames);
        const Money base_unit = money_of(base_unit_in, "base_unit");
        const Money initial_balance = money_of(initial_balance_in, "initial_balance");
        const std::vector<Money> goals = amounts_of(goals_in, "a goal");
        const std::vector<Money> max_losses = amounts_of(max_losses_in, "a loss limit");
        const std::int64_t max_states = count_arg(max_states_in);
        const Wheel wheel = wheel_arg(wheel_in, "chance_map");
        PyObject* done_callable = done_in;
        pyref::Interruptible<256> loop;
        const std::function<void()> tick = [&] { loop.tick(); };
        const std::function<void(std::size_t)> done = [&](std::size_t i) {
            if (done_callable == Py_None) return;
            OwnedRef index = take(PyLong_FromSize_t(i));
            pyref::call(done_callable, index.get());
        };
        return solving(kSimulated, max_states, [&] {
            const std::vector<MapEntry> entries =
                solve_map(base_unit, initial_balance, goals, max_losses, wheel, max_states, tick, done);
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

PyMethodDef kMethods[] = {
    {"solve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve(base_unit, initial_balance, goal, max_loss, max_states, method, wheel)\n--\n\n"
     "(chance, expected_spins, expected_final_balance, states, marks, widest_mark, method) of the "
     "simulated session on a single-zero wheel: None for the fair one, else a tuple of the 37 numbers' odds. "
     "method: 'best' (the grid where the session's amounts "
     "allow it, else the search), 'grid' or 'search'; the method solved by is returned."},
    {"check", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_check)), METH_FASTCALL | METH_KEYWORDS,
     "check(base_unit, initial_balance, goal, max_loss, max_states, wheel)\n--\n\n"
     "solve(), with every state of a grid solve also spun by the strategy's own spin; AssertionError where "
     "the two differ."},
    {"count", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_count)), METH_FASTCALL | METH_KEYWORDS,
     "count(base_unit, initial_balance, goal, max_loss)\n--\n\n"
     "The states solve() would solve on the grid, worked out without solving; None where it solves by the "
     "search."},
    {"map", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_map)), METH_FASTCALL | METH_KEYWORDS,
     "map(base_unit, initial_balance, goals, max_losses, max_states, done, wheel)\n--\n\n"
     "[((chance, expected_spins, expected_final_balance), states solved, method)] for each goal, then each loss "
     "limit; done(index) after each entry (or None)."},
    {"solve_live", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve_live)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve_live(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, "
     "switch_after, first_after, second_after, conservative, max_states, method, wheel)\n--\n\n"
     "(chances, sums of d, sums of d**2, offset, E[rounds], E[rounds**2], states, largest_part, "
     "pair_in_state, method) of the live session on the wheel as solve() takes it, per outcome Won, Lost, Tied, "
     "Table Limit; d is the final balance less offset. method: 'best' (the grid where the session allows it, "
     "else the search), 'grid', 'search' or 'check' (as best, every grid state also played by the rules, "
     "AssertionError where they differ); the method solved by is returned."},
    {"first_stake", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_first_stake)),
     METH_FASTCALL | METH_KEYWORDS,
     "first_stake(base_unit)\n--\n\nThe first step's stake at this base unit as money: live play's first "
     "stake and every session's stake after a reset."},
    {"walk", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_walk)), METH_FASTCALL | METH_KEYWORDS,
     "walk(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, switch_after, "
     "first_after, second_after, conservative, simulated, max_visits, band, wheel)\n--\n\n"
     "(ends, playing, band, visits): the session's mass walked forward a round at a time on the wheel "
     "(None: the fair one; else the odds of 0 to 36), the live session's or with simulated the simulator's (its dozens, switch and mode "
     "its own). ends: (outcome index, final balance, probability) by outcome, then rising balance; "
     "playing[n]: the mass still playing after n rounds, the walk stopping below 2**-70; band[n], with band: "
     "the 10th percentile, median and 90th percentile of the balances still playing after n rounds; visits: "
     "states walked. ValueError past max_visits."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot kSlots[] = {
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
