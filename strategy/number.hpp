// A Python number held the cheap way where that is exact: exact ints that fit
// in 64 bits and exact floats stay in C++; every other value (bool, int
// subclasses, big ints, Decimal, ...) is kept as the object and computed
// through the interpreter's number protocol, so results always equal what
// the same expression gives in Python.
#pragma once

#include "py_refs.hpp"

#include <cstdint>

namespace tolvane {

using pyref::OwnedRef;

class Num {
public:
    enum class Kind : unsigned char { Int, Float, Obj };

    Num() noexcept : kind_(Kind::Int), i_(0) {}
    static Num of(std::int64_t v) noexcept {
        Num n;
        n.i_ = v;
        return n;
    }
    static Num of(double v) noexcept {
        Num n;
        n.kind_ = Kind::Float;
        n.d_ = v;
        return n;
    }
    // From a borrowed object.
    static Num from(PyObject* o);
    static Num from(OwnedRef&& o);

    Kind kind() const noexcept { return kind_; }
    bool is_int() const noexcept { return kind_ == Kind::Int; }
    bool is_float() const noexcept { return kind_ == Kind::Float; }
    std::int64_t int_value() const noexcept { return i_; }
    double float_value() const noexcept { return d_; }

    // A new reference to the value as a Python object.
    OwnedRef object() const;

private:
    Kind kind_;
    union {
        std::int64_t i_;
        double d_;
    };
    OwnedRef obj_;
};

Num add(const Num& a, const Num& b);
Num sub(const Num& a, const Num& b);
Num mul(const Num& a, const Num& b);
// `a += b`, for accumulators that Python code would update in place.
Num iadd(const Num& a, const Num& b);

// Python's a < b etc., taking the truth value of the comparison's result.
bool lt(const Num& a, const Num& b);
bool le(const Num& a, const Num& b);
bool gt(const Num& a, const Num& b);
bool ge(const Num& a, const Num& b);
bool eq(const Num& a, const Num& b);
bool ne(const Num& a, const Num& b);

// Built-in round(x, 2).
Num round2(const Num& x);
double round2(double x) noexcept;

// round(x, 2) of any object, through the built-in.
OwnedRef round2_object(PyObject* x);

// Python's `a == b` and `a op b` for arbitrary objects, as truth values.
// (PyObject_RichCompareBool would wrongly treat identical objects as equal.)
bool py_compare(PyObject* a, PyObject* b, int op);

// Called once at load: caches the built-in round.
void init_numbers();

}  // namespace tolvane
