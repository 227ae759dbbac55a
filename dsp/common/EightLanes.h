#pragma once
// Eight floats, or eight 32-bit integers, as one value of the compiler's vector extension:
// one wide register on x86-64 with AVX, two with NEON or plain SSE. Each element of an
// arithmetic operation, comparison or selection on them is the scalar operation on that
// element (no fused operations, since the build forbids contraction), so a pass written with
// them gives the same bits as the scalar loop; fusedMultiplyAdd is std::fma on each element.
// Pure values, real-time safe.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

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

// std::fma(a[l], b[l], c[l]) in every lane: one rounding each.
inline EightFloats fusedMultiplyAdd(EightFloats a, EightFloats b, EightFloats c)
{
#if defined(__AVX__) && defined(__FMA__)
    return _mm256_fmadd_ps(a, b, c);
#elif defined(__aarch64__)
    float lanes[3][8];
    std::memcpy(lanes[0], &a, sizeof a);
    std::memcpy(lanes[1], &b, sizeof b);
    std::memcpy(lanes[2], &c, sizeof c);
    float sum[8];
    for (int half = 0; half < 8; half += 4) {
        // c + a * b
        vst1q_f32(sum + half, vfmaq_f32(vld1q_f32(lanes[2] + half), vld1q_f32(lanes[0] + half), vld1q_f32(lanes[1] + half)));
    }
    return loadEight(sum);
#else
    EightFloats sum;
    for (int l = 0; l < 8; ++l) sum[l] = std::fma(a[l], b[l], c[l]);
    return sum;
#endif
}

// Bit l set where lane l of `mask` (a comparison's all ones or zero per lane) is set: the
// eight flags of a comparison as one small number.
inline std::uint32_t laneBits(EightInts mask)
{
#if defined(__AVX__)
    return static_cast<std::uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
#elif defined(__aarch64__)
    std::uint32_t lanes[8];
    std::memcpy(lanes, &mask, sizeof lanes);
    static const std::uint32_t kWeights[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const uint32x4_t low = vandq_u32(vld1q_u32(lanes), vld1q_u32(kWeights));
    const uint32x4_t high = vandq_u32(vld1q_u32(lanes + 4), vld1q_u32(kWeights + 4));
    return vaddvq_u32(vorrq_u32(low, high));
#else
    std::uint32_t bits = 0;
    for (int l = 0; l < 8; ++l) bits |= static_cast<std::uint32_t>(mask[l] & 1) << l;
    return bits;
#endif
}

}  // namespace velmora
