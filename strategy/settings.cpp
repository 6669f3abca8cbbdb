// Placeholder until the saved-settings reader lands.
#include "entries.hpp"

namespace tolvane {

PyObject* py_read_data_from_file(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "read_data_from_file");
    return nullptr;
}

PyObject* py_process_data(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "process_data");
    return nullptr;
}

}  // namespace tolvane
