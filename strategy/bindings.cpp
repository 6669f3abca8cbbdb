#include "bindings.hpp"

#include <string>
#include <unordered_map>

namespace tolvane {

using pyref::take;

Names N{};

namespace {

constexpr const char* kFnNames[F_COUNT] = {
    "read_data_from_file", "process_data",        "get_dozen",
    "get_column",          "get_number_splits",   "winning_numbers",
    "winning_pairs",       "amount_per_dozen",    "amount_per_split",
    "bet_amount_per_step", "profit_on_step",      "min_profit_net_on_step",
    "conservative_step",   "Tolvane_Strategy",    "Tolvane_Simulator",
    "Tolvane_Percentage",  "Tolvane_Optimal_Base_Unit",
};

constexpr const char* kBoundNames[B_COUNT] = {
    "Ostrel", "time", "datetime", "os", "Percentages", "pyautogui", "json", "Live_Graph",
};

std::unordered_map<std::string, PyObject*>& interned() {
    static auto* table = new std::unordered_map<std::string, PyObject*>();
    return *table;
}

}  // namespace

PyObject* name(const char* s) {
    auto& table = interned();
    auto it = table.find(s);
    if (it != table.end()) return it->second;
    PyObject* str = pyref::intern(s).release();
    table.emplace(s, str);
    return str;
}

void init_names() {
    if (N.builtins_dict != nullptr) return;
    for (int i = 0; i < F_COUNT; ++i) N.fn[i] = name(kFnNames[i]);
    for (int i = 0; i < B_COUNT; ++i) N.bound[i] = name(kBoundNames[i]);
    N.print = name("print");
    N.max = name("max");
    N.spin_wheel = name("spin_wheel");
    OwnedRef builtins = take(PyImport_ImportModule("builtins"));
    // The builtins module lives as long as the interpreter; keep one reference.
    N.builtins_dict = PyModule_GetDict(builtins.release());
}

void set_own(Fn f, PyObject* func) {
    // A strong reference: a replaced function must not be freed and its
    // address reused by an object that would then pass for ours.
    PyObject* old = N.own[f];
    N.own[f] = Py_NewRef(func);
    Py_XDECREF(old);
}

Namespace::Namespace(PyObject* module) : dict_(PyModule_GetDict(module)) {
    if (dict_ == nullptr) pyref::raise();
}

PyObject* Namespace::global_missing(PyObject* key) const {
    if (PyErr_Occurred()) pyref::raise();
    PyObject* found = PyDict_GetItemWithError(N.builtins_dict, key);
    if (found != nullptr) return found;
    if (PyErr_Occurred()) pyref::raise();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    pyref::raise();
}

OwnedRef attr(PyObject* obj, PyObject* attr_name) {
    if (PyModule_CheckExact(obj)) {
        PyObject* dict = PyModule_GetDict(obj);
        PyObject* found = dict ? PyDict_GetItemWithError(dict, attr_name) : nullptr;
        if (found != nullptr) return OwnedRef::dup(found);
        if (PyErr_Occurred()) pyref::raise();
    }
    return pyref::getattr(obj, attr_name);
}

}  // namespace tolvane
