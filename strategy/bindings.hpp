// Name lookups in the module's namespace, made at the moment of each use the
// way a Python function reads its globals, so that a name rebound on the
// module (a test double, a host patch) is what gets called.
#pragma once

#include "py_refs.hpp"

namespace tolvane {

using pyref::OwnedRef;

// The entry functions, in the order they are bound.
enum Fn : int {
    F_read_data_from_file,
    F_process_data,
    F_get_dozen,
    F_get_column,
    F_get_number_splits,
    F_winning_numbers,
    F_winning_pairs,
    F_amount_per_dozen,
    F_amount_per_split,
    F_bet_amount_per_step,
    F_profit_on_step,
    F_min_profit_net_on_step,
    F_conservative_step,
    F_Tolvane_Strategy,
    F_Tolvane_Simulator,
    F_Tolvane_Percentage,
    F_Tolvane_Optimal_Base_Unit,
    F_COUNT
};

// The bound modules (and the datetime class), in load order.
enum Bound : int { B_Ostrel, B_time, B_datetime, B_os, B_Percentages, B_pyautogui, B_json, B_Live_Graph, B_COUNT };

// Interned attribute and key names used by the logic.
struct Names {
    PyObject* fn[F_COUNT];
    PyObject* bound[B_COUNT];
    PyObject* builtins_dict;  // borrowed from the builtins module, kept alive by it
    PyObject* own[F_COUNT];   // the module's own function objects
    PyObject* print;
    PyObject* max;
    PyObject* spin_wheel;
};

extern Names N;

// Interns the names; once per process.
void init_names();
// Records the module's own functions after they are bound.
void set_own(Fn f, PyObject* func);

// An interned str for an attribute or key name, made once per process.
PyObject* name(const char* s);

class Namespace {
public:
    explicit Namespace(PyObject* module);

    // The object bound to `key` now: module namespace, then builtins, else
    // NameError. Borrowed: hold it in an OwnedRef before running Python code.
    PyObject* global(PyObject* key) const {
        PyObject* found = PyDict_GetItemWithError(dict_, key);
        return found != nullptr ? found : global_missing(key);
    }
    PyObject* fn(Fn f) const { return global(N.fn[f]); }
    bool is_own(Fn f, PyObject* found) const { return found == N.own[f]; }
    // fn(f), when it still holds the module's own function.
    bool own(Fn f) const { return is_own(f, fn(f)); }

    OwnedRef bound(Bound b) const { return OwnedRef::dup(global(N.bound[b])); }

private:
    // global() for a name the module's namespace does not hold, or an error.
    PyObject* global_missing(PyObject* key) const;

    PyObject* dict_;
};

// `obj.attr`; for an exact module, a lookup in its dictionary, which gives
// the same answer for every name the module type itself does not define.
OwnedRef attr(PyObject* obj, PyObject* attr_name);

// Calls `module_object.op(args...)` for a bound module.
template <class... Args>
OwnedRef call_attr(PyObject* obj, PyObject* attr_name, Args... args) {
    OwnedRef f = attr(obj, attr_name);
    return pyref::call(f.get(), args...);
}

}  // namespace tolvane
