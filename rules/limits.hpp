// Every bound the number kinds keep, in one place, each with why it holds.
#pragma once

#include <cstdint>

namespace tolvane::limits {

// Steps below this magnitude take IntKind: every figure of the plan is then
// below 2**37 in magnitude (45 * (step - 8), 36 units a split), a product of
// two of them below 2**62 (splits times units per split), and a rule adds at
// most four such terms, which stays below 2**63. No int64 operation of the
// plan can overflow there, so IntKind needs no checks.
constexpr std::int64_t kModerateStep = std::int64_t{1} << 30;

// Below this magnitude the int arguments of winning_numbers take the fast
// route: step - 1 and the dozens are only compared and sliced, never multiplied.
constexpr std::int64_t kFastArgs = std::int64_t{1} << 62;

// The fast kind's steps stay below this, so that a step plus one cannot
// overflow; a session cannot count that far one spin at a time.
constexpr std::int64_t kFastSteps = std::int64_t{1} << 62;

// 2**53: a double holds every int below it exactly, and int arithmetic there
// gives what double arithmetic gives.
constexpr double kExactInts = 9007199254740992.0;

// At 2**46 and above every double already equals its own rounding to two decimals.
constexpr double kTwoDecimalsExact = 70368744177664.0;

}  // namespace tolvane::limits
