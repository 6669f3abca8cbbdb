#pragma once

#include "py_refs.hpp"

namespace installer {

// Where the block goes relative to the first line holding the anchor.
enum class Placement { after_line, after_two_lines, after_three_lines };

// Inserts `code` after the anchor line of the text file at `file_path`.
// Ordinary errors are printed, not raised; interrupts and exits propagate.
void insert_block(PyObject* file_path, PyObject* code, PyObject* target, Placement where);

// The three insertion functions, for PyModule_AddFunctions.
extern PyMethodDef insertion_functions[];

}  // namespace installer
