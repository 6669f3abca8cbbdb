// The single-zero table: dozens, columns, and the numbers and split pairs
// covered at each step of the progression.
#pragma once

#include "bindings.hpp"
#include "kinds.hpp"
#include "number.hpp"

#include <cstdint>

namespace tolvane {

// The covered numbers of a step. While they come from the module's own
// winning_numbers they are kept as rows, and a Python list is built only
// when code outside the module can see it.
namespace detail {
struct RowOrder;
}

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
    bool contains_int(std::int64_t n) const noexcept {
        return n >= 0 && n <= 36 && ((mask_ >> n) & 1u);
    }
    // The covered numbers as the object Python code would hold.
    OwnedRef object() const;
    friend OwnedRef as_object(const Covered& c) { return c.object(); }

    // Becomes the rows of `order` that `step` covers (covered_by_order).
    void assign_rows(const detail::RowOrder& order, std::int64_t step) noexcept;

    // Row-level access for the module's own pair building.
    int row_count() const noexcept { return count_; }
    int row(int i) const noexcept { return rows_[i]; }

private:
    friend Covered covered_rows(const Num& step, const Num& first_dozen, const Num& second_dozen);
    friend Covered covered_rows_fast(std::int64_t step, std::int64_t first, std::int64_t second);
    bool contains_other(const Num& n) const;
    void set_rows(const unsigned char* rows, int count, std::uint64_t mask) noexcept {
        for (int i = 0; i < 8; ++i) rows_[i] = rows[i];
        count_ = count;
        mask_ = mask;
    }
    void add_row(int r) noexcept {
        rows_[count_++] = static_cast<unsigned char>(r);
        mask_ |= std::uint64_t{7} << (3 * r - 2);
    }

    std::uint64_t mask_ = 0;
    unsigned char rows_[12] = {};
    int count_ = 0;
    OwnedRef obj_;
};

// The session simulator uses the functions below for every spin, so the
// cases of plain ints are worked out here, inline; the others are in table.cpp.
namespace detail {
Num get_dozen_other(const Num& result);
Num get_column_other(const Num& result);
// The KeyError of a dozen without rows.
[[noreturn]] void no_rows_for_dozen(std::int64_t dozen);
// Below this magnitude the int arguments of winning_numbers take the fast route.
constexpr std::int64_t kFastLimit = std::int64_t{1} << 62;
inline bool small_int(const Num& n) noexcept {
    return n.is_int() && n.int_value() > -kFastLimit && n.int_value() < kFastLimit;
}
}  // namespace detail

inline int dozen_of(std::int64_t n) noexcept {
    if (1 <= n && n <= 12) return 1;
    if (13 <= n && n <= 24) return 2;
    if (25 <= n && n <= 36) return 3;
    return 0;
}

inline Num get_dozen(const Num& result) {
    if (result.is_int()) return Num::of(std::int64_t{dozen_of(result.int_value())});
    return detail::get_dozen_other(result);
}

inline int column_of(std::int64_t n) noexcept {
    if (n < 1 || n > 36) return 0;
    const int rem = static_cast<int>(n % 3);
    return rem == 0 ? 3 : rem;
}

inline Num get_column(const Num& result) {
    if (result.is_int()) return Num::of(std::int64_t{column_of(result.int_value())});
    return detail::get_column_other(result);
}

namespace rules {

template <class K>
TOLVANE_ALWAYS_INLINE typename K::V get_number_splits(const typename K::V& step) {
    if (K::le(step, K::of(9))) return K::mul(K::of(2), K::sub(step, K::of(1)));
    return K::of(16);
}

}  // namespace rules

inline Num get_number_splits(const Num& step) {
    if (moderate_int(step)) return Num::of(rules::get_number_splits<IntKind>(step.int_value()));
    return rules::get_number_splits<NumKind>(step);
}

namespace detail {

// How many rows `chunks[:k]` keeps of `len` rows.
constexpr std::int64_t sliced(std::int64_t k, std::int64_t len) noexcept {
    if (k < 0) k = k + len < 0 ? 0 : k + len;
    return k > len ? len : k;
}

// The rows of a dozen order, higher dozen first, each dozen's rows from the
// highest down (row r holds 3r-2 .. 3r), and the covered-number masks of
// their first k rows.
struct RowOrder {
    unsigned char rows[8];
    int count;
    std::uint64_t mask[9];
};

constexpr RowOrder row_order(int hi, int lo) {
    RowOrder o{};
    const int dozens[2] = {hi, lo};
    for (int d = 0; d < (hi == lo ? 1 : 2); ++d) {
        for (int i = 0; i < 4; ++i) o.rows[o.count++] = static_cast<unsigned char>(4 * dozens[d] - i);
    }
    for (int k = 1; k <= o.count; ++k) o.mask[k] = o.mask[k - 1] | std::uint64_t{7} << (3 * o.rows[k - 1] - 2);
    return o;
}

// Indexed by the higher and the lower dozen of the order.
inline constexpr RowOrder kRowOrders[4][4] = {
    {},
    {{}, row_order(1, 1), {}, {}},
    {{}, row_order(2, 1), row_order(2, 2), {}},
    {{}, row_order(3, 1), row_order(3, 2), row_order(3, 3)},
};

}  // namespace detail

// The first rows of a dozen order that a step covers: chunks[:step - 1].
inline void Covered::assign_rows(const detail::RowOrder& order, std::int64_t step) noexcept {
    obj_ = OwnedRef();
    const std::int64_t keep = detail::sliced(step - 1, order.count);
    set_rows(order.rows, static_cast<int>(keep), order.mask[keep]);
}

TOLVANE_ALWAYS_INLINE Covered covered_by_order(const detail::RowOrder& order, std::int64_t step) {
    Covered c;
    c.assign_rows(order, step);
    return c;
}

// winning_numbers for ints below kFastLimit.
TOLVANE_ALWAYS_INLINE Covered covered_rows_fast(std::int64_t step, std::int64_t first, std::int64_t second) {
    Covered c;
    if (step == 1) return c;
    std::int64_t hi = 3, lo = 1;
    if (!((first == 1 && second == 3) || (first == 3 && second == 1))) {
        hi = first > second ? first : second;
        lo = first > second ? second : first;
        // Every dozen of the order, from the higher down, must have rows.
        for (std::int64_t d = hi; d >= lo; --d) {
            if (d < 1 || d > 3) detail::no_rows_for_dozen(d);
        }
    }
    return covered_by_order(detail::kRowOrders[hi][lo], step);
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
