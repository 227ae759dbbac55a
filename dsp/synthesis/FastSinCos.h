#pragma once
// Polynomial cosine and sine for the per-peak phase rotations of the resynthesis: a fold of
// the argument into [-pi/2, pi/2] and two fixed Horner polynomials. Arguments are radians in
// [-pi, pi] (within 2e-7 of the exact values there); pure functions, real-time safe.
//
// fastSinCos is the reference; fastSinCosLanes runs the very same steps, with the same fused
// multiply-adds, on every lane of a vector, selecting the fold with lane masks instead of a
// branch, so that each lane gives the scalar result's bits.

#include <cmath>
#include <cstddef>

#include "dsp/common/Angles.h"
#include "dsp/common/EightLanes.h"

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

template <typename Lanes>
struct CosSinLanes {
    Lanes cosine;
    Lanes sine;
};

// fastSinCos in every lane of `x` (FloatLanes or EightFloats).
template <typename Lanes>
CosSinLanes<Lanes> fastSinCosLanes(Lanes x)
{
    using namespace sincospoly;
    const auto folded = absolute(x) > kHalfPi;
    const Lanes y = folded ? copySign(lanesOf<Lanes>(kPi), x) - x : x;
    const Lanes s = y * y;
    Lanes c = fusedMultiplyAdd(s, lanesOf<Lanes>(kCos10), lanesOf<Lanes>(kCos8));
    c = fusedMultiplyAdd(c, s, lanesOf<Lanes>(kCos6));
    c = fusedMultiplyAdd(c, s, lanesOf<Lanes>(kCos4));
    c = fusedMultiplyAdd(c, s, lanesOf<Lanes>(kCos2));
    c = fusedMultiplyAdd(c, s, lanesOf<Lanes>(1.0f));
    Lanes q = fusedMultiplyAdd(s, lanesOf<Lanes>(kSin11), lanesOf<Lanes>(kSin9));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kSin7));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kSin5));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(kSin3));
    q = fusedMultiplyAdd(q, s, lanesOf<Lanes>(1.0f));
    // Negation is a flip of the sign bit, exactly as the scalar -c.
    return {folded ? -c : c, q * y};
}

}  // namespace velmora
