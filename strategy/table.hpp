// The single-zero table: dozens, columns, and the numbers and split pairs
// covered at each step of the progression.
#pragma once

#include "bindings.hpp"
#include "kinds.hpp"
#include "number.hpp"
#include "rules/table.hpp"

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

    // Kept as rows of the layout, not as a Python object.
    bool holds_rows() const noexcept { return !obj_; }
    // `n in covered`
    bool contains(const Num& n) const {
        if (holds_rows() && n.is_int()) return contains_int(n.int_value());
        return contains_other(n);
    }
    bool contains_int(std::int64_t n) const noexcept { return rows_.contains_int(n); }
    // The covered numbers as the object Python code would hold.
    OwnedRef object() const;
    friend OwnedRef as_object(const Covered& c) { return c.object(); }

    // Becomes the rows of `order` that `step` covers (covered_by_order).
    void assign_rows(const detail::RowOrder& order, std::int64_t step) noexcept {
        obj_ = OwnedRef();
        rows_.assign_rows(order, step);
    }

    // Row-level access for the module's own pair building.
    int row_count() const noexcept { return rows_.row_count(); }
    int row(int i) const noexcept { return rows_.row(i); }

private:
    friend Covered covered_rows(const Num& step, const Num& first_dozen, const Num& second_dozen);
    bool contains_other(const Num& n) const;
    void add_row(int r) noexcept { rows_.add_row(r); }

    Rows rows_;
    OwnedRef obj_;
};

// The session simulator uses the functions below for every spin, so the
// cases of plain ints are worked out here, inline; the others are in table.cpp.
namespace detail {
Num get_dozen_other(const Num& result);
Num get_column_other(const Num& result);
// The KeyError of a dozen without rows.
[[noreturn]] void no_rows_for_dozen(std::int64_t dozen);
// The int arguments of winning_numbers that take the fast route.
inline bool small_int(const Num& n) noexcept {
    return n.is_int() && n.int_value() > -limits::kFastArgs && n.int_value() < limits::kFastArgs;
}
}  // namespace detail

inline Num get_dozen(const Num& result) {
    if (result.is_int()) return Num::of(std::int64_t{dozen_of(result.int_value())});
    return detail::get_dozen_other(result);
}

inline Num get_column(const Num& result) {
    if (result.is_int()) return Num::of(std::int64_t{column_of(result.int_value())});
    return detail::get_column_other(result);
}

// Whether a dozen is one of the two a simulated session bets on.
inline bool bet_on(const Num& dozen) {
    return eq(dozen, Num::of(kFirstDozen)) || eq(dozen, Num::of(kSecondDozen));
}

inline Num get_number_splits(const Num& step) {
    if (is_moderate(step)) return Num::of(rules::get_number_splits<IntKind>(step.int_value()));
    return rules::get_number_splits<NumKind>(step);
}

TOLVANE_ALWAYS_INLINE Covered covered_by_order(const detail::RowOrder& order, std::int64_t step) {
    Covered c;
    c.assign_rows(order, step);
    return c;
}

// winning_numbers for ints below limits::kFastArgs.
TOLVANE_ALWAYS_INLINE Covered covered_rows_fast(std::int64_t step, std::int64_t first, std::int64_t second) {
    Covered c;
    if (step == 1) return c;
    const detail::RowOrder* order = nullptr;
    std::int64_t missing = 0;
    if (!row_order_of(first, second, order, missing)) detail::no_rows_for_dozen(missing);
    return covered_by_order(*order, step);
}

Covered covered_rows(const Num& step, const Num& first_dozen, const Num& second_dozen);

// The module's own winning_numbers.
TOLVANE_ALWAYS_INLINE Covered winning_numbers(const Num& step, const Num& first_dozen, const Num& second_dozen) {
    if (detail::small_int(step) && detail::small_int(first_dozen) && detail::small_int(second_dozen)) {
        return covered_rows_fast(step.int_value(), first_dozen.int_value(), second_dozen.int_value());
    }
    return covered_rows(step, first_dozen, second_dozen);
}

OwnedRef winning_pairs(const Namespace& ns, const Num& step, const Num& first_dozen,
                       const Num& second_dozen);

// A by-name call's result as covered numbers.
struct AsCovered {
    Covered operator()(OwnedRef result) const { return Covered::of_object(std::move(result)); }
};

// The by-name calls of the table model: the module's own code while the
// name still holds it (see by_name).
TOLVANE_ALWAYS_INLINE Num call_get_dozen(const Namespace& ns, const Num& result) {
    return by_name(ns, F_get_dozen, [&] { return get_dozen(result); }, AsNum{}, result);
}

inline Num call_get_column(const Namespace& ns, const Num& result) {
    return by_name(ns, F_get_column, [&] { return get_column(result); }, AsNum{}, result);
}

inline Num call_get_number_splits(const Namespace& ns, const Num& step) {
    return by_name(ns, F_get_number_splits, [&] { return get_number_splits(step); }, AsNum{}, step);
}

TOLVANE_ALWAYS_INLINE Covered call_winning_numbers(const Namespace& ns, const Num& step, const Num& first_dozen,
                                    const Num& second_dozen) {
    return by_name(
        ns, F_winning_numbers, [&] { return winning_numbers(step, first_dozen, second_dozen); },
        AsCovered{}, step, first_dozen, second_dozen);
}

OwnedRef call_winning_pairs(const Namespace& ns, const Num& step, const Num& first_dozen,
                            const Num& second_dozen);

}  // namespace tolvane
