#pragma once
// Polynomial cosine and sine for the per-peak phase rotations of the resynthesis: a fold of
// the argument into [-pi/2, pi/2] and two fixed Horner polynomials. Arguments are radians in
// [-pi, pi] (within 2e-7 of the exact values there); pure functions, real-time safe.
//
// The four-lane form gives exactly the scalar result in every lane: both run the same steps
// with the same fused multiply-adds and select the fold with lane masks instead of a branch,
// so the vector path can be used for any peak count without changing a single bit.

#include <cmath>
#include <cstddef>

#include "dsp/common/FourLanes.h"

namespace velmora {

struct CosSin {
    float cosine;
    float sine;
};

namespace sincospoly {
// Signed single-precision coefficients; the highest power first, as Horner uses them.
constexpr float kCos10 = -2.605e-07f;
constexpr float kCos8 = 2.47609e-05f;
constexpr float kCos6 = -0.0013888397f;
constexpr float kCos4 = 0.04166664f;
constexpr float kCos2 = -0.5f;
constexpr float kSin11 = -2.39e-08f;
constexpr float kSin9 = 2.7526e-06f;
constexpr float kSin7 = -0.000198409f;
constexpr float kSin5 = 0.008333332f;
constexpr float kSin3 = -0.16666667f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
}  // namespace sincospoly

inline CosSin fastSinCos(float x)
{
    using namespace sincospoly;
    // cos(pi - y) = -cos(y), sin(pi - y) = sin(y); with -pi for negative arguments.
    const bool folded = std::fabs(x) > kHalfPi;
    const float y = folded ? std::copysign(kPi, x) - x : x;
    const float s = y * y;
    float c = std::fma(s, kCos10, kCos8);
    c = std::fma(c, s, kCos6);
    c = std::fma(c, s, kCos4);
    c = std::fma(c, s, kCos2);
    c = std::fma(c, s, 1.0f);
    float q = std::fma(s, kSin11, kSin9);
    q = std::fma(q, s, kSin7);
    q = std::fma(q, s, kSin5);
    q = std::fma(q, s, kSin3);
    q = std::fma(q, s, 1.0f);
    return {folded ? -c : c, q * y};
}

// (cosines[i], sines[i]) = fastSinCos(phases[i]) for i = 0 ... 3. No alignment required.
inline void fastSinCosX4(const float* phases, float* cosines, float* sines)
{
    using namespace sincospoly;
#if defined(VELMORA_LANES_SSE_FMA)
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 x = _mm_loadu_ps(phases);
    const __m128 folded = _mm_cmpgt_ps(_mm_andnot_ps(signBit, x), _mm_set1_ps(kHalfPi));
    const __m128 signedPi = _mm_or_ps(_mm_and_ps(signBit, x), _mm_set1_ps(kPi));
    const __m128 reflected = _mm_sub_ps(signedPi, x);
    const __m128 y = _mm_or_ps(_mm_and_ps(folded, reflected), _mm_andnot_ps(folded, x));
    const __m128 s = _mm_mul_ps(y, y);
    __m128 c = _mm_fmadd_ps(s, _mm_set1_ps(kCos10), _mm_set1_ps(kCos8));
    c = _mm_fmadd_ps(c, s, _mm_set1_ps(kCos6));
    c = _mm_fmadd_ps(c, s, _mm_set1_ps(kCos4));
    c = _mm_fmadd_ps(c, s, _mm_set1_ps(kCos2));
    c = _mm_fmadd_ps(c, s, _mm_set1_ps(1.0f));
    __m128 q = _mm_fmadd_ps(s, _mm_set1_ps(kSin11), _mm_set1_ps(kSin9));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kSin7));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kSin5));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(kSin3));
    q = _mm_fmadd_ps(q, s, _mm_set1_ps(1.0f));
    // Negation is a flip of the sign bit, exactly as the scalar -c.
    _mm_storeu_ps(cosines, _mm_xor_ps(c, _mm_and_ps(folded, signBit)));
    _mm_storeu_ps(sines, _mm_mul_ps(q, y));
#elif defined(VELMORA_LANES_NEON)
    const uint32x4_t signBit = vdupq_n_u32(0x80000000u);
    const float32x4_t x = vld1q_f32(phases);
    const uint32x4_t folded = vcgtq_f32(vabsq_f32(x), vdupq_n_f32(kHalfPi));
    const float32x4_t signedPi = vbslq_f32(signBit, x, vdupq_n_f32(kPi));
    const float32x4_t y = vbslq_f32(folded, vsubq_f32(signedPi, x), x);
    const float32x4_t s = vmulq_f32(y, y);
    // vfmaq_f32(acc, m, n) = acc + m * n with one rounding.
    float32x4_t c = vfmaq_f32(vdupq_n_f32(kCos8), s, vdupq_n_f32(kCos10));
    c = vfmaq_f32(vdupq_n_f32(kCos6), c, s);
    c = vfmaq_f32(vdupq_n_f32(kCos4), c, s);
    c = vfmaq_f32(vdupq_n_f32(kCos2), c, s);
    c = vfmaq_f32(vdupq_n_f32(1.0f), c, s);
    float32x4_t q = vfmaq_f32(vdupq_n_f32(kSin9), s, vdupq_n_f32(kSin11));
    q = vfmaq_f32(vdupq_n_f32(kSin7), q, s);
    q = vfmaq_f32(vdupq_n_f32(kSin5), q, s);
    q = vfmaq_f32(vdupq_n_f32(kSin3), q, s);
    q = vfmaq_f32(vdupq_n_f32(1.0f), q, s);
    vst1q_f32(cosines, vbslq_f32(folded, vnegq_f32(c), c));
    vst1q_f32(sines, vmulq_f32(q, y));
#else
    // Without a fused vector multiply-add the lanes could not match the scalar rounding.
    for (int lane = 0; lane < 4; ++lane) {
        const CosSin r = fastSinCos(phases[lane]);
        cosines[lane] = r.cosine;
        sines[lane] = r.sine;
    }
#endif
}

// (cosines[i], sines[i]) = fastSinCos(phases[i]) for i < n. A plain loop over the scalar
// steps, which the compiler evaluates as many lanes wide as the vector unit allows (eight on
// x86-64 with FMA, four with NEON): every lane performs the same fused operations and lane
// selections as the scalar form, so the results are the same bits. The arrays must not overlap.
inline void fastSinCosArray(std::size_t n, const float* __restrict phases, float* __restrict cosines,
                            float* __restrict sines)
{
    for (std::size_t i = 0; i < n; ++i) {
        const CosSin r = fastSinCos(phases[i]);
        cosines[i] = r.cosine;
        sines[i] = r.sine;
    }
}

}  // namespace velmora

#undef VELMORA_LANES_SSE_FMA
#undef VELMORA_LANES_NEON
