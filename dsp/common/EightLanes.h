#pragma once
// Eight floats, or eight 32-bit integers, as one value of the compiler's vector extension:
// one wide register on x86-64 with AVX, two with NEON or plain SSE. Each element of an
// arithmetic operation, comparison or selection on them is the scalar operation on that
// element (no fused operations, since the build forbids contraction), so a pass written with
// them gives the same bits as the scalar loop. Pure values, real-time safe.

#include <cstdint>
#include <cstring>

namespace velmora {

using EightFloats = float __attribute__((vector_size(32)));
using EightInts = std::int32_t __attribute__((vector_size(32)));  // also the masks of comparisons

// Eight copies of `x`, moved rather than computed, so that every bit of x is kept (0 + x
// would turn -0 into +0).
inline EightFloats eightOf(float x) { return EightFloats{x, x, x, x, x, x, x, x}; }

// The eight floats at `from` (no alignment required).
inline EightFloats loadEight(const float* from)
{
    EightFloats value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

// Stores `value` into the eight floats at `to` (no alignment required); a later wide load of
// the same floats can take them straight from the store.
inline void storeEight(float* to, EightFloats value) { std::memcpy(to, &value, sizeof value); }

}  // namespace velmora
