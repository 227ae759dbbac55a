#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/FloatBits.h"
#include "dsp/common/Angles.h"
#include "dsp/common/FloatEnvironment.h"

using velmora::kInverseTwoPi;
using velmora::kTwoPi;
using velmora::wrapPhaseNearest;
using velmora::test::bitsOf;
using velmora::test::floatOf;

namespace {

// The nearest whole number of turns, halves away from zero, worked out in double (exact for
// every float) rather than by the float rounding under test.
float nearestTurns(float turns)
{
    const double magnitude = std::floor(std::fabs(static_cast<double>(turns)) + 0.5);
    return static_cast<float>(std::copysign(magnitude, static_cast<double>(turns)));
}

float wrappedReference(float x) { return std::fma(-nearestTurns(x * kInverseTwoPi), kTwoPi, x); }

// Phases whose turns land on a half or next to one (the floats around (n + 1/2) 2 pi, for
// small and large n and both signs), whole turns, signed zeros, turns past 2^23 where every
// float is whole, and arbitrary values of the sizes the rotations reach.
std::vector<float> samplePhases(std::size_t& halves)
{
    std::vector<float> values = {0.0f, -0.0f, kTwoPi, -kTwoPi, 1.0e-30f, -1.0e-30f, 6.0e7f, -6.0e7f, 1.0e9f};
    halves = 0;
    for (double n : {0.0, 1.0, 2.0, 7.0, 100.0, 12345.0, 1.0e5, 3.0e6}) {
        for (double sign : {1.0, -1.0}) {
            float x = static_cast<float>(sign * (n + 0.5) * 6.283185307179586);
            for (int step = 0; step < 64; ++step) x = std::nextafter(x, 0.0f);
            for (int step = 0; step < 128; ++step, x = std::nextafter(x, static_cast<float>(sign) * INFINITY)) {
                values.push_back(x);
                const float turns = x * kInverseTwoPi;
                if (turns - std::trunc(turns) == 0.5f * static_cast<float>(sign)) ++halves;
            }
        }
    }
    std::mt19937 random(31u);
    std::uniform_real_distribution<float> phase(-4000.0f, 4000.0f);
    for (int i = 0; i < 4096; ++i) values.push_back(phase(random));
    while (values.size() % 8 != 0) values.push_back(1.0f);
    return values;
}

void expectBothFormsMatchReference(const std::vector<float>& values)
{
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < values.size(); j += 8) {
        const velmora::EightFloats wrapped = wrapPhaseNearest(velmora::loadEight(values.data() + j));
        for (std::size_t l = 0; l < 8; ++l) {
            const float x = values[j + l];
            const std::uint32_t expected = bitsOf(wrappedReference(x));
            if ((bitsOf(wrapPhaseNearest(x)) != expected || bitsOf(wrapped[l]) != expected) && ++wrong <= 5) {
                ADD_FAILURE() << "x = " << x << " (bits " << std::hex << bitsOf(x) << "): scalar "
                              << wrapPhaseNearest(x) << ", lane " << wrapped[l] << ", expected "
                              << floatOf(expected);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

TEST(WrapPhaseNearest, ScalarAndEightLanesRoundHalvesAwayFromZero)
{
    std::size_t halves = 0;
    const std::vector<float> values = samplePhases(halves);
    EXPECT_GT(halves, 8u) << "the fixture should hold turns that are exactly halves";
    expectBothFormsMatchReference(values);
    const velmora::ScopedFlushToZero flush;
    expectBothFormsMatchReference(values);
}
