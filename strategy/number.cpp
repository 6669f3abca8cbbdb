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
    n.kind_ = Kind::Obj;
    n.obj_ = OwnedRef::dup(o);
    return n;
}

Num Num::from(OwnedRef&& o) {
    if (PyLong_CheckExact(o.get()) || PyFloat_CheckExact(o.get())) {
        Num n = from(o.get());
        if (n.kind_ != Kind::Obj) return n;
    }
    Num n;
    n.kind_ = Kind::Obj;
    n.obj_ = std::move(o);
    return n;
}

OwnedRef Num::object() const {
    switch (kind_) {
        case Kind::Int: return take(PyLong_FromLongLong(i_));
        case Kind::Float: return take(PyFloat_FromDouble(d_));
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

// Python rounds the exact binary value to the nearest multiple of 0.01, ties
// to even, and returns the double nearest to that decimal. With the value as
// an integer significand M times 2**e, the decimal is N/100 where N is
// M*100*2**e rounded half-even; N and 100 are exact doubles, so one IEEE
// division gives the nearest double. At 2**46 and above every double is
// already the nearest double to its own two-decimal rounding.
double round2_exact(double x) noexcept {
    if (!std::isfinite(x) || x == 0.0) return x;
    const double ax = std::fabs(x);
    if (ax >= 70368744177664.0) return x;
    int exp = 0;
    const double m = std::frexp(ax, &exp);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(m, 53));
    const int shift = 53 - exp;  // ax = significand / 2**shift, shift >= 7 here
    const std::uint64_t scaled = significand * 100u;  // < 2**60
    std::uint64_t n = 0;
    if (shift < 64) {
        n = scaled >> shift;
        const std::uint64_t rem = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rem > half || (rem == half && (n & 1u))) ++n;
    }
    return std::copysign(static_cast<double>(n) / 100.0, x);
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
    return pyref::call(S.round, x, two.get());
}

}  // namespace tolvane
