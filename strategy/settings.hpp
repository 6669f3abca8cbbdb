// Reading the saved form data and taking the strategy's six settings out of
// it, callable by name from live play.
#pragma once

#include "bindings.hpp"

namespace tolvane {

OwnedRef read_data_from_file(const Namespace& ns, PyObject* file_path);
OwnedRef process_data(PyObject* data);

OwnedRef call_read_data_from_file(const Namespace& ns, PyObject* file_path);
OwnedRef call_process_data(const Namespace& ns, PyObject* data);

}  // namespace tolvane
