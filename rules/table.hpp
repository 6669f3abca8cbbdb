// The single-zero table: dozens, columns, and the rows of numbers that the
// split pairs cover at each step of the progression.
#pragma once

#include "inline.hpp"

#include <cstdint>

namespace tolvane {

inline int dozen_of(std::int64_t n) noexcept {
    if (1 <= n && n <= 12) return 1;
    if (13 <= n && n <= 24) return 2;
    if (25 <= n && n <= 36) return 3;
    return 0;
}

inline int column_of(std::int64_t n) noexcept {
    if (n < 1 || n > 36) return 0;
    const int rem = static_cast<int>(n % 3);
    return rem == 0 ? 3 : rem;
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

// The order of the rows for two dozens, 1 and 3 as 3 then 1; false when a
// dozen of the order has no rows (the caller raises the KeyError).
inline bool row_order_of(std::int64_t first, std::int64_t second, const detail::RowOrder*& order,
                         std::int64_t& missing) noexcept {
    std::int64_t hi = 3, lo = 1;
    if (!((first == 1 && second == 3) || (first == 3 && second == 1))) {
        hi = first > second ? first : second;
        lo = first > second ? second : first;
        // Every dozen of the order, from the higher down, must have rows.
        for (std::int64_t d = hi; d >= lo; --d) {
            if (d < 1 || d > 3) {
                missing = d;
                return false;
            }
        }
    }
    order = &detail::kRowOrders[hi][lo];
    return true;
}

// The numbers the splits cover, as rows of the layout: what the module's own
// winning_numbers gives.
class Rows {
public:
    bool contains_int(std::int64_t n) const noexcept { return n >= 0 && n <= 36 && ((mask_ >> n) & 1u); }
    std::uint64_t mask() const noexcept { return mask_; }
    int row_count() const noexcept { return count_; }
    int row(int i) const noexcept { return rows_[i]; }

    // The first rows of a dozen order that a step covers: chunks[:step - 1].
    void assign_rows(const detail::RowOrder& order, std::int64_t step) noexcept {
        const std::int64_t keep = detail::sliced(step - 1, order.count);
        for (int i = 0; i < 8; ++i) rows_[i] = order.rows[i];
        count_ = static_cast<int>(keep);
        mask_ = order.mask[keep];
    }
    void clear() noexcept {
        mask_ = 0;
        count_ = 0;
    }
    void add_row(int r) noexcept {
        rows_[count_++] = static_cast<unsigned char>(r);
        mask_ |= std::uint64_t{7} << (3 * r - 2);
    }

private:
    std::uint64_t mask_ = 0;
    unsigned char rows_[12] = {};
    int count_ = 0;
};

namespace rules {

template <class K>
TOLVANE_ALWAYS_INLINE typename K::V get_number_splits(const typename K::V& step) {
    if (K::le(step, K::of(9))) return K::mul(K::of(2), K::sub(step, K::of(1)));
    return K::of(16);
}

}  // namespace rules

// The dozens a simulated session bets on, and their rows, the higher dozen's first.
constexpr std::int64_t kFirstDozen = 1;
constexpr std::int64_t kSecondDozen = 2;
inline constexpr const detail::RowOrder& kSessionRows = detail::kRowOrders[kSecondDozen][kFirstDozen];

// Whether a dozen is one of the two the session bets on.
inline bool bet_on(std::int64_t dozen) noexcept { return dozen == kFirstDozen || dozen == kSecondDozen; }

}  // namespace tolvane
