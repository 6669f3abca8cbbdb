#include "staking.hpp"

#include "entries.hpp"
#include "py_args.hpp"

#include <cmath>
#include <utility>

namespace tolvane {

using pyref::take;

namespace detail {

Num bet_amount_per_step_general(const Namespace& ns, const Num& step) {
    return rules::bet_amount_per_step<NumKind>(ByName{ns}, step);
}

Num profit_on_step_general(const Namespace& ns, const Num& result, const Num& first_dozen,
                           const Num& second_dozen, const Covered& winning_numbers, const Num& step) {
    return rules::profit_on_step<NumKind>(ByName{ns}, result, first_dozen, second_dozen, winning_numbers, step);
}

}  // namespace detail

Num min_profit_net_on_step(const Namespace& ns, const Num& step) {
    return rules::min_profit_net_on_step<NumKind>(ByName{ns}, step);
}

namespace {

// ValueError `message`, with the function's name and the refused value.
[[noreturn]] void refuse(const char* message, const char* function, const Num& value) {
    OwnedRef shown = value.object();
    PyErr_Format(PyExc_ValueError, message, function, shown.get());
    pyref::raise();
}

}  // namespace

void require_positive_base_unit(const char* function, const Num& base_unit) {
    if (le(base_unit, Num::of(0))) refuse("%s() needs a base unit greater than 0, got %R", function, base_unit);
}

namespace {

// An int, bool included: its products with ints stay ints.
bool is_any_int(const Num& n) {
    if (n.is_int()) return true;
    if (n.form() != Num::Form::Obj) return false;
    OwnedRef o = n.object();
    return PyLong_CheckExact(o.get()) || PyBool_Check(o.get());
}

// An int base unit keeps every gain an int, and no int reaches +inf: that
// walk could never end. Any other base unit is walked: a float's gain
// overflows to inf (inf > inf is false) or raises converting the int, and
// either ends the walk.
void require_reachable(const Num& base_unit, const Num& delta) {
    if (!(delta.is_float() && std::isinf(delta.float_value()) && delta.float_value() > 0)) return;
    if (is_any_int(base_unit)) {
        refuse("%s() cannot reach an amount of %R with an int base unit", "conservative_step", delta);
    }
}

// Exact ints and floats: their arithmetic and comparisons run no Python code.
bool is_exact_number(const Num& n) {
    return n.form() != Num::Form::Obj || PyLong_CheckExact(n.object().get());
}

// Whether skipping steps could be seen: the walk's functions are all the
// module's own, pure in plain numbers, or some Python code runs at each step.
bool unobserved_walk(const Namespace& ns, const Num& base_unit, const Num& delta) {
    return is_exact_number(base_unit) && is_exact_number(delta) && ns.own(F_min_profit_net_on_step) && ns.own(F_amount_per_dozen) &&
           ns.own(F_bet_amount_per_step) && ns.own(F_get_number_splits) && ns.own(F_amount_per_split);
}

// The walk's test at a step: delta > round(base_unit * min_profit_net_on_step(step), 2).
bool walks_on(const Namespace& ns, const Num& base_unit, const Num& delta, const Num& step) {
    return gt(delta, money(base_unit, call_min_profit_net_on_step(ns, step)));
}

// The step where the walk stops, or where it would raise: a gain too large
// for a float (OverflowError), which only grows with the step.
bool stops(const Namespace& ns, const Num& base_unit, const Num& delta, const Num& step) {
    try {
        return !walks_on(ns, base_unit, delta, step);
    } catch (const pyref::PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw;
        PyErr_Clear();
        return true;
    }
}

// The walk's own answer from `walked` on, found by bisection: the gain rises
// with the step, so the walk goes on up to its answer and never after it.
Num bisected_step(const Namespace& ns, const Num& base_unit, const Num& delta, Num walked) {
    Num hi = add(walked, Num::of(1));
    while (!stops(ns, base_unit, delta, hi)) {
        walked = hi;
        hi = mul(hi, Num::of(2));
    }
    for (;;) {
        const Num gap = sub(hi, walked);
        if (!gt(gap, Num::of(1))) break;
        OwnedRef half = take(PyNumber_FloorDivide(gap.object().get(), Num::of(2).object().get()));
        const Num mid = add(walked, Num::from(std::move(half)));
        if (stops(ns, base_unit, delta, mid)) hi = mid;
        else walked = mid;
    }
    // Where the walk would have raised, it raises.
    walks_on(ns, base_unit, delta, hi);
    return hi;
}

// Steps walked one by one before a long search is bisected.
constexpr std::int64_t kWalkedSteps = 64;

}  // namespace

// The rules alone bisect the same walk in rules/staking.hpp
// (conservative_step_alone), over int64 steps with no names to look up.
Num conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta) {
    require_positive_base_unit("conservative_step", base_unit);
    require_reachable(base_unit, delta);
    pyref::Interruptible<256> loop;
    Num step = Num::of(1);
    while (walks_on(ns, base_unit, delta, step)) {
        loop.tick();
        if (eq(step, Num::of(kWalkedSteps)) && unobserved_walk(ns, base_unit, delta)) {
            return bisected_step(ns, base_unit, delta, step);
        }
        step = add(step, Num::of(1));
    }
    return step;
}

Num call_min_profit_net_on_step(const Namespace& ns, const Num& step) {
    return by_name(ns, F_min_profit_net_on_step, [&] { return min_profit_net_on_step(ns, step); }, AsNum{},
                   step);
}

Num call_conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta) {
    return by_name(ns, F_conservative_step, [&] { return conservative_step(ns, base_unit, delta); }, AsNum{},
                   base_unit, delta);
}


PyObject* py_amount_per_dozen(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return amount_per_dozen(Num::from(arg)).object(); });
}

PyObject* py_amount_per_split(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return amount_per_split(Num::from(arg)).object(); });
}

PyObject* py_bet_amount_per_step(PyObject* self, PyObject* arg) {
    return pyref::guard([&] { return bet_amount_per_step(Namespace(self), Num::from(arg)).object(); });
}

PyObject* py_min_profit_net_on_step(PyObject* self, PyObject* arg) {
    return pyref::guard([&] { return min_profit_net_on_step(Namespace(self), Num::from(arg)).object(); });
}

PyObject* py_profit_on_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto [result, first_dozen, second_dozen, winning_numbers, step] =
            pyref::bind(params::profit_on_step, args, nargs, kwnames);
        const Covered numbers = Covered::of_object(OwnedRef::dup(winning_numbers));
        return profit_on_step(Namespace(self), Num::from(result), Num::from(first_dozen), Num::from(second_dozen),
                              numbers, Num::from(step))
            .object();
    });
}

PyObject* py_conservative_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto [base_unit, delta] = pyref::bind(params::conservative_step, args, nargs, kwnames);
        return conservative_step(Namespace(self), Num::from(base_unit), Num::from(delta)).object();
    });
}

}  // namespace tolvane
