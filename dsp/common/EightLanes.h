#pragma once
// Eight floats, or eight 32-bit integers, as one value of the compiler's vector extension:
// one wide register on x86-64 with AVX, two with NEON or plain SSE. Built on FloatLanes.h,
// with the same rules: each element of an arithmetic operation, comparison or selection is
// the scalar operation on that element (no fused operations, since the build forbids
// contraction), so a pass written with them gives the same bits as the scalar loop;
// fusedMultiplyAdd is std::fma on each element. Pure values, real-time safe.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/common/FloatLanes.h"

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

// The two four-lane halves of eight, and eight from two halves.
inline FloatLanes lowHalf(EightFloats value) { return __builtin_shufflevector(value, value, 0, 1, 2, 3); }
inline FloatLanes highHalf(EightFloats value) { return __builtin_shufflevector(value, value, 4, 5, 6, 7); }
inline EightFloats joinHalves(FloatLanes low, FloatLanes high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// std::fma(a[l], b[l], c[l]) in every lane: one rounding each.
inline EightFloats fusedMultiplyAdd(EightFloats a, EightFloats b, EightFloats c)
{
#if defined(__AVX__) && defined(__FMA__)
    return _mm256_fmadd_ps(a, b, c);
#else
    return joinHalves(fusedMultiplyAdd(lowHalf(a), lowHalf(b), lowHalf(c)),
                      fusedMultiplyAdd(highHalf(a), highHalf(b), highHalf(c)));
#endif
}

// std::fabs and std::copysign per lane: sign bits cleared or taken from `sign`. With AVX both
// are written with and-not, so that they share the one constant of the sign bit.
inline EightFloats absolute(EightFloats value)
{
#if defined(__AVX__)
    return _mm256_andnot_ps(eightOf(-0.0f), value);
#else
    return reinterpret_cast<EightFloats>(reinterpret_cast<EightInts>(value) & 0x7fffffff);
#endif
}
inline EightFloats copySign(EightFloats magnitude, EightFloats sign)
{
#if defined(__AVX__)
    const EightFloats signBit = eightOf(-0.0f);
    return _mm256_or_ps(_mm256_andnot_ps(signBit, magnitude), _mm256_and_ps(signBit, sign));
#else
    const EightInts signBit = reinterpret_cast<EightInts>(eightOf(-0.0f));
    return reinterpret_cast<EightFloats>((reinterpret_cast<EightInts>(magnitude) & ~signBit) |
                                         (reinterpret_cast<EightInts>(sign) & signBit));
#endif
}

// b < a ? b : a and a > b ? a : b per lane, NaNs and signed zeros included: AVX's minimum and
// maximum choose by exactly these comparisons.
inline EightFloats smallerOf(EightFloats a, EightFloats b)
{
#if defined(__AVX__)
    return _mm256_min_ps(b, a);
#else
    return b < a ? b : a;
#endif
}
inline EightFloats largerOf(EightFloats a, EightFloats b)
{
#if defined(__AVX__)
    return _mm256_max_ps(a, b);
#else
    return a > b ? a : b;
#endif
}

// Lane forms written once for either width: every lane holding `value`, and the loads and
// stores of a whole vector (no alignment required).
template <typename Lanes>
Lanes lanesOf(float value);
template <>
inline FloatLanes lanesOf<FloatLanes>(float value) { return broadcast(value); }
template <>
inline EightFloats lanesOf<EightFloats>(float value) { return eightOf(value); }

template <typename Lanes>
Lanes loadAs(const float* from)
{
    Lanes value;
    std::memcpy(&value, from, sizeof value);
    return value;
}
template <typename Lanes>
void storeFrom(float* to, Lanes value)
{
    std::memcpy(to, &value, sizeof value);
}

// The widest lanes whose every operation is one instruction on this build: eight with AVX,
// four with NEON (eight would be two registers and no fewer instructions).
#if defined(__AVX__)
using WidestLanes = EightFloats;
#else
using WidestLanes = FloatLanes;
#endif
constexpr std::size_t kWidestLaneCount = sizeof(WidestLanes) / sizeof(float);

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
