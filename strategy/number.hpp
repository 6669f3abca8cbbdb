// A Python number held the cheap way where that is exact: exact ints that fit
// in 64 bits and exact floats stay in C++; every other value (bool, int
// subclasses, big ints, Decimal, ...) is kept as the object and computed
// through the interpreter's number protocol, so results always equal what
// the same expression gives in Python.
#pragma once

#include "py_refs.hpp"
#include "rules/money.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

namespace tolvane {

using pyref::OwnedRef;

class Num {
public:
    // How a Num holds its value; "kind" is kept for the number kinds (IntKind, NumKind, ...).
    enum class Form : unsigned char { Int, Float, Obj };

    Num() noexcept : form_(Form::Int), i_(0) {}
    static Num of(std::int64_t v) noexcept {
        Num n;
        n.i_ = v;
        return n;
    }
    static Num of(int v) noexcept { return of(std::int64_t{v}); }
    static Num of(double v) noexcept {
        Num n;
        n.form_ = Form::Float;
        n.d_ = v;
        return n;
    }
    // From a borrowed object.
    static Num from(PyObject* o);
    static Num from(OwnedRef&& o);

    Form form() const noexcept { return form_; }
    bool is_int() const noexcept { return form_ == Form::Int; }
    bool is_float() const noexcept { return form_ == Form::Float; }
    std::int64_t int_value() const noexcept { return i_; }
    double float_value() const noexcept { return d_; }

    // A new reference to the value as a Python object.
    OwnedRef object() const;
    friend OwnedRef as_object(const Num& n) { return n.object(); }

private:
    Form form_;
    union {
        std::int64_t i_;
        double d_;
    };
    OwnedRef obj_;
};

// A by-name call's result as a number.
struct AsNum {
    Num operator()(OwnedRef result) const { return Num::from(std::move(result)); }
};

namespace detail {

// The interpreter's arithmetic, for any operand that is not of a fast kind
// or a fast result that would overflow.
Num add_slow(const Num& a, const Num& b);
Num sub_slow(const Num& a, const Num& b);
Num mul_slow(const Num& a, const Num& b);
Num iadd_slow(const Num& a, const Num& b);
bool compare_slow(const Num& a, const Num& b, int op);
Num round2_slow(const Num& x);

// TOLVANE_PORTABLE_OVERFLOW selects the checks other compilers get, so that
// they are built and tested here too.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TOLVANE_PORTABLE_OVERFLOW)
#define TOLVANE_OVERFLOW_BUILTINS 1
#else
#define TOLVANE_OVERFLOW_BUILTINS 0
#endif

inline bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t* out) noexcept {
#if TOLVANE_OVERFLOW_BUILTINS
    return __builtin_add_overflow(a, b, out);
#else
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) return true;
    *out = a + b;
    return false;
#endif
}

inline bool sub_overflows(std::int64_t a, std::int64_t b, std::int64_t* out) noexcept {
#if TOLVANE_OVERFLOW_BUILTINS
    return __builtin_sub_overflow(a, b, out);
#else
    if ((b < 0 && a > INT64_MAX + b) || (b > 0 && a < INT64_MIN + b)) return true;
    *out = a - b;
    return false;
#endif
}

inline bool mul_overflows(std::int64_t a, std::int64_t b, std::int64_t* out) noexcept {
#if TOLVANE_OVERFLOW_BUILTINS
    return __builtin_mul_overflow(a, b, out);
#else
    // On unsigned magnitudes: negating INT64_MIN would be undefined.
    const auto magnitude = [](std::int64_t v) {
        return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t ua = magnitude(a), ub = magnitude(b);
    const bool negative = (a < 0) != (b < 0);
    const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1u : 0u);
    if (ua != 0 && ub > limit / ua) return true;
    const std::uint64_t product = ua * ub;
    // Two's complement conversion, defined since C++20.
    *out = static_cast<std::int64_t>(negative ? 0 - product : product);
    return false;
#endif
}

inline bool fast_kinds(const Num& a, const Num& b) noexcept {
    return a.form() != Num::Form::Obj && b.form() != Num::Form::Obj;
}

inline double as_double(const Num& n) noexcept {
    return n.is_int() ? static_cast<double>(n.int_value()) : n.float_value();
}

// Exact comparison of an int and a float, as Python makes it.
// Returns -1, 0 or 1, or 2 when the float is a NaN.
inline int compare_int_float(std::int64_t i, double d) noexcept {
    if (d != d) return 2;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    // d lies in [-2**63, 2**63): truncation is exact and fits.
    auto t = static_cast<std::int64_t>(d);
    if (static_cast<double>(t) > d) --t;  // floor for negative fractions
    if (i < t) return -1;
    if (i > t) return 1;
    return static_cast<double>(t) == d ? 0 : -1;
}

// -1/0/1/2 for two numbers of the fast kinds.
inline int fast_compare(const Num& a, const Num& b) noexcept {
    if (a.is_int() && b.is_int()) {
        const auto x = a.int_value(), y = b.int_value();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_int()) return compare_int_float(a.int_value(), b.float_value());
    if (b.is_int()) {
        const int c = compare_int_float(b.int_value(), a.float_value());
        return c == 2 ? 2 : -c;
    }
    const double x = a.float_value(), y = b.float_value();
    if (x != x || y != y) return 2;
    return x < y ? -1 : (x > y ? 1 : 0);
}

inline bool compare_op(const Num& a, const Num& b, int op) {
    if (!fast_kinds(a, b)) return compare_slow(a, b, op);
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

}  // namespace detail

// The fast kinds are computed here, inline: the session simulator runs these
// a dozen times per spin.
inline Num add(const Num& a, const Num& b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (!detail::add_overflows(a.int_value(), b.int_value(), &r)) return Num::of(r);
    } else if (detail::fast_kinds(a, b)) {
        return Num::of(detail::as_double(a) + detail::as_double(b));
    }
    return detail::add_slow(a, b);
}

inline Num sub(const Num& a, const Num& b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (!detail::sub_overflows(a.int_value(), b.int_value(), &r)) return Num::of(r);
    } else if (detail::fast_kinds(a, b)) {
        return Num::of(detail::as_double(a) - detail::as_double(b));
    }
    return detail::sub_slow(a, b);
}

inline Num mul(const Num& a, const Num& b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (!detail::mul_overflows(a.int_value(), b.int_value(), &r)) return Num::of(r);
    } else if (detail::fast_kinds(a, b)) {
        return Num::of(detail::as_double(a) * detail::as_double(b));
    }
    return detail::mul_slow(a, b);
}

// `a += b`, for accumulators that Python code would update in place.
inline Num iadd(const Num& a, const Num& b) {
    if (detail::fast_kinds(a, b)) return add(a, b);
    return detail::iadd_slow(a, b);
}

// Python's a < b etc., taking the truth value of the comparison's result.
inline bool lt(const Num& a, const Num& b) { return detail::compare_op(a, b, Py_LT); }
inline bool le(const Num& a, const Num& b) { return detail::compare_op(a, b, Py_LE); }
inline bool gt(const Num& a, const Num& b) { return detail::compare_op(a, b, Py_GT); }
inline bool ge(const Num& a, const Num& b) { return detail::compare_op(a, b, Py_GE); }
inline bool eq(const Num& a, const Num& b) { return detail::compare_op(a, b, Py_EQ); }
inline bool ne(const Num& a, const Num& b) { return detail::compare_op(a, b, Py_NE); }

// Built-in round(x, 2).
inline Num round2(const Num& x) {
    switch (x.form()) {
        case Num::Form::Int: return x;
        case Num::Form::Float: return Num::of(round2(x.float_value()));
        default: return detail::round2_slow(x);
    }
}

// round(x, 2) of any object, through the built-in.
OwnedRef round2_object(PyObject* x);

// Python's `a == b` and `a op b` for arbitrary objects, as truth values.
// (PyObject_RichCompareBool would wrongly treat identical objects as equal.)
bool py_compare(PyObject* a, PyObject* b, int op);
inline bool py_eq(PyObject* a, PyObject* b) { return py_compare(a, b, Py_EQ); }
inline bool py_ne(PyObject* a, PyObject* b) { return py_compare(a, b, Py_NE); }

}  // namespace tolvane
