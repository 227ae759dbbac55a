// The analysis takes every usable sample bit for bit (the output of ordinary input must not
// move) and only NaN, infinities and samples beyond the overflow-safe bound as 0.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/analysis/InputGuard.h"

namespace {

using velmora::kLargestAnalysedMagnitude;

TEST(InputGuard, KeepsUsableSamplesBitForBitAndZeroesTheRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float beyond = std::nextafter(kLargestAnalysedMagnitude, infinity);
    struct Case {
        float in;
        float out;
    };
    const std::vector<Case> cases = {
        {0.5f, 0.5f},       {-0.0f, -0.0f},   {denormal, denormal}, {-denormal, -denormal},
        {kLargestAnalysedMagnitude, kLargestAnalysedMagnitude}, {-kLargestAnalysedMagnitude, -kLargestAnalysedMagnitude},
        {beyond, 0.0f},     {-beyond, 0.0f},  {1.0e30f, 0.0f},      {infinity, 0.0f},
        {-infinity, 0.0f},  {nan, 0.0f},      {-nan, 0.0f},
    };
    std::vector<float> samples;
    for (const Case& c : cases) samples.push_back(c.in);
    velmora::dropUnanalysableSamples(samples.data(), samples.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::memcmp(&samples[i], &cases[i].out, sizeof(float)), 0)
            << "case " << i << ": " << cases[i].in << " gave " << samples[i];
    }
}

}  // namespace
