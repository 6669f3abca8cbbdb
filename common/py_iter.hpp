// Small pieces of Python statements over the C API: building lists and
// ints, unpacking, and loops that let Ctrl-C end them.
#pragma once

#include "py_refs.hpp"

#include <initializer_list>
#include <utility>

namespace pyref {

inline OwnedRef integer(long long v) { return take(PyLong_FromLongLong(v)); }

// `list.append(value)`
inline void append(PyObject* list, const OwnedRef& value) { check(PyList_Append(list, value.get())); }

// `[items...]`
inline OwnedRef list_of(std::initializer_list<PyObject*> items) {
    OwnedRef list = take(PyList_New(0));
    for (PyObject* o : items) check(PyList_Append(list.get(), o));
    return list;
}

// `a, b = value`, with the interpreter's errors for a wrong count.
inline std::pair<OwnedRef, OwnedRef> unpack2(PyObject* value) {
    PyObject* it_raw = PyObject_GetIter(value);
    if (it_raw == nullptr) {
        const bool iterable = PyType_GetSlot(Py_TYPE(value), Py_tp_iter) != nullptr || PySequence_Check(value);
        if (iterable || !PyErr_ExceptionMatches(PyExc_TypeError)) raise();
        PyErr_Clear();
        OwnedRef type_name = take(PyType_GetName(Py_TYPE(value)));
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %U object", type_name.get());
        raise();
    }
    OwnedRef it = OwnedRef::steal(it_raw);
    OwnedRef got[2];
    for (int i = 0; i < 2; ++i) {
        got[i] = OwnedRef::steal(PyIter_Next(it.get()));
        if (got[i]) continue;
        if (PyErr_Occurred()) raise();
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
        raise();
    }
    OwnedRef extra = OwnedRef::steal(PyIter_Next(it.get()));
    if (extra) raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (PyErr_Occurred()) raise();
    return {std::move(got[0]), std::move(got[1])};
}

// `for x in iterable: body(x)`
template <class Body>
void for_each(PyObject* iterable, Body&& body) {
    OwnedRef it = take(PyObject_GetIter(iterable));
    Interruptible<> loop;
    while (OwnedRef x = OwnedRef::steal(PyIter_Next(it.get()))) {
        body(x.get());
        loop.tick();
    }
    if (PyErr_Occurred()) raise();
}

// `for _ in range(count): body()`
template <class Body>
void repeat_times(PyObject* count, Body&& body) {
    OwnedRef range = call(reinterpret_cast<PyObject*>(&PyRange_Type), count);
    for_each(range.get(), [&](PyObject*) { body(); });
}

}  // namespace pyref
