// Offline analysis: simulated sessions against the host's wheel, the chance
// of reaching the goal over many of them, and the best base unit.
#include "entries.hpp"
#include "py_args.hpp"
#include "staking.hpp"

namespace tolvane {

using pyref::take;

namespace {

Num I(std::int64_t v) noexcept { return Num::of(v); }

// One winning number from the host's wheel simulator, looked up afresh.
OwnedRef spin_wheel(const Namespace& ns) {
    PyObject* percentages = ns.global(N.bound[B_Percentages]);
    OwnedRef wheel = attr(percentages, N.spin_wheel);
    return take(PyObject_Vectorcall(wheel.get(), nullptr, 0, nullptr));
}

bool simulate(const Namespace& ns, const Num& base_unit, const Num& initial_balance_in,
              const Num& goal_in, const Num& max_loss_in) {
    require_positive_base_unit("Tolvane_Simulator", base_unit);
    const Num initial_balance = round2(initial_balance_in);
    Num initial_balance_1 = initial_balance;
    Num balance = round2(initial_balance);
    const Num max_loss = round2(max_loss_in);
    const Num goal = round2(goal_in);
    Num bet_amount = mul(I(10), base_unit);
    Num step = I(1);
    const Num first_dozen = I(1);
    const Num second_dozen = I(2);
    Covered straight_up_numbers;

    while (ge(balance, add(sub(initial_balance, max_loss), bet_amount)) &&
           lt(balance, add(initial_balance, goal))) {
        balance = round2(sub(balance, bet_amount));
        const OwnedRef spun = spin_wheel(ns);
        const Num result = Num::from(spun.get());
        const Num dozen = call_get_dozen(ns, result);
        if (eq(dozen, first_dozen) || eq(dozen, second_dozen)) {
            const Num gross = call_profit_on_step(ns, result, first_dozen, second_dozen,
                                                  straight_up_numbers, step);
            balance = round2(add(balance, round2(mul(base_unit, gross))));
            if (ge(balance, initial_balance_1)) {
                initial_balance_1 = balance;
                step = I(1);
                bet_amount = round2(mul(I(10), base_unit));
            }
        } else {
            step = add(step, I(1));
            bet_amount = round2(mul(call_bet_amount_per_step(ns, step), base_unit));
        }
        straight_up_numbers = call_winning_numbers(ns, step, first_dozen, second_dozen);
    }
    return ge(balance, add(initial_balance, goal));
}

OwnedRef answer(bool yes) { return pyref::intern(yes ? "yes" : "no"); }

void print_line(const Namespace& ns, const char* text) {
    OwnedRef print = OwnedRef::dup(ns.global(N.print));
    OwnedRef line = take(PyUnicode_FromString(text));
    pyref::call(print.get(), line.get());
}

struct Money {
    Num base_unit, initial_balance, goal, max_loss;
};

// Whether one simulated session reached its goal, through the bound name.
bool session_reached_goal(const Namespace& ns, const Money& m, PyObject* const* raw) {
    PyObject* found = ns.fn(F_Tolvane_Simulator);
    if (ns.is_own(F_Tolvane_Simulator, found)) {
        return simulate(ns, m.base_unit, m.initial_balance, m.goal, m.max_loss);
    }
    OwnedRef keep = OwnedRef::dup(found);
    OwnedRef r = pyref::call(keep.get(), raw[0], raw[1], raw[2], raw[3]);
    OwnedRef yes = answer(true);
    return py_compare(r.get(), yes.get(), Py_EQ);
}

constexpr std::int64_t kRepetition = 10000;

OwnedRef estimate(const Namespace& ns, PyObject* const* raw, PyObject* already_checked) {
    if (!pyref::truth(already_checked)) print_line(ns, "Please wait while calculating the probability ...");
    const Money m{Num::from(raw[0]), Num::from(raw[1]), Num::from(raw[2]), Num::from(raw[3])};
    std::int64_t result = 0;
    for (std::int64_t i = 0; i < kRepetition; ++i) result += session_reached_goal(ns, m, raw);
    // Both operands are exact doubles, so one IEEE division is Python's int / int.
    const double percent = static_cast<double>(result * 100) / static_cast<double>(kRepetition);
    return take(PyFloat_FromDouble(round2(percent)));
}

OwnedRef estimate_by_name(const Namespace& ns, PyObject* const* raw, PyObject* already_checked) {
    PyObject* found = ns.fn(F_Tolvane_Percentage);
    if (ns.is_own(F_Tolvane_Percentage, found)) return estimate(ns, raw, already_checked);
    OwnedRef keep = OwnedRef::dup(found);
    return pyref::call(keep.get(), raw[0], raw[1], raw[2], raw[3], raw[4], already_checked);
}

OwnedRef optimal_base_unit(const Namespace& ns, PyObject* casino, PyObject* table, PyObject* currency,
                           PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                           PyObject* username) {
    print_line(ns, "Please wait while calculating the optimal base unit ...");
    OwnedRef percentages = take(PyList_New(0));
    OwnedRef ostrel = ns.bound(B_Ostrel);
    OwnedRef base_units = call_attr(ostrel.get(), name("get_base_units"), casino, table, currency);
    OwnedRef it = take(PyObject_GetIter(base_units.get()));
    OwnedRef zero = take(PyLong_FromLong(0));
    while (OwnedRef candidate = OwnedRef::steal(PyIter_Next(it.get()))) {
        const bool suitable = py_compare(candidate.get(), goal, Py_LE) &&
                              py_compare(candidate.get(), initial_balance, Py_LE) &&
                              py_compare(candidate.get(), max_loss, Py_LE);
        if (suitable) {
            PyObject* raw[5] = {candidate.get(), initial_balance, goal, max_loss, username};
            OwnedRef estimate_value = estimate_by_name(ns, raw, Py_True);
            pyref::check(PyList_Append(percentages.get(), estimate_value.get()));
        } else {
            pyref::check(PyList_Append(percentages.get(), zero.get()));
        }
    }
    if (PyErr_Occurred()) pyref::raise();
    OwnedRef max = OwnedRef::dup(ns.global(N.max));
    OwnedRef max_percentage = pyref::call(max.get(), percentages.get());
    OwnedRef index = take(PyObject_CallMethod(percentages.get(), "index", "O", max_percentage.get()));
    OwnedRef best = take(PyObject_GetItem(base_units.get(), index.get()));
    return take(PyTuple_Pack(2, best.get(), max_percentage.get()));
}

const pyref::Signature<4> kSimulator{"Tolvane_Simulator", {"base_unit", "initial_balance", "goal", "max_loss"}};
const pyref::Signature<6> kPercentage{
    "Tolvane_Percentage", {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"}};
const pyref::Signature<7> kOptimal{
    "Tolvane_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"}};

}  // namespace

PyObject* py_Tolvane_Simulator(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto a = pyref::bind(kSimulator, args, nargs, kwnames);
        const Namespace ns(self);
        return answer(simulate(ns, Num::from(a[0]), Num::from(a[1]), Num::from(a[2]), Num::from(a[3])));
    });
}

PyObject* py_Tolvane_Percentage(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto a = pyref::bind(kPercentage, args, nargs, kwnames);
        return estimate(Namespace(self), a.data(), a[5]);
    });
}

PyObject* py_Tolvane_Optimal_Base_Unit(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
    return pyref::guard([&] {
        auto a = pyref::bind(kOptimal, args, nargs, kwnames);
        return optimal_base_unit(Namespace(self), a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    });
}

}  // namespace tolvane
