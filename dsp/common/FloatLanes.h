#pragma once
// The house's vector vocabulary, four lanes: single-precision values side by side, one per
// lane, as the compiler's generic vector types. +, -, *, comparisons (all ones or zero per
// lane), a ? b : c per lane and v[lane] are the plain scalar operations applied lane by lane,
// with the same IEEE roundings, so a lane computes exactly what the scalar expression
// computes. The one operation the generic types lack is the fused multiply-add;
// fusedMultiplyAdd provides it with the processor's vector instruction where there is one
// and with std::fma lane by lane elsewhere. EightLanes.h builds the eight-lane forms on this
// header; every vectorised form of the house is written with these two.
//
// Which instructions a body uses is decided only by the compiler's own predefined macros
// (the target's, the same in every file of a build), never by a macro of ours: each inline
// function has one body in the whole program, whatever the order of the includes.
// Pure functions, real-time safe.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

using FloatLanes = float __attribute__((vector_size(16)));
// Signed 32-bit lanes: indices and counts (all below 2^31) and the masks that comparisons give.
using IndexLanes = std::int32_t __attribute__((vector_size(16)));
using MaskLanes = IndexLanes;

// Whether the four-lane fused multiply-add is one vector instruction on this build (NEON on
// AArch64, FMA3 on x86-64) rather than four calls of std::fma.
#if defined(__aarch64__) || (defined(__x86_64__) && defined(__FMA__))
inline constexpr bool kFourLanesVectorised = true;
#else
inline constexpr bool kFourLanesVectorised = false;
#endif

inline FloatLanes broadcast(float value) { return FloatLanes{value, value, value, value}; }
inline IndexLanes broadcastIndex(std::int32_t value) { return IndexLanes{value, value, value, value}; }

// a * b + c per lane with one rounding: std::fma(a[lane], b[lane], c[lane]) in every lane.
inline FloatLanes fusedMultiplyAdd(FloatLanes a, FloatLanes b, FloatLanes c)
{
#if defined(__aarch64__)
    return vfmaq_f32(c, a, b);  // c + a * b
#elif defined(__x86_64__) && defined(__FMA__)
    return _mm_fmadd_ps(a, b, c);
#else
    return FloatLanes{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1]), std::fma(a[2], b[2], c[2]),
                      std::fma(a[3], b[3], c[3])};
#endif
}

// The four floats at `from`, and a store of four to `to` (no alignment required).
inline FloatLanes loadLanes(const float* from)
{
    FloatLanes value;
    std::memcpy(&value, from, sizeof value);
    return value;
}
inline void storeLanes(float* to, FloatLanes value) { std::memcpy(to, &value, sizeof value); }

// The bit patterns of the four values, and the values of four bit patterns.
inline IndexLanes bitsOf(FloatLanes value)
{
    IndexLanes bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline FloatLanes fromBits(IndexLanes bits)
{
    FloatLanes value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// std::fabs per lane: the sign bit cleared.
inline FloatLanes absolute(FloatLanes value)
{
#if defined(__aarch64__)
    return vabsq_f32(value);  // one instruction that clears the sign bit, NaNs' included
#else
    return fromBits(bitsOf(value) & broadcastIndex(0x7fffffff));
#endif
}

// std::copysign(magnitude, sign) per lane: the magnitude's bits with the sign's sign bit.
inline FloatLanes copySign(FloatLanes magnitude, FloatLanes sign)
{
    const IndexLanes signBit = broadcastIndex(INT32_MIN);
    return fromBits((bitsOf(magnitude) & ~signBit) | (bitsOf(sign) & signBit));
}

// b < a ? b : a and a > b ? a : b per lane, NaNs and signed zeros included: SSE's minimum and
// maximum choose by exactly these comparisons (NEON's do not: they order -0 below +0).
inline FloatLanes smallerOf(FloatLanes a, FloatLanes b)
{
#if defined(__x86_64__)
    return _mm_min_ps(b, a);
#else
    return b < a ? b : a;
#endif
}
inline FloatLanes largerOf(FloatLanes a, FloatLanes b)
{
#if defined(__x86_64__)
    return _mm_max_ps(a, b);
#else
    return a > b ? a : b;
#endif
}

// Float conversions of whole numbers and truncations to whole numbers, lane by lane, as
// static_cast does them (exact below 2^24 and 2^31).
inline FloatLanes toFloat(IndexLanes value) { return __builtin_convertvector(value, FloatLanes); }
inline IndexLanes truncateToIndex(FloatLanes value) { return __builtin_convertvector(value, IndexLanes); }

inline bool anyLane(MaskLanes mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

}  // namespace velmora
