#pragma once
// Angle constants, each the single-precision value nearest to the exact one, and the two
// phase wraps of the house, named for their rounding of the turns (the nearest one also in
// eight lanes). Pure, real-time safe.

#include <cmath>

#include "dsp/common/EightLanes.h"

namespace velmora {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kInverseTwoPi = 0.15915494f;  // 1 / (2 pi)
constexpr double kTwoPiDouble = 6.283185307179586;

// Into [-pi, pi): the whole turns of d + pi taken away, counted with floor (the analysis's
// deviation of a phase advance from its bin centre). The final multiply-subtract is fused.
inline float wrapPhaseFloor(float d)
{
    const float turns = std::floor((d + kPi) * kInverseTwoPi);
    return std::fma(-kTwoPi, turns, d);
}

// Into [-pi, pi]: the nearest whole number of turns taken away, halves rounded away from zero
// (the resynthesis's rotations). The final multiply-subtract is fused.
inline float wrapPhaseNearest(float x) { return std::fma(-std::round(x * kInverseTwoPi), kTwoPi, x); }

// wrapPhaseNearest in every lane. With AVX the rounding is a truncation of the turns plus
// 0.5 - 2^-25 of their sign, the compiler's own form of std::round: the sum reaches the next
// whole number exactly when the turns' fraction is at least one half.
inline EightFloats wrapPhaseNearest(EightFloats x)
{
    const EightFloats turns = x * eightOf(kInverseTwoPi);
#if defined(__AVX__)
    const EightFloats rounded =
        _mm256_round_ps(turns + copySign(eightOf(0.49999997f), turns), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
#else
    EightFloats rounded;
    for (int l = 0; l < 8; ++l) rounded[l] = std::round(turns[l]);
#endif
    return fusedMultiplyAdd(-rounded, eightOf(kTwoPi), x);
}

}  // namespace velmora
