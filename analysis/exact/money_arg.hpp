// A money argument of a solve: an exact int or float, the numbers the solves
// hold exactly in a double (ints below 2**53 in magnitude); its max_states
// and its wheel.
#pragma once

#include "py_refs.hpp"
#include "solver.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace tolvane::exact {

// `solve` names the entry the package documents ("exact_chance"), `what` the argument.
inline Money money_arg(PyObject* o, const char* solve, const char* what) {
    if (PyFloat_CheckExact(o)) return {PyFloat_AsDouble(o), false};
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) pyref::raise();
        const Money m{static_cast<double>(v), true};
        if (overflow != 0 || !fits(m)) {
            PyErr_Format(PyExc_ValueError, "%s() solves ints below 2**53 in magnitude; %s is %R", solve, what, o);
            pyref::raise();
        }
        return m;
    }
    pyref::OwnedRef type_name = pyref::take(PyType_GetName(Py_TYPE(o)));
    PyErr_Format(PyExc_TypeError, "%s() solves sessions in ints and floats; %s is of type %U", solve, what,
                 type_name.get());
    pyref::raise();
}

// max_states: an int of 0 or more; past what any count reaches, that bound.
inline std::int64_t count_arg(PyObject* o) {
    if (!PyLong_Check(o)) pyref::raise(PyExc_TypeError, "max_states must be an int");
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) pyref::raise();
    if (overflow > 0) return INT64_MAX / 128;
    if (overflow < 0 || v < 0) pyref::raise(PyExc_ValueError, "max_states must be 0 or more");
    return v < INT64_MAX / 128 ? v : INT64_MAX / 128;
}

// wheel: None for the fair wheel, else a tuple of 37 floats, finite, not
// negative, some above 0 (the package makes it one of the odds it takes).
// threads=: the worker threads of a call with several solves, 1 or more.
inline std::int64_t threads_arg(PyObject* o) {
    const std::int64_t n = count_arg(o);
    if (n < 1) pyref::raise(PyExc_ValueError, "threads must be 1 or more");
    return n;
}

inline Wheel wheel_arg(PyObject* o, const char* solve) {
    if (o == Py_None) return Wheel{};
    if (!PyTuple_CheckExact(o) || PyTuple_Size(o) != kNumbers) {
        PyErr_Format(PyExc_TypeError, "%s() takes the wheel as None or a tuple of %d floats", solve, kNumbers);
        pyref::raise();
    }
    std::array<double, kNumbers> odds{};
    double total = 0.0;
    for (int n = 0; n < kNumbers; ++n) {
        PyObject* item = PyTuple_GetItem(o, n);
        if (!PyFloat_CheckExact(item)) {
            PyErr_Format(PyExc_TypeError, "%s() takes the wheel as None or a tuple of %d floats", solve, kNumbers);
            pyref::raise();
        }
        const double w = PyFloat_AsDouble(item);
        if (!(w >= 0.0) || !std::isfinite(w)) {
            PyErr_Format(PyExc_ValueError, "%s() needs the wheel's odds finite and 0 or more; number %d's are %R",
                         solve, n, item);
            pyref::raise();
        }
        odds[static_cast<std::size_t>(n)] = w;
        total += w;
    }
    if (!(total > 0.0)) {
        PyErr_Format(PyExc_ValueError, "%s() needs a wheel with some odds above 0", solve);
        pyref::raise();
    }
    return Wheel(odds);
}

}  // namespace tolvane::exact
