#include "insertion.hpp"

#include "py_args.hpp"
#include "py_with.hpp"

namespace installer {
namespace {

using pyref::call;
using pyref::check;
using pyref::OwnedRef;
using pyref::PyErrOccurred;
using pyref::take;
using pyref::text;

OwnedRef import(const char* name) { return take(PyImport_ImportModule(name)); }

// Looked up at every call, as Python code would, so a replaced builtin is honoured.
OwnedRef builtin(const char* name) { return pyref::getattr(import("builtins").get(), name); }

template <class... Args>
OwnedRef call_method(PyObject* o, const char* name, Args... args) {
    OwnedRef method = pyref::getattr(o, name);
    return call(method.get(), args...);
}

void print(PyObject* message) { call(builtin("print").get(), message); }

// For clean-up while another error is pending: its own failure is not the one to report.
template <class Body>
void quietly(Body&& body) {
    try {
        body();
    } catch (const PyErrOccurred&) {
        PyErr_Clear();
    }
}

OwnedRef read_lines(PyObject* path) {
    OwnedRef mode = text("r");
    OwnedRef file = call(builtin("open").get(), path, mode.get());
    return pyref::with_assigned(file.get(), "lines", [&](PyObject* f) {
        OwnedRef read = call_method(f, "readlines");
        return take(PySequence_List(read.get()));
    });
}

// The lines with `code` after the first line holding `target` (and the lines
// copied with it), or an empty ref when no line holds it.
OwnedRef with_block(PyObject* lines, PyObject* code, PyObject* target, Placement where) {
    const Py_ssize_t count = PyList_Size(lines);
    OwnedRef out = take(PyList_New(0));
    bool found = false;
    pyref::Interruptible<1024> loop;
    for (Py_ssize_t i = 0; i < count; ++i) {
        loop.tick();
        OwnedRef line = OwnedRef::dup(PyList_GetItem(lines, i));
        check(PyList_Append(out.get(), line.get()));
        if (check(PySequence_Contains(line.get(), target)) == 0 || found) continue;
        found = true;
        if (where == Placement::after_line) {
            // The block starts with its own line feed.
            OwnedRef newline = text("\n");
            if (pyref::truth(call_method(line.get(), "endswith", newline.get()).get())) {
                OwnedRef cut = take(PySequence_GetSlice(line.get(), 0, -1));
                check(PySequence_SetItem(out.get(), -1, cut.get()));
            }
        } else if (i + 1 < count) {
            const Py_ssize_t copies = where == Placement::after_two_lines ? 1 : 3;
            for (Py_ssize_t k = 1; k <= copies; ++k) {
                // Only the first copy is known to exist; a missing one fails
                // with the list's own IndexError before anything is written.
                PyObject* next = PyList_GetItem(lines, i + k);
                if (next == nullptr) pyref::raise();
                check(PyList_Append(out.get(), next));
            }
        }
        check(PyList_Append(out.get(), code));
    }
    if (!found) return OwnedRef{};
    return out;
}

// Windows refuses to replace a file that another program holds open (a
// sharing violation, PermissionError); such a hold is usually brief.
constexpr int replace_tries = 10;
constexpr double replace_pause_seconds = 0.1;

void replace_retrying(PyObject* os, PyObject* source, PyObject* destination) {
    for (int attempt = 1;; ++attempt) {
        try {
            call(pyref::getattr(os, "replace").get(), source, destination);
            return;
        } catch (const PyErrOccurred&) {
            if (attempt == replace_tries || !PyErr_ExceptionMatches(PyExc_PermissionError)) throw;
            PyErr_Clear();
        }
        OwnedRef pause = take(PyFloat_FromDouble(replace_pause_seconds));
        call(pyref::getattr(import("time").get(), "sleep").get(), pause.get());
    }
}

// Writes the lines as open(path, "w").writelines() would, but into a
// temporary file beside the original that takes its place only once it is
// complete: a failed write must not leave the host's file cut short.
void replace_contents(PyObject* path, PyObject* lines) {
    OwnedRef os = import("os");
    OwnedRef os_path = pyref::getattr(os.get(), "path");
    // A symbolic link stays a link; its target is what gets rewritten.
    OwnedRef real = call(pyref::getattr(os_path.get(), "realpath").get(), path);
    OwnedRef status = call(pyref::getattr(os.get(), "stat").get(), real.get());
    OwnedRef mode =
        call(pyref::getattr(import("stat").get(), "S_IMODE").get(), pyref::getattr(status.get(), "st_mode").get());
    // Replacing a file needs no permission to write it, so ask for that
    // permission as opening it for writing would, without truncating it.
    OwnedRef probe_mode = text("r+b");
    OwnedRef probe = call(builtin("open").get(), path, probe_mode.get());
    call_method(probe.get(), "close");

    OwnedRef folder = call(pyref::getattr(os_path.get(), "dirname").get(), real.get());
    OwnedRef made = call(pyref::getattr(import("tempfile").get(), "mkstemp").get(), Py_None, Py_None,
                         folder.get());
    OwnedRef fd = take(PySequence_GetItem(made.get(), 0));
    OwnedRef temp = take(PySequence_GetItem(made.get(), 1));
    bool fd_handed_over = false;
    try {
        OwnedRef write_mode = text("w");
        OwnedRef file = call(builtin("open").get(), fd.get(), write_mode.get());
        fd_handed_over = true;
        pyref::with(file.get(), [&](PyObject* f) { call_method(f, "writelines", lines); });
        call(pyref::getattr(os.get(), "chmod").get(), temp.get(), mode.get());
        replace_retrying(os.get(), temp.get(), real.get());
    } catch (const PyErrOccurred&) {
        OwnedRef pending = OwnedRef::steal(PyErr_GetRaisedException());
        if (!fd_handed_over) quietly([&] { call(pyref::getattr(os.get(), "close").get(), fd.get()); });
        quietly([&] { call(pyref::getattr(os.get(), "remove").get(), temp.get()); });
        PyErr_SetRaisedException(pending.release());
        throw;
    }
}

template <Placement where>
constexpr const char* function_name = where == Placement::after_line ? "add_code_after_line"
                                      : where == Placement::after_two_lines
                                          ? "add_code_after_two_lines"
                                          : "add_code_after_three_lines";

template <Placement where>
constexpr pyref::Signature<3> signature{function_name<where>, {"file_path", "code_to_add", "target_line"}};

template <Placement where>
PyObject* insertion(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        const auto [file_path, code, target] = pyref::bind(signature<where>, args, nargs, kwnames);
        insert_block(file_path, code, target, where);
        return OwnedRef::dup(Py_None);
    });
}

template <Placement where>
PyMethodDef method() {
    return {function_name<where>,
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&insertion<where>)),
            METH_FASTCALL | METH_KEYWORDS, pyref::text_signature<signature<where>>()};
}

}  // namespace

void insert_block(PyObject* file_path, PyObject* code, PyObject* target, Placement where) {
    try {
        // Only a path: open() would take an int as a descriptor and close it
        // under the host's feet.
        OwnedRef path = call(pyref::getattr(import("os").get(), "fspath").get(), file_path);
        OwnedRef lines = read_lines(path.get());
        OwnedRef patched = with_block(lines.get(), code, target, where);
        if (!patched) {
            OwnedRef shown = take(PyObject_Format(target, nullptr));
            print(take(PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.",
                                            shown.get()))
                      .get());
            return;
        }
        replace_contents(path.get(), patched.get());
    } catch (const PyErrOccurred&) {
        // Interrupts and exits are the host's to handle.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        OwnedRef error = OwnedRef::steal(PyErr_GetRaisedException());
        print(take(PyUnicode_FromFormat("An error occurred: %S", error.get())).get());
    }
}

PyMethodDef insertion_functions[] = {
    method<Placement::after_line>(),
    method<Placement::after_two_lines>(),
    method<Placement::after_three_lines>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace installer
