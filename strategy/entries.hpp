// The entry functions' C signatures, declared from the one list of them.
#pragma once

#include "bindings.hpp"
#include "parameters.hpp"

namespace tolvane {

#define TOLVANE_DECLARE_O(fn) PyObject* py_##fn(PyObject* self, PyObject* arg);
#define TOLVANE_DECLARE_KW(fn) \
    PyObject* py_##fn(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
#define TOLVANE_X(fn, convention) TOLVANE_DECLARE_##convention(fn)
TOLVANE_ENTRY_FUNCTIONS(TOLVANE_X)
#undef TOLVANE_X
#undef TOLVANE_DECLARE_O
#undef TOLVANE_DECLARE_KW

}  // namespace tolvane
