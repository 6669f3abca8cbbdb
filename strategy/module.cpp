// The module as the host sees it: the bound modules, then the entry
// functions, bound once per process.
#include "bindings.hpp"
#include "entries.hpp"
#include "number.hpp"
#include "staking.hpp"
#include "table.hpp"

#include <atomic>
#include <cstdint>

namespace tolvane {
namespace {

using pyref::take;

#define TOLVANE_O(name) {#name, reinterpret_cast<PyCFunction>(py_##name), METH_O, nullptr}
#define TOLVANE_KW(name)                                                                    \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(py_##name)), \
     METH_FASTCALL | METH_KEYWORDS, nullptr}

// Same order as the Fn enumeration.
PyMethodDef entry_functions[F_COUNT] = {
    TOLVANE_O(read_data_from_file),
    TOLVANE_O(process_data),
    TOLVANE_O(get_dozen),
    TOLVANE_O(get_column),
    TOLVANE_O(get_number_splits),
    TOLVANE_KW(winning_numbers),
    TOLVANE_KW(winning_pairs),
    TOLVANE_O(amount_per_dozen),
    TOLVANE_O(amount_per_split),
    TOLVANE_O(bet_amount_per_step),
    TOLVANE_KW(profit_on_step),
    TOLVANE_O(min_profit_net_on_step),
    TOLVANE_KW(conservative_step),
    TOLVANE_KW(Tolvane_Strategy),
    TOLVANE_KW(Tolvane_Simulator),
    TOLVANE_KW(Tolvane_Percentage),
    TOLVANE_KW(Tolvane_Optimal_Base_Unit),
};

#undef TOLVANE_O
#undef TOLVANE_KW

// The interpreter's import system runs create and exec again when the module
// is imported after leaving sys.modules; the first loaded module is handed
// back so that nothing is bound or imported twice.
PyObject* loaded_module = nullptr;
std::atomic<std::int64_t> owner_interpreter{-1};

std::int64_t current_interpreter() { return PyInterpreterState_GetID(PyInterpreterState_Get()); }

PyObject* module_create(PyObject* spec, PyModuleDef*) {
    const std::int64_t owner = owner_interpreter.load();
    if (owner != -1 && owner != current_interpreter()) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (loaded_module != nullptr) return Py_NewRef(loaded_module);
    return pyref::guard([&] {
        OwnedRef name = pyref::getattr(spec, pyref::intern("name").get());
        return take(PyModule_NewObject(name.get()));
    });
}

void bind_module(PyObject* m, const char* binding, const char* module_name, const char* attribute) {
    OwnedRef mod = take(PyImport_ImportModule(module_name));
    if (attribute != nullptr) mod = take(PyObject_GetAttrString(mod.get(), attribute));
    pyref::check(PyModule_AddObjectRef(m, binding, mod.get()));
}

int module_exec(PyObject* m) {
    if (m == loaded_module) return 0;
    return pyref::guard_status([&] {
        init_names();
        init_numbers();
        init_table();
        bind_module(m, "Ostrel", "Ostrel", nullptr);
        bind_module(m, "time", "time", nullptr);
        bind_module(m, "datetime", "datetime", "datetime");
        bind_module(m, "os", "os", nullptr);
        bind_module(m, "Percentages", "Percentages", nullptr);
        bind_module(m, "pyautogui", "pyautogui", nullptr);
        bind_module(m, "json", "json", nullptr);
        bind_module(m, "Live_Graph", "Live_Graph", nullptr);
        OwnedRef modname = take(PyModule_GetNameObject(m));
        for (int i = 0; i < F_COUNT; ++i) {
            OwnedRef f = take(PyCFunction_NewEx(&entry_functions[i], m, modname.get()));
            pyref::check(PyModule_AddObjectRef(m, entry_functions[i].ml_name, f.get()));
            set_own(static_cast<Fn>(i), f.get());
        }
        loaded_module = Py_NewRef(m);
        owner_interpreter.store(current_interpreter());
    });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    // Declared so that isolated subinterpreters reach module_create, whose
    // refusal names the reason.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Tolvane",
    .m_doc = nullptr,
    .m_size = 0,
    // Functions are bound by module_exec: methods listed here would be
    // re-created on every import and replace the bound ones.
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace tolvane

PyMODINIT_FUNC PyInit_Tolvane(void) { return PyModuleDef_Init(&tolvane::module_def); }
