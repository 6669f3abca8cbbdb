// Reading the saved form data and taking the strategy's six settings out of
// it, callable by name from live play.
#pragma once

#include "bindings.hpp"

namespace tolvane {

OwnedRef read_data_from_file(const Namespace& ns, PyObject* file_path);
OwnedRef process_data(PyObject* data);

OwnedRef call_read_data_from_file(const Namespace& ns, PyObject* file_path);
OwnedRef call_process_data(const Namespace& ns, PyObject* data);

// The six settings from the host's saved form, as the list live play uses:
// the file is read, emptied, read again until the host fills it, and its
// dozens and switch count converted to ints.
OwnedRef settings_from_saved_form(const Namespace& ns);

}  // namespace tolvane
