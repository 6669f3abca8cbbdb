#include "number.hpp"

#include <cmath>
#include <limits>

namespace tolvane {

using pyref::take;

namespace {

PyObject* g_round = nullptr;  // the built-in round, kept for the process

bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t* out) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_add_overflow(a, b, out);
#else
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) return true;
    *out = a + b;
    return false;
#endif
}

bool sub_overflows(std::int64_t a, std::int64_t b, std::int64_t* out) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_sub_overflow(a, b, out);
#else
    if ((b < 0 && a > INT64_MAX + b) || (b > 0 && a < INT64_MIN + b)) return true;
    *out = a - b;
    return false;
#endif
}

bool mul_overflows(std::int64_t a, std::int64_t b, std::int64_t* out) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_mul_overflow(a, b, out);
#else
    if (a == 0 || b == 0) {
        *out = 0;
        return false;
    }
    if (a == -1) {
        if (b == INT64_MIN) return true;
        *out = -b;
        return false;
    }
    if (b == -1) {
        if (a == INT64_MIN) return true;
        *out = -a;
        return false;
    }
    const std::int64_t lim_hi = INT64_MAX / (b < 0 ? -b : b);
    if (a > lim_hi || a < -lim_hi) return true;
    *out = a * b;
    return false;
#endif
}

// Exact comparison of an int and a float, as Python makes it.
// Returns -1, 0 or 1, or 2 when the float is a NaN.
int compare_int_float(std::int64_t i, double d) noexcept {
    if (std::isnan(d)) return 2;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const double fl = std::floor(d);
    const auto f = static_cast<std::int64_t>(fl);
    if (i < f) return -1;
    if (i > f) return 1;
    return fl == d ? 0 : -1;
}

int compare_floats(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return 2;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// -1/0/1/2 for two numbers of the fast kinds.
int fast_compare(const Num& a, const Num& b) noexcept {
    if (a.is_int() && b.is_int()) {
        const auto x = a.int_value(), y = b.int_value();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_int()) return compare_int_float(a.int_value(), b.float_value());
    if (b.is_int()) {
        const int c = compare_int_float(b.int_value(), a.float_value());
        return c == 2 ? 2 : -c;
    }
    return compare_floats(a.float_value(), b.float_value());
}

bool fast_kinds(const Num& a, const Num& b) noexcept {
    return a.kind() != Num::Kind::Obj && b.kind() != Num::Kind::Obj;
}

double as_double(const Num& n) noexcept {
    return n.is_int() ? static_cast<double>(n.int_value()) : n.float_value();
}

using BinaryFn = PyObject* (*)(PyObject*, PyObject*);

Num generic(BinaryFn fn, const Num& a, const Num& b) {
    OwnedRef x = a.object();
    OwnedRef y = b.object();
    return Num::from(take(fn(x.get(), y.get())));
}

bool compare_op(const Num& a, const Num& b, int op) {
    if (!fast_kinds(a, b)) {
        OwnedRef x = a.object();
        OwnedRef y = b.object();
        return py_compare(x.get(), y.get(), op);
    }
    const int c = fast_compare(a, b);
    if (c == 2) return op == Py_NE;
    switch (op) {
        case Py_LT: return c < 0;
        case Py_LE: return c <= 0;
        case Py_GT: return c > 0;
        case Py_GE: return c >= 0;
        case Py_EQ: return c == 0;
        default: return c != 0;
    }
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

Num add(const Num& a, const Num& b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (!add_overflows(a.int_value(), b.int_value(), &r)) return Num::of(r);
    } else if (fast_kinds(a, b)) {
        return Num::of(as_double(a) + as_double(b));
    }
    return generic(PyNumber_Add, a, b);
}

Num sub(const Num& a, const Num& b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (!sub_overflows(a.int_value(), b.int_value(), &r)) return Num::of(r);
    } else if (fast_kinds(a, b)) {
        return Num::of(as_double(a) - as_double(b));
    }
    return generic(PyNumber_Subtract, a, b);
}

Num mul(const Num& a, const Num& b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (!mul_overflows(a.int_value(), b.int_value(), &r)) return Num::of(r);
    } else if (fast_kinds(a, b)) {
        return Num::of(as_double(a) * as_double(b));
    }
    return generic(PyNumber_Multiply, a, b);
}

Num iadd(const Num& a, const Num& b) {
    if (fast_kinds(a, b)) return add(a, b);
    return generic(PyNumber_InPlaceAdd, a, b);
}

bool lt(const Num& a, const Num& b) { return compare_op(a, b, Py_LT); }
bool le(const Num& a, const Num& b) { return compare_op(a, b, Py_LE); }
bool gt(const Num& a, const Num& b) { return compare_op(a, b, Py_GT); }
bool ge(const Num& a, const Num& b) { return compare_op(a, b, Py_GE); }
bool eq(const Num& a, const Num& b) { return compare_op(a, b, Py_EQ); }
bool ne(const Num& a, const Num& b) { return compare_op(a, b, Py_NE); }

bool py_compare(PyObject* a, PyObject* b, int op) {
    OwnedRef r = take(PyObject_RichCompare(a, b, op));
    return pyref::truth(r.get());
}

// Python rounds the exact binary value to the nearest multiple of 0.01, ties
// to even, and returns the double nearest to that decimal. With the value as
// an integer significand M times 2**e, the decimal is N/100 where N is
// M*100*2**e rounded half-even; N and 100 are exact doubles, so one IEEE
// division gives the nearest double. At 2**46 and above every double is
// already the nearest double to its own two-decimal rounding.
double round2(double x) noexcept {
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

OwnedRef round2_object(PyObject* x) {
    OwnedRef two = take(PyLong_FromLong(2));
    return pyref::call(g_round, x, two.get());
}

Num round2(const Num& x) {
    switch (x.kind()) {
        case Num::Kind::Int: return x;
        case Num::Kind::Float: return Num::of(round2(x.float_value()));
        default: {
            OwnedRef o = x.object();
            return Num::from(round2_object(o.get()));
        }
    }
}

void init_numbers() {
    if (g_round != nullptr) return;
    OwnedRef builtins = take(PyImport_ImportModule("builtins"));
    g_round = take(PyObject_GetAttrString(builtins.get(), "round")).release();
}

}  // namespace tolvane
