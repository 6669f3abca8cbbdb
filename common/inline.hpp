// Inlining where the compiler's own judgement costs a hot loop, and never
// where a rare path would bloat it.
#pragma once

#if defined(_MSC_VER)
#define TOLVANE_ALWAYS_INLINE __forceinline
#define TOLVANE_NOINLINE __declspec(noinline)
#else
#define TOLVANE_ALWAYS_INLINE inline __attribute__((always_inline))
#define TOLVANE_NOINLINE __attribute__((noinline))
#endif
