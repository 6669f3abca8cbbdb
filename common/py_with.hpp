// Python's `with` statement, step for step as the interpreter runs it:
//
//     with manager as value:
//         body(value)
//
// __enter__ and __exit__ are looked up on the type (then bound), __exit__
// is called exactly once, and an exception it suppresses ends the block
// without ending the caller. An error of __exit__ has the body's error as
// its context, as anything raised while an exception is being handled does.
#pragma once

#include "py_refs.hpp"

#include <new>

namespace pyref {

namespace detail {

// type(obj).<name> bound to obj, or an empty ref when the type lacks it.
inline OwnedRef special_method(PyObject* obj, const char* name) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
    OwnedRef key = take(PyUnicode_FromString(name));
    OwnedRef mro = take(PyObject_GetAttrString(type, "__mro__"));
    OwnedRef it = take(PyObject_GetIter(mro.get()));
    while (OwnedRef cls = OwnedRef::steal(PyIter_Next(it.get()))) {
        OwnedRef dict = take(PyObject_GetAttrString(cls.get(), "__dict__"));
        OwnedRef found = OwnedRef::steal(PyObject_GetItem(dict.get(), key.get()));
        if (!found) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) raise();
            PyErr_Clear();
            continue;
        }
        auto get = reinterpret_cast<descrgetfunc>(PyType_GetSlot(Py_TYPE(found.get()), Py_tp_descr_get));
        if (get == nullptr) return found;
        return take(get(found.get(), obj, type));
    }
    if (PyErr_Occurred()) raise();
    return {};
}

inline OwnedRef context_method(PyObject* manager, const char* name, const char* missing) {
    OwnedRef method = special_method(manager, name);
    if (method) return method;
    OwnedRef type_name = take(PyType_GetName(Py_TYPE(manager)));
    PyErr_Format(PyExc_TypeError, "'%U' object does not support the context manager protocol%s",
                 type_name.get(), missing);
    raise();
}

// Runs `call` with `handled` as the exception being handled, as an except
// block does, and puts back the one that was.
template <class Call>
auto while_handling(PyObject* handled, Call&& call) {
    OwnedRef outer = OwnedRef::steal(PyErr_GetHandledException());
    PyErr_SetHandledException(handled);
    try {
        auto result = call();
        PyErr_SetHandledException(outer.get());
        return result;
    } catch (...) {
        PyErr_SetHandledException(outer.get());
        throw;
    }
}

}  // namespace detail

// Returns true when the block ran to its end, false when it raised and
// __exit__ suppressed the error.
template <class Body>
bool with(PyObject* manager, Body&& body) {
    OwnedRef enter = detail::context_method(manager, "__enter__", "");
    OwnedRef exit = detail::context_method(manager, "__exit__", " (missed __exit__ method)");
    OwnedRef value = take(PyObject_CallNoArgs(enter.get()));
    OwnedRef error;
    try {
        body(value.get());
    } catch (const PyErrOccurred&) {
        error = OwnedRef::steal(PyErr_GetRaisedException());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        error = OwnedRef::steal(PyErr_GetRaisedException());
    }
    if (!error) {
        call(exit.get(), Py_None, Py_None, Py_None);
        return true;
    }
    const bool suppressed = detail::while_handling(error.get(), [&] {
        PyObject* tb = PyException_GetTraceback(error.get());
        OwnedRef traceback = tb != nullptr ? OwnedRef::steal(tb) : OwnedRef::dup(Py_None);
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(error.get()));
        OwnedRef answer = call(exit.get(), type, error.get(), traceback.get());
        return truth(answer.get());
    });
    if (suppressed) return false;
    PyErr_SetRaisedException(error.release());
    raise();
}

// `with manager as value: name = body(value)`, then `name` read after the
// block: an error that __exit__ suppressed leaves it unbound, as in Python.
template <class Body>
OwnedRef with_assigned(PyObject* manager, const char* name, Body&& body) {
    OwnedRef assigned;
    if (!with(manager, [&](PyObject* value) { assigned = body(value); })) {
        PyErr_Format(PyExc_UnboundLocalError,
                     "cannot access local variable '%s' where it is not associated with a value", name);
        raise();
    }
    return assigned;
}

}  // namespace pyref
