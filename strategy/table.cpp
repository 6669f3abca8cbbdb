#include "table.hpp"

#include "entries.hpp"
#include "py_args.hpp"
#include "py_iter.hpp"

#include <cmath>

namespace tolvane {

using pyref::take;

namespace {

// Rows of a dozen, highest first: row r holds 3r-2, 3r-1, 3r.
constexpr int first_row_of_dozen(std::int64_t d) noexcept { return static_cast<int>(4 * d); }

[[noreturn]] void key_error(PyObject* key) {
    PyErr_SetObject(PyExc_KeyError, key);
    pyref::raise();
}

[[noreturn]] void key_error(std::int64_t key) {
    OwnedRef k = take(PyLong_FromLongLong(key));
    key_error(k.get());
}

}  // namespace

Covered Covered::of_object(OwnedRef obj) {
    Covered c;
    c.obj_ = std::move(obj);
    return c;
}

bool Covered::contains_other(const Num& n) const {
    if (holds_rows()) {
        if (n.is_float()) {
            const double d = n.float_value();
            return d >= 0.0 && d <= 36.0 && std::floor(d) == d &&
                   contains_int(static_cast<std::int64_t>(d));
        }
    }
    OwnedRef seq = object();
    OwnedRef item = n.object();
    return pyref::check(PySequence_Contains(seq.get(), item.get())) != 0;
}

OwnedRef Covered::object() const {
    if (!holds_rows()) return obj_;
    OwnedRef list = take(PyList_New(3 * rows_.row_count()));
    for (int i = 0; i < rows_.row_count(); ++i) {
        for (int j = 0; j < 3; ++j) {
            PyObject* v = PyLong_FromLong(3 * rows_.row(i) - 2 + j);
            if (v == nullptr) pyref::raise();
            PyList_SetItem(list.get(), 3 * i + j, v);  // steals v
        }
    }
    return list;
}

namespace detail {

[[noreturn]] void no_rows_for_dozen(std::int64_t dozen) { key_error(dozen); }

Num get_dozen_other(const Num& r) {
    static const Num bounds[6] = {Num::of(1),  Num::of(12),
                                  Num::of(13), Num::of(24),
                                  Num::of(25), Num::of(36)};
    for (int d = 0; d < 3; ++d) {
        if (le(bounds[2 * d], r) && le(r, bounds[2 * d + 1])) return Num::of(std::int64_t{d + 1});
    }
    return Num::of(0);
}

Num get_column_other(const Num& r) {
    std::int64_t n = -1;
    if (r.is_float()) {
        const double d = r.float_value();
        if (d >= 1.0 && d <= 36.0 && std::floor(d) == d) n = static_cast<std::int64_t>(d);
        else n = 0;
    } else {
        OwnedRef o = r.object();
        if (pyref::check(PySequence_Contains(loaded.range_1_37, o.get())) == 0) return Num::of(0);
        const Num three = Num::of(3);
        OwnedRef three_obj = three.object();
        for (int rem = 1; rem <= 2; ++rem) {
            Num m = Num::from(take(PyNumber_Remainder(o.get(), three_obj.get())));
            if (eq(m, Num::of(std::int64_t{rem}))) return Num::of(std::int64_t{rem});
        }
        return Num::of(3);
    }
    if (n < 1 || n > 36) return Num::of(0);
    const std::int64_t rem = n % 3;
    return Num::of(rem == 0 ? std::int64_t{3} : rem);
}

}  // namespace detail

Covered covered_rows(const Num& step, const Num& first, const Num& second) {
    const Num one = Num::of(1);
    if (detail::is_fast_arg(step) && detail::is_fast_arg(first) && detail::is_fast_arg(second)) {
        return covered_rows_fast(step.int_value(), first.int_value(), second.int_value());
    }
    Covered c;
    if (eq(step, one)) return c;

    OwnedRef a = first.object();
    OwnedRef b = second.object();
    OwnedRef order;
    OwnedRef pair = take(PySet_New(nullptr));
    pyref::check(PySet_Add(pair.get(), a.get()));
    pyref::check(PySet_Add(pair.get(), b.get()));
    if (py_compare(pair.get(), loaded.set_1_3, Py_EQ)) {
        order = take(Py_BuildValue("(ii)", 3, 1));
    } else {
        const bool descending = py_compare(a.get(), b.get(), Py_GT);
        PyObject* hi = descending ? a.get() : b.get();
        PyObject* lo = descending ? b.get() : a.get();
        OwnedRef one_obj = one.object();
        OwnedRef stop = take(PyNumber_Subtract(lo, one_obj.get()));
        OwnedRef minus_one = take(PyLong_FromLong(-1));
        order = pyref::call(reinterpret_cast<PyObject*>(&PyRange_Type), hi, stop.get(), minus_one.get());
        // The order is a list of the whole range, whose length must fit in
        // an index; the rows are then looked up dozen by dozen, so a range
        // too long for memory fails on its first dozen without rows.
        if (PyObject_Size(order.get()) < 0) pyref::raise();
    }

    int rows[12];
    Py_ssize_t nrows = 0;
    OwnedRef it = take(PyObject_GetIter(order.get()));
    while (OwnedRef d = OwnedRef::steal(PyIter_Next(it.get()))) {
        PyObject* chunk = PyDict_GetItemWithError(loaded.dozen_chunks, d.get());
        if (chunk == nullptr) {
            if (PyErr_Occurred()) pyref::raise();
            key_error(d.get());
        }
        // Keys are exactly 1, 2, 3; the dict lookup already checked equality.
        const long dozen = PyLong_AsLong(d.get());
        if (dozen == -1 && PyErr_Occurred()) pyref::raise();
        if (nrows < 12) {
            for (int i = 0; i < 4; ++i) rows[nrows++] = first_row_of_dozen(dozen) - i;
        }
    }
    if (PyErr_Occurred()) pyref::raise();

    // chunks[:step - 1], the slice bound clamped to an index as slicing does.
    OwnedRef bound = sub(step, one).object();
    if (!PyIndex_Check(bound.get())) {
        pyref::raise(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
    }
    const Py_ssize_t num_chunks = PyNumber_AsSsize_t(bound.get(), nullptr);
    if (num_chunks == -1 && PyErr_Occurred()) pyref::raise();
    const std::int64_t keep = detail::sliced(num_chunks, nrows);
    for (std::int64_t i = 0; i < keep; ++i) c.add_row(rows[i]);
    return c;
}

OwnedRef winning_pairs(const Namespace& ns, const Num& step, const Num& first, const Num& second) {
    Covered nums = call_winning_numbers(ns, step, first, second);
    OwnedRef pairs = take(PyList_New(0));
    auto append = [&](PyObject* x, PyObject* y) {
        OwnedRef t = take(PyTuple_Pack(2, x, y));
        pyref::check(PyList_Append(pairs.get(), t.get()));
    };
    if (nums.holds_rows()) {
        for (int i = 0; i < nums.row_count(); ++i) {
            const int r = nums.row(i);
            OwnedRef a = pyref::integer(3 * r - 2), b = pyref::integer(3 * r - 1), c = pyref::integer(3 * r);
            append(a.get(), b.get());
            append(b.get(), c.get());
        }
        return pairs;
    }
    OwnedRef seq = nums.object();
    const Py_ssize_t n = PyObject_Size(seq.get());
    if (n < 0) pyref::raise();
    pyref::Interruptible<256> loop;
    for (Py_ssize_t i = 0; i < n; i += 3) {
        loop.tick();
        OwnedRef ia = pyref::integer(i), ib = pyref::integer(i + 1), ic = pyref::integer(i + 2);
        OwnedRef a = take(PyObject_GetItem(seq.get(), ia.get()));
        OwnedRef b = take(PyObject_GetItem(seq.get(), ib.get()));
        OwnedRef c = take(PyObject_GetItem(seq.get(), ic.get()));
        append(a.get(), b.get());
        append(b.get(), c.get());
    }
    return pairs;
}

OwnedRef call_winning_pairs(const Namespace& ns, const Num& step, const Num& first, const Num& second) {
    return by_name(ns, F_winning_pairs, [&] { return winning_pairs(ns, step, first, second); }, AsObject{}, step,
                   first, second);
}


PyObject* py_get_dozen(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return get_dozen(Num::from(arg)).object(); });
}

PyObject* py_get_column(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return get_column(Num::from(arg)).object(); });
}

PyObject* py_get_number_splits(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return get_number_splits(Num::from(arg)).object(); });
}

PyObject* py_winning_numbers(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto [step, first_dozen, second_dozen] = pyref::bind(params::winning_numbers, args, nargs, kwnames);
        return winning_numbers(Num::from(step), Num::from(first_dozen), Num::from(second_dozen)).object();
    });
}

PyObject* py_winning_pairs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto [step, first_dozen, second_dozen] = pyref::bind(params::winning_pairs, args, nargs, kwnames);
        return winning_pairs(Namespace(self), Num::from(step), Num::from(first_dozen), Num::from(second_dozen));
    });
}

}  // namespace tolvane
