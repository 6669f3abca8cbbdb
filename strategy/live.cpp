// Placeholder until live play lands.
#include "entries.hpp"

namespace tolvane {

PyObject* py_Tolvane_Strategy(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "Tolvane_Strategy");
    return nullptr;
}

}  // namespace tolvane
