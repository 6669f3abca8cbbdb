#include "bindings.hpp"

#include "py_iter.hpp"

#include <atomic>
#include <iterator>

namespace tolvane {

using pyref::take;

ModuleState loaded{};

namespace {

constexpr const char* kBindings[B_COUNT] = {
#define TOLVANE_X(binding, module, attribute) #binding,
    TOLVANE_BOUND_MODULES(TOLVANE_X)
#undef TOLVANE_X
};

struct Import {
    const char* module;
    const char* attribute;
};

constexpr Import kImports[B_COUNT] = {
#define TOLVANE_X(binding, module, attribute) {module, attribute},
    TOLVANE_BOUND_MODULES(TOLVANE_X)
#undef TOLVANE_X
};

constexpr const char* kNames[] = {
#define TOLVANE_X(id) #id,
    TOLVANE_NAMES(TOLVANE_X)
#undef TOLVANE_X
};
static_assert(std::size(kNames) == static_cast<std::size_t>(Id::COUNT));

// Isolated subinterpreters run under their own lock, so the owner is read
// and written atomically; everything else only by the owner.
std::atomic<std::int64_t> owner{-1};

// Runs after the interpreter is finalized, when every object it held is
// gone: the state is dropped without touching them, so that an interpreter
// initialized later in the process loads the module afresh.
void forget_state() {
    loaded = ModuleState{};
    owner.store(-1);
}

// The state under construction, released into `loaded` only when the whole load
// has succeeded.
using LoadingState = ModuleObjects<OwnedRef>;

void commit(LoadingState& loading) {
#define TOLVANE_X(member) loaded.member = loading.member.release();
    TOLVANE_STATE_OBJECTS(TOLVANE_X)
#undef TOLVANE_X
#define TOLVANE_X(member, count) \
    for (int i = 0; i < (count); ++i) loaded.member[i] = loading.member[i].release();
    TOLVANE_STATE_TABLES(TOLVANE_X)
#undef TOLVANE_X
}

void make_constants(LoadingState& f) {
    OwnedRef builtins = take(PyImport_ImportModule("builtins"));
    f.builtins = OwnedRef::dup(PyModule_GetDict(builtins.get()));
    if (!f.builtins) pyref::raise();
    f.round = pyref::getattr(builtins.get(), f.names[static_cast<int>(Id::round)].get());
    f.range_1_37 = pyref::call(reinterpret_cast<PyObject*>(&PyRange_Type), pyref::integer(1).get(), pyref::integer(37).get());
    f.dozen_chunks = take(PyDict_New());
    for (int d = 1; d <= 3; ++d) {
        OwnedRef rows = take(PyList_New(0));
        for (int i = 0; i < 4; ++i) {
            const int r = 4 * d - i;
            OwnedRef row = take(Py_BuildValue("[iii]", 3 * r - 2, 3 * r - 1, 3 * r));
            pyref::check(PyList_Append(rows.get(), row.get()));
        }
        pyref::check(PyDict_SetItem(f.dozen_chunks.get(), pyref::integer(d).get(), rows.get()));
    }
    OwnedRef members = take(Py_BuildValue("(ii)", 1, 3));
    f.set_1_3 = take(PyFrozenSet_New(members.get()));
}

}  // namespace

std::int64_t owner_interpreter() noexcept { return owner.load(); }

std::int64_t current_interpreter() noexcept { return PyInterpreterState_GetID(PyInterpreterState_Get()); }

void load_state(PyObject* module, PyMethodDef* methods) {
    LoadingState f;
    f.module = OwnedRef::dup(module);
    for (int i = 0; i < F_COUNT; ++i) f.fn[i] = pyref::intern(kFnNames[i]);
    for (int i = 0; i < B_COUNT; ++i) f.bound[i] = pyref::intern(kBindings[i]);
    for (int i = 0; i < static_cast<int>(Id::COUNT); ++i) f.names[i] = pyref::intern(kNames[i]);
    make_constants(f);

    for (int i = 0; i < B_COUNT; ++i) {
        OwnedRef bound = take(PyImport_ImportModule(kImports[i].module));
        if (kImports[i].attribute != nullptr) bound = take(PyObject_GetAttrString(bound.get(), kImports[i].attribute));
        pyref::check(PyModule_AddObjectRef(module, kBindings[i], bound.get()));
    }
    OwnedRef module_name = take(PyModule_GetNameObject(module));
    for (int i = 0; i < F_COUNT; ++i) {
        f.own[i] = take(PyCFunction_NewEx(&methods[i], module, module_name.get()));
        pyref::check(PyModule_AddObjectRef(module, methods[i].ml_name, f.own[i].get()));
    }
    // The only way to learn of the interpreter's end; without it a later
    // interpreter would be handed this one's dead objects.
    if (Py_AtExit(forget_state) != 0) {
        pyref::raise(PyExc_ImportError, "Tolvane cannot register its clean-up at interpreter exit");
    }
    commit(f);
    owner.store(current_interpreter());
}

Namespace::Namespace(PyObject* module) : dict_(PyModule_GetDict(module)) {
    if (dict_ == nullptr) pyref::raise();
}

PyObject* Namespace::global_missing(PyObject* key) const {
    if (PyErr_Occurred()) pyref::raise();
    PyObject* found = PyDict_GetItemWithError(loaded.builtins, key);
    if (found != nullptr) return found;
    if (PyErr_Occurred()) pyref::raise();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    pyref::raise();
}

OwnedRef attr(PyObject* obj, PyObject* attr_name) {
    if (PyModule_CheckExact(obj)) {
        // A str key in a module's dict: no Python code runs, so a borrowed
        // module cannot go away meanwhile.
        PyObject* dict = PyModule_GetDict(obj);
        PyObject* found = dict ? PyDict_GetItemWithError(dict, attr_name) : nullptr;
        if (found != nullptr) return OwnedRef::dup(found);
        if (PyErr_Occurred()) pyref::raise();
    }
    // Attribute access may run Python code that drops the last other
    // reference to `obj`.
    OwnedRef keep = OwnedRef::dup(obj);
    return pyref::getattr(keep.get(), attr_name);
}

}  // namespace tolvane
