// The single-zero table: dozens, columns, and the numbers and split pairs
// covered at each step of the progression.
#pragma once

#include "bindings.hpp"
#include "number.hpp"

#include <cstdint>

namespace tolvane {

// The covered numbers of a step. While they come from the module's own
// winning_numbers they are kept as rows, and a Python list is built only
// when code outside the module can see it.
class Covered {
public:
    Covered() = default;
    // Whatever a replaced winning_numbers returned, or a caller's container.
    static Covered of_object(OwnedRef obj);

    bool is_virtual() const noexcept { return !obj_; }
    // `n in covered`
    bool contains(const Num& n) const;
    bool contains_int(std::int64_t n) const noexcept {
        return n >= 0 && n <= 36 && ((mask_ >> n) & 1u);
    }
    // The covered numbers as the object Python code would hold.
    OwnedRef object() const;

    // Row-level access for the module's own pair building.
    int row_count() const noexcept { return count_; }
    int row(int i) const noexcept { return rows_[i]; }

private:
    friend Covered covered_rows(const Num& step, const Num& first_dozen, const Num& second_dozen);
    friend Covered covered_rows_fast(std::int64_t step, std::int64_t first, std::int64_t second);
    void add_row(int r) noexcept;

    std::uint64_t mask_ = 0;
    unsigned char rows_[12] = {};
    int count_ = 0;
    OwnedRef obj_;
};

int dozen_of(std::int64_t n) noexcept;

Num get_dozen(const Num& result);
Num get_column(const Num& result);
Num get_number_splits(const Num& step);
// The module's own winning_numbers.
Covered winning_numbers(const Num& step, const Num& first_dozen, const Num& second_dozen);
Covered covered_rows_fast(std::int64_t step, std::int64_t first, std::int64_t second);
OwnedRef winning_pairs(const Namespace& ns, const Num& step, const Num& first_dozen,
                       const Num& second_dozen);

// By-name calls: the module's own code when the name still holds it.
Num call_get_dozen(const Namespace& ns, const Num& result);
Num call_get_column(const Namespace& ns, const Num& result);
Num call_get_number_splits(const Namespace& ns, const Num& step);
Covered call_winning_numbers(const Namespace& ns, const Num& step, const Num& first_dozen,
                             const Num& second_dozen);
OwnedRef call_winning_pairs(const Namespace& ns, const Num& step, const Num& first_dozen,
                            const Num& second_dozen);

void init_table();

// Entry functions.
PyObject* py_get_dozen(PyObject* self, PyObject* arg);
PyObject* py_get_column(PyObject* self, PyObject* arg);
PyObject* py_get_number_splits(PyObject* self, PyObject* arg);
PyObject* py_winning_numbers(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_winning_pairs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Calls `f` by name: the module's own code via `own` while the name holds
// it, otherwise the bound object with the arguments as Python objects.
template <class Own, class... Args>
Num num_by_name(const Namespace& ns, Fn f, Own&& own, const Args&... args) {
    PyObject* found = ns.fn(f);
    if (ns.is_own(f, found)) return own();
    OwnedRef keep = OwnedRef::dup(found);
    return Num::from(pyref::call(keep.get(), args.object().get()...));
}

}  // namespace tolvane
