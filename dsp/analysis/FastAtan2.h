#pragma once
// Polynomial two-argument arctangent for the phase advance of the spectral peaks: a
// degree-17 odd polynomial on [0, 1] folded out to four quadrants. Radians in [-pi, pi]; the
// sign follows the sign bit of y, so (-0, x < 0) gives -pi. Pure functions, real-time safe.
//
// The four-lane form gives exactly the scalar result in every lane: both evaluate the same
// steps with the same fused multiply-adds, so the vector path can be used for any peak count
// without changing a single bit of the output.

#include <cmath>
#include <cstddef>

#include "dsp/common/FourLanes.h"

namespace velmora {

namespace atan2poly {
// Single-precision coefficients of t^17, t^15, ... t^3 (t^1 has coefficient 1).
constexpr float kC17 = 0.0028662258f;
constexpr float kC15 = -0.016165737f;
constexpr float kC13 = 0.042909615f;
constexpr float kC11 = -0.07528964f;
constexpr float kC9 = 0.10656264f;
constexpr float kC7 = -0.142089f;
constexpr float kC5 = 0.19993551f;
constexpr float kC3 = -0.33333147f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
}  // namespace atan2poly

inline float fastAtan2(float y, float x)
{
    using namespace atan2poly;
    const float a = std::fabs(x);
    const float b = std::fabs(y);
    const float lo = a > b ? b : a;
    const float hi = a > b ? a : b;
    // 0 / 0 would be NaN; with both arguments zero the angle is taken as 0.
    const float t = hi > 0.0f ? lo / hi : lo;
    const float s = t * t;
    float q = std::fma(kC17, s, kC15);
    q = std::fma(q, s, kC13);
    q = std::fma(q, s, kC11);
    q = std::fma(q, s, kC9);
    q = std::fma(q, s, kC7);
    q = std::fma(q, s, kC5);
    q = std::fma(q, s, kC3);
    q = std::fma(q, s, 1.0f);
    float r = q * t;  // atan(t), t in [0, 1]
    if (b > a) r = kHalfPi - r;
    if (x < 0.0f) r = kPi - r;
    return std::copysign(r, y);
}

// out[i] = fastAtan2(y[i], x[i]) for i = 0 ... 3. No alignment required.
inline void fastAtan2x4(const float* y, const float* x, float* out)
{
    using namespace atan2poly;
#if defined(VELMORA_LANES_SSE_FMA)
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 vy = _mm_loadu_ps(y);
    const __m128 vx = _mm_loadu_ps(x);
    const __m128 a = _mm_andnot_ps(signBit, vx);
    const __m128 b = _mm_andnot_ps(signBit, vy);
    const __m128 aAbove = _mm_cmpgt_ps(a, b);
    const __m128 lo = _mm_or_ps(_mm_and_ps(aAbove, b), _mm_andnot_ps(aAbove, a));
    const __m128 hi = _mm_or_ps(_mm_and_ps(aAbove, a), _mm_andnot_ps(aAbove, b));
    const __m128 hiPositive = _mm_cmpgt_ps(hi, _mm_setzero_ps());
    const __m128 ratio = _mm_div_ps(lo, hi);
    const __m128 t = _mm_or_ps(_mm_and_ps(hiPositive, ratio), _mm_andnot_ps(hiPositive, lo));
    const __m128 s = _mm_mul_ps(t, t);
    __m128 q = _mm_fmadd_ps(_mm_set1_ps(kC17), s, _mm_set1_ps(kC15));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kC13));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kC11));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kC9));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kC7));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kC5));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kC3));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(1.0f));
    __m128 r = _mm_mul_ps(q, t);
    const __m128 bAbove = _mm_cmpgt_ps(b, a);
    r = _mm_or_ps(_mm_and_ps(bAbove, _mm_sub_ps(_mm_set1_ps(kHalfPi), r)), _mm_andnot_ps(bAbove, r));
    const __m128 xNegative = _mm_cmplt_ps(vx, _mm_setzero_ps());
    r = _mm_or_ps(_mm_and_ps(xNegative, _mm_sub_ps(_mm_set1_ps(kPi), r)), _mm_andnot_ps(xNegative, r));
    r = _mm_or_ps(_mm_andnot_ps(signBit, r), _mm_and_ps(signBit, vy));
    _mm_storeu_ps(out, r);
#elif defined(VELMORA_LANES_NEON)
    const uint32x4_t signBit = vdupq_n_u32(0x80000000u);
    const float32x4_t vy = vld1q_f32(y);
    const float32x4_t vx = vld1q_f32(x);
    const float32x4_t a = vabsq_f32(vx);
    const float32x4_t b = vabsq_f32(vy);
    const uint32x4_t aAbove = vcgtq_f32(a, b);
    const float32x4_t lo = vbslq_f32(aAbove, b, a);
    const float32x4_t hi = vbslq_f32(aAbove, a, b);
    const uint32x4_t hiPositive = vcgtq_f32(hi, vdupq_n_f32(0.0f));
    const float32x4_t t = vbslq_f32(hiPositive, vdivq_f32(lo, hi), lo);
    const float32x4_t s = vmulq_f32(t, t);
    // vfmaq_f32(acc, m, n) = acc + m * n with one rounding.
    float32x4_t q = vfmaq_f32(vdupq_n_f32(kC15), vdupq_n_f32(kC17), s);
    q = vfmaq_f32(vdupq_n_f32(kC13), q, s);
    q = vfmaq_f32(vdupq_n_f32(kC11), q, s);
    q = vfmaq_f32(vdupq_n_f32(kC9), q, s);
    q = vfmaq_f32(vdupq_n_f32(kC7), q, s);
    q = vfmaq_f32(vdupq_n_f32(kC5), q, s);
    q = vfmaq_f32(vdupq_n_f32(kC3), q, s);
    q = vfmaq_f32(vdupq_n_f32(1.0f), q, s);
    float32x4_t r = vmulq_f32(q, t);
    r = vbslq_f32(vcgtq_f32(b, a), vsubq_f32(vdupq_n_f32(kHalfPi), r), r);
    r = vbslq_f32(vcltq_f32(vx, vdupq_n_f32(0.0f)), vsubq_f32(vdupq_n_f32(kPi), r), r);
    r = vbslq_f32(signBit, vy, r);
    vst1q_f32(out, r);
#else
    // Without a fused vector multiply-add the lanes could not match the scalar rounding.
    for (int lane = 0; lane < 4; ++lane) out[lane] = fastAtan2(y[lane], x[lane]);
#endif
}

// out[i] = fastAtan2(y[i], x[i]) for i < n. A plain loop over the scalar steps, which the
// compiler evaluates as many lanes wide as the vector unit allows (eight on x86-64 with FMA,
// four with NEON), each lane with the same operations, so the results are the same bits. `out`
// must not overlap the arguments.
inline void fastAtan2Array(std::size_t n, const float* __restrict y, const float* __restrict x,
                           float* __restrict out)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = fastAtan2(y[i], x[i]);
}

}  // namespace velmora

#undef VELMORA_LANES_SSE_FMA
#undef VELMORA_LANES_NEON
