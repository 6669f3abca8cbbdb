#include "settings.hpp"

#include "entries.hpp"
#include "number.hpp"

namespace tolvane {

using pyref::take;

namespace {

constexpr const char* kSettingKeys[6] = {
    "Tolvane_first_dozen_bet_before_switch", "Tolvane_second_dozen_bet_before_switch",
    "Tolvane_switch_after",                  "Tolvane_first_dozen_bet_after_switch",
    "Tolvane_second_dozen_bet_after_switch", "option_menu_mode",
};

// The special-method lookup of a `with` statement: on the type, not the instance.
OwnedRef special(PyObject* obj, const char* method, const char* missing) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
    PyObject* found = PyObject_GetAttr(type, name(method));
    if (found != nullptr) return OwnedRef::steal(found);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) pyref::raise();
    PyErr_Clear();
    OwnedRef type_name = take(PyType_GetName(Py_TYPE(obj)));
    PyErr_Format(PyExc_TypeError, "'%U' object does not support the context manager protocol%s",
                 type_name.get(), missing);
    pyref::raise();
}

// with open(file_path, "r") as file:
//     return json.load(file)
OwnedRef load_json(const Namespace& ns, PyObject* file_path) {
    OwnedRef open = OwnedRef::dup(ns.global(name("open")));
    OwnedRef mode = take(PyUnicode_FromString("r"));
    OwnedRef manager = pyref::call(open.get(), file_path, mode.get());
    OwnedRef enter = special(manager.get(), "__enter__", "");
    OwnedRef exit = special(manager.get(), "__exit__", " (missed __exit__ method)");
    OwnedRef file = pyref::call(enter.get(), manager.get());
    try {
        OwnedRef json = ns.bound(B_json);
        OwnedRef load = attr(json.get(), name("load"));
        OwnedRef parsed = pyref::call(load.get(), file.get());
        pyref::call(exit.get(), manager.get(), Py_None, Py_None, Py_None);
        return parsed;
    } catch (const pyref::PyErrOccurred&) {
        OwnedRef exc = OwnedRef::steal(PyErr_GetRaisedException());
        if (!exc) throw;
        bool swallow = false;
        try {
            PyObject* tb = PyException_GetTraceback(exc.get());
            OwnedRef traceback = tb != nullptr ? OwnedRef::steal(tb) : OwnedRef::dup(Py_None);
            PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc.get()));
            OwnedRef answer = pyref::call(exit.get(), manager.get(), type, exc.get(), traceback.get());
            swallow = pyref::truth(answer.get());
        } catch (const pyref::PyErrOccurred&) {
            // As in an except block, the parse error becomes the new error's context.
            PyObject* later = PyErr_GetRaisedException();
            if (later != nullptr && later != exc.get()) PyException_SetContext(later, exc.release());
            PyErr_SetRaisedException(later);
            throw;
        }
        // An __exit__ that swallows the error lets the function fall off its end.
        if (swallow) return OwnedRef::dup(Py_None);
        PyErr_SetRaisedException(exc.release());
        throw;
    }
}

}  // namespace

OwnedRef read_data_from_file(const Namespace& ns, PyObject* file_path) {
    OwnedRef os = ns.bound(B_os);
    OwnedRef status = call_attr(os.get(), name("stat"), file_path);
    OwnedRef size = pyref::getattr(status.get(), name("st_size"));
    OwnedRef zero = take(PyLong_FromLong(0));
    if (py_compare(size.get(), zero.get(), Py_EQ)) return OwnedRef::dup(Py_None);
    return load_json(ns, file_path);
}

OwnedRef process_data(PyObject* data) {
    OwnedRef values[6];
    for (int i = 0; i < 6; ++i) {
        PyObject* argv[] = {data, name(kSettingKeys[i])};
        values[i] = take(PyObject_VectorcallMethod(name("get"), argv, 2, nullptr));
    }
    OwnedRef tuple = take(PyTuple_New(6));
    for (int i = 0; i < 6; ++i) pyref::check(PyTuple_SetItem(tuple.get(), i, values[i].release()));
    return tuple;
}

OwnedRef call_read_data_from_file(const Namespace& ns, PyObject* file_path) {
    PyObject* found = ns.fn(F_read_data_from_file);
    if (ns.is_own(F_read_data_from_file, found)) return read_data_from_file(ns, file_path);
    OwnedRef keep = OwnedRef::dup(found);
    return pyref::call(keep.get(), file_path);
}

OwnedRef call_process_data(const Namespace& ns, PyObject* data) {
    PyObject* found = ns.fn(F_process_data);
    if (ns.is_own(F_process_data, found)) return process_data(data);
    OwnedRef keep = OwnedRef::dup(found);
    return pyref::call(keep.get(), data);
}

PyObject* py_read_data_from_file(PyObject* self, PyObject* arg) {
    return pyref::guard([&] { return read_data_from_file(Namespace(self), arg); });
}

PyObject* py_process_data(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return process_data(arg); });
}

}  // namespace tolvane
