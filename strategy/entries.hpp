// Entry functions defined outside the table model and staking plan.
#pragma once

#include "py_refs.hpp"

namespace tolvane {

// settings.cpp
PyObject* py_read_data_from_file(PyObject* self, PyObject* arg);
PyObject* py_process_data(PyObject* self, PyObject* arg);

// live.cpp
PyObject* py_Tolvane_Strategy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// analysis.cpp
PyObject* py_Tolvane_Simulator(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_Tolvane_Percentage(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_Tolvane_Optimal_Base_Unit(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);

}  // namespace tolvane
