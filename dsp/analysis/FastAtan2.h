#pragma once
// Polynomial two-argument arctangent for the phase advance of the spectral peaks: a
// degree-17 odd polynomial on [0, 1] folded out to four quadrants. Radians in [-pi, pi]; the
// sign follows the sign bit of y, so (-0, x < 0) gives -pi. Pure functions, real-time safe.
//
// fastAtan2 is the reference; fastAtan2Lanes runs the very same steps, with the same fused
// multiply-adds, on every lane of a vector, selecting with lane masks instead of branches,
// so that each lane gives the scalar result's bits.

#include <cmath>
#include <cstddef>

#include "dsp/common/Angles.h"
#include "dsp/common/EightLanes.h"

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

// fastAtan2(y, x) in every lane (FloatLanes or EightFloats).
template <typename Lanes>
Lanes fastAtan2Lanes(Lanes y, Lanes x)
{
    using namespace atan2poly;
    const Lanes a = absolute(x);
    const Lanes b = absolute(y);
    const Lanes lo = smallerOf(a, b);  // a > b ? b : a
    const Lanes hi = largerOf(a, b);   // a > b ? a : b
    const Lanes t = hi > 0.0f ? lo / hi : lo;
    const Lanes s = t * t;
    Lanes q = fusedMultiplyAdd(lanesOf<Lanes>(kC17), s, lanesOf<Lanes>(kC15));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kC13));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kC11));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kC9));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kC7));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kC5));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kC3));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(1.0f));
    Lanes r = q * t;
    r = b > a ? kHalfPi - r : r;
    r = x < 0.0f ? kPi - r : r;
    return copySign(r, y);
}

// out[j] = fastAtan2(y[j], x[j]) for j < count: the widest lanes of the build over whole
// groups, the reference for the last few. `out` must not overlap the arguments.
inline void fastAtan2Array(std::size_t count, const float* __restrict y, const float* __restrict x,
                           float* __restrict out)
{
    std::size_t j = 0;
    for (; j + kWidestLaneCount <= count; j += kWidestLaneCount) {
        storeFrom(out + j, fastAtan2Lanes(loadAs<WidestLanes>(y + j), loadAs<WidestLanes>(x + j)));
    }
    for (; j < count; ++j) out[j] = fastAtan2(y[j], x[j]);
}

}  // namespace velmora
