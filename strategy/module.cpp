// The module as the host sees it: the bound modules, then the entry
// functions, bound once per interpreter lifetime.
#include "bindings.hpp"
#include "entries.hpp"

#include <string_view>

namespace tolvane {
namespace {

template <PyCFunction f, const auto& sig>
PyMethodDef method_O() {
    static_assert(sig.params.size() == 1);
    return {sig.name, f, METH_O, pyref::text_signature<sig>()};
}

using FastWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <FastWithKeywords f, const auto& sig>
PyMethodDef method_KW() {
    return {sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f)),
            METH_FASTCALL | METH_KEYWORDS, pyref::text_signature<sig>()};
}

PyMethodDef entry_functions[] = {
#define TOLVANE_X(fn, convention) method_##convention<py_##fn, params::fn>(),
    TOLVANE_ENTRY_FUNCTIONS(TOLVANE_X)
#undef TOLVANE_X
};
static_assert(sizeof(entry_functions) / sizeof(entry_functions[0]) == F_COUNT);
#define TOLVANE_X(fn, convention) static_assert(std::string_view(params::fn.name) == #fn);
TOLVANE_ENTRY_FUNCTIONS(TOLVANE_X)
#undef TOLVANE_X

// The import system runs create and exec again when the module is imported
// after leaving sys.modules; the loaded module is handed back so that
// nothing is bound or imported twice.
PyObject* module_create(PyObject* spec, PyModuleDef*) {
    const std::int64_t holder = owner_interpreter();
    if (holder != -1 && holder != current_interpreter()) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (loaded.module != nullptr) return Py_NewRef(loaded.module);
    return pyref::guard([&] {
        OwnedRef spec_name = pyref::take(PyObject_GetAttrString(spec, "name"));
        return pyref::take(PyModule_NewObject(spec_name.get()));
    });
}

int module_exec(PyObject* m) {
    if (m == loaded.module) return 0;
    return pyref::guard_status([&] { load_state(m, entry_functions); });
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
