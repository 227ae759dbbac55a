// The analysis takes every usable sample bit for bit (the output of ordinary input must not
// move) and only NaN, infinities and samples beyond the overflow-safe bound as 0.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/analysis/InputGuard.h"
#include "dsp/engine/ShiftEngine.h"
#include "support/ShiftEngineProbe.h"

namespace {

using velmora::kLargestAnalysedMagnitude;

struct GuardCase {
    float in;
    float out;
};

// Usable samples, kept bit for bit, and the ones taken as 0.
std::vector<GuardCase> guardCases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float beyond = std::nextafter(kLargestAnalysedMagnitude, infinity);
    return {
        {0.5f, 0.5f},       {-0.0f, -0.0f},   {denormal, denormal}, {-denormal, -denormal},
        {kLargestAnalysedMagnitude, kLargestAnalysedMagnitude}, {-kLargestAnalysedMagnitude, -kLargestAnalysedMagnitude},
        {beyond, 0.0f},     {-beyond, 0.0f},  {1.0e30f, 0.0f},      {infinity, 0.0f},
        {-infinity, 0.0f},  {nan, 0.0f},      {-nan, 0.0f},
    };
}

void expectGuarded(const std::vector<GuardCase>& cases, const float* samples)
{
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::memcmp(&samples[i], &cases[i].out, sizeof(float)), 0)
            << "case " << i << ": " << cases[i].in << " gave " << samples[i];
    }
}

TEST(InputGuard, KeepsUsableSamplesBitForBitAndZeroesTheRest)
{
    const std::vector<GuardCase> cases = guardCases();
    std::vector<float> inputs;
    for (const GuardCase& c : cases) inputs.push_back(c.in);
    std::vector<float> samples(inputs.size());
    velmora::dropUnanalysableSamples(inputs.data(), samples.data(), samples.size());
    expectGuarded(cases, samples.data());
}

// The engine guards its own frame: a block pushed in reaches the frame guarded, however the
// run loop filled it.
TEST(InputGuard, TheEngineTakesTheBlockIntoItsFrameGuarded)
{
    const std::vector<GuardCase> cases = guardCases();
    auto engine = velmora::ShiftEngine::create(8);
    std::vector<float> block(velmora::kBlockSize, 0.25f);
    for (std::size_t i = 0; i < cases.size(); ++i) block[i] = cases[i].in;
    ASSERT_TRUE(engine->writeInput(block.data(), block.size()));
    engine->pushBlock();
    // The first block of a fresh engine's ring goes to its start.
    expectGuarded(cases, probe(engine).inputFrame().data());
    engine->analyse();
    engine->findPeaks();
    for (float power : engine->power()) ASSERT_TRUE(std::isfinite(power));
}

}  // namespace
