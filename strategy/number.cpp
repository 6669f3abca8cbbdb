#include "number.hpp"

#include "bindings.hpp"

#include <cmath>
#include <limits>

namespace tolvane {

using pyref::take;

namespace {

using BinaryFn = PyObject* (*)(PyObject*, PyObject*);

Num generic(BinaryFn fn, const Num& a, const Num& b) {
    OwnedRef x = a.object();
    OwnedRef y = b.object();
    return Num::from(take(fn(x.get(), y.get())));
}

}  // namespace

Num Num::from(PyObject* o) {
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0) {
            if (v == -1 && PyErr_Occurred()) pyref::raise();
            return of(static_cast<std::int64_t>(v));
        }
    } else if (PyFloat_CheckExact(o)) {
        return of(PyFloat_AsDouble(o));
    }
    Num n;
    n.form_ = Form::Obj;
    n.obj_ = OwnedRef::dup(o);
    return n;
}

Num Num::from(OwnedRef&& o) {
    if (PyLong_CheckExact(o.get()) || PyFloat_CheckExact(o.get())) {
        Num n = from(o.get());
        if (n.form_ != Form::Obj) return n;
    }
    Num n;
    n.form_ = Form::Obj;
    n.obj_ = std::move(o);
    return n;
}

OwnedRef Num::object() const {
    switch (form_) {
        case Form::Int: return take(PyLong_FromLongLong(i_));
        case Form::Float: return take(PyFloat_FromDouble(d_));
        default: return obj_;
    }
}

namespace detail {

Num add_slow(const Num& a, const Num& b) { return generic(PyNumber_Add, a, b); }
Num sub_slow(const Num& a, const Num& b) { return generic(PyNumber_Subtract, a, b); }
Num mul_slow(const Num& a, const Num& b) { return generic(PyNumber_Multiply, a, b); }
Num iadd_slow(const Num& a, const Num& b) { return generic(PyNumber_InPlaceAdd, a, b); }

bool compare_slow(const Num& a, const Num& b, int op) {
    OwnedRef x = a.object();
    OwnedRef y = b.object();
    return py_compare(x.get(), y.get(), op);
}

Num round2_slow(const Num& x) {
    OwnedRef o = x.object();
    return Num::from(round2_object(o.get()));
}

}  // namespace detail

bool py_compare(PyObject* a, PyObject* b, int op) {
    OwnedRef r = take(PyObject_RichCompare(a, b, op));
    return pyref::truth(r.get());
}

OwnedRef round2_object(PyObject* x) {
    OwnedRef two = take(PyLong_FromLong(2));
    return pyref::call(loaded.round, x, two.get());
}

}  // namespace tolvane
