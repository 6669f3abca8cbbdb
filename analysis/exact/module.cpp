// tolvane_analysis._exact: the exact solve of a simulated session, for the
// Python package around it. The package checks and orders the arguments the
// way the simulator does; this takes exact ints and floats only.
#include "py_args.hpp"
#include "solver.hpp"

#include <cmath>
#include <cstdint>

namespace tolvane::exact {

PyObject* py_solve_live(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);  // live_entry.cpp

namespace {

using pyref::OwnedRef;
using pyref::take;

Money money_of(PyObject* o, const char* what) {
    if (PyFloat_CheckExact(o)) return {PyFloat_AsDouble(o), false};
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) pyref::raise();
        const Money m{static_cast<double>(v), true};
        if (overflow != 0 || !fits(m)) {
            PyErr_Format(PyExc_ValueError, "exact_chance() solves ints below 2**53 in magnitude; %s is %R", what, o);
            pyref::raise();
        }
        return m;
    }
    OwnedRef type_name = take(PyType_GetName(Py_TYPE(o)));
    PyErr_Format(PyExc_TypeError, "exact_chance() solves sessions in ints and floats; %s is of type %U", what,
                 type_name.get());
    pyref::raise();
}

std::int64_t count_of(PyObject* o) {
    if (!PyLong_Check(o)) pyref::raise(PyExc_TypeError, "max_states must be an int");
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) pyref::raise();
    if (overflow > 0) return INT64_MAX / 128;
    if (overflow < 0 || v < 0) pyref::raise(PyExc_ValueError, "max_states must be 0 or more");
    return v < INT64_MAX / 128 ? v : INT64_MAX / 128;
}

const pyref::Signature<5> kSolve{"solve", {"base_unit", "initial_balance", "goal", "max_loss", "max_states"}};

PyObject* py_solve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&]() -> OwnedRef {
        const auto [base_unit_in, initial_balance_in, goal_in, max_loss_in, max_states_in] =
            pyref::bind(kSolve, args, nargs, kwnames);
        const Money base_unit = money_of(base_unit_in, "base_unit");
        const Money initial_balance = money_of(initial_balance_in, "initial_balance");
        const Money goal = money_of(goal_in, "goal");
        const Money max_loss = money_of(max_loss_in, "max_loss");
        const std::int64_t max_states = count_of(max_states_in);
        pyref::Interruptible<256> loop;
        const std::function<void()> tick = [&] { loop.tick(); };
        try {
            const Rules rules = make_rules(base_unit, initial_balance, goal, max_loss);
            const Solution s = solve(rules, max_states, tick);
            const OwnedRef chance = take(PyFloat_FromDouble(s.value.chance));
            const OwnedRef spins = take(PyFloat_FromDouble(s.value.spins));
            const OwnedRef balance = take(PyFloat_FromDouble(s.value.final_balance));
            const OwnedRef states = take(PyLong_FromLongLong(s.states));
            const OwnedRef marks = take(PyLong_FromLongLong(s.marks));
            const OwnedRef widest = take(PyLong_FromLongLong(s.widest_mark));
            return take(PyTuple_Pack(6, chance.get(), spins.get(), balance.get(), states.get(), marks.get(),
                                     widest.get()));
        } catch (const OutOfExactRange&) {
            pyref::raise(PyExc_ValueError,
                         "exact_chance() solves ints below 2**53 in magnitude; an amount of this session "
                         "leaves that range");
        } catch (const TooManyStates& e) {
            PyErr_Format(PyExc_ValueError,
                         "the session has %s%lld states that play a spin, and max_states is %lld: "
                         "raise max_states to solve it",
                         e.complete ? "" : "more than ", static_cast<long long>(e.needed),
                         static_cast<long long>(max_states));
            pyref::raise();
        } catch (const NeverEnds&) {
            pyref::raise(PyExc_ValueError,
                         "the session never ends: from some state every spin leads back to it, so the "
                         "simulator would play for ever");
        } catch (const UnorderedStates&) {
            pyref::raise(PyExc_ValueError,
                         "the session's amounts are too large for cents in floating point: its states "
                         "return to one another and cannot be solved in order");
        }
    });
}

PyMethodDef kMethods[] = {
    {"solve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve(base_unit, initial_balance, goal, max_loss, max_states)\n--\n\n"
     "(chance, expected_spins, expected_final_balance, states, marks, widest_mark) of the simulated "
     "session on a fair single-zero wheel."},
    {"solve_live", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_solve_live)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve_live(base_unit, initial_balance, goal, max_loss, table_limit, first_before, second_before, "
     "switch_after, first_after, second_after, conservative, max_states)\n--\n\n"
     "(chances, sums of d, sums of d**2, offset, E[rounds], E[rounds**2], states, largest_part, "
     "pair_in_state) of the live session on a fair single-zero wheel, per outcome Won, Lost, Tied, Table Limit; "
     "d is the final balance less offset."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot kSlots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_exact", "Exact solve of the simulated session on a fair wheel.", 0, kMethods, kSlots,
    nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace tolvane::exact

PyMODINIT_FUNC PyInit__exact() { return PyModuleDef_Init(&tolvane::exact::kModule); }
