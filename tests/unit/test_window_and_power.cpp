#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "dsp/engine/ShiftEngine.h"
#include "support/AnalysisFixtures.h"
#include "support/ShiftEngineProbe.h"

using velmora::ShiftEngine;
using velmora::test::binOmega;
using velmora::test::ToneRunner;

TEST(AnalysisWindow, SymmetricHannValuesForBothFrameSizes)
{
    struct Case { std::size_t blocks; std::size_t index; float value; float tolerance; };
    const Case cases[] = {
        {10, 0, 0.0f, 0.0f},
        {10, 1279, 0.0f, 1.0e-7f},
        {10, 639, 0.9999985f, 2.0e-7f},
        {10, 640, 0.9999985f, 2.0e-7f},
        {10, 1, 6.02e-6f, 0.02e-6f},
        {10, 1278, 6.02e-6f, 0.02e-6f},
        {8, 0, 0.0f, 0.0f},
        {8, 1023, 0.0f, 1.0e-7f},
        {8, 511, 0.9999976f, 2.0e-7f},
        {8, 512, 0.9999976f, 2.0e-7f},
    };
    ShiftEngine normal;
    normal.configure(10);
    ShiftEngine economy;
    economy.configure(8);
    for (const Case& c : cases) {
        const ShiftEngine& engine = c.blocks == 10 ? normal : economy;
        EXPECT_NEAR(probe(engine).window()[c.index], c.value, c.tolerance)
            << "N = " << engine.frameSize() << ", index " << c.index;
    }
    // A period of N - 1, not N: the two middle entries are the same float.
    EXPECT_EQ(probe(normal).window()[639], probe(normal).window()[640]);
    EXPECT_EQ(probe(economy).window()[511], probe(economy).window()[512]);
}

TEST(AnalysisSpectrum, SilenceGivesZeroSpectrumAndPower)
{
    auto engine = ShiftEngine::create(10);
    ToneRunner silence(*engine, {});
    silence.runBlocks(12);
    const float* spectrum = engine->spectrum().data();
    EXPECT_TRUE(std::all_of(spectrum, spectrum + engine->frameSize(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(engine->power().begin(), engine->power().end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(engine->peaks().empty());
}

TEST(AnalysisSpectrum, DcInputNeverReachesPowerEntryZero)
{
    auto engine = ShiftEngine::create(8);
    std::array<float, velmora::kBlockSize> block;
    block.fill(0.75f);
    for (int blocks = 0; blocks < 10; ++blocks) {
        engine->writeInput(block.data(), block.size());
        engine->pushBlock();
        engine->analyse();
    }
    EXPECT_NE(engine->spectrum()[0], 0.0f);
    EXPECT_EQ(engine->power()[0], 0.0f);
}

// The Hann main lobe: a tone centred on bin k has its largest power there and about a
// quarter of it on each neighbour. The power is unscaled: (amplitude * N / 4)^2 at the peak.
TEST(AnalysisSpectrum, BinCentredToneHasHannMainLobe)
{
    struct Case { std::size_t blocks; std::uint64_t bin; double amplitude; };
    const Case cases[] = {{10, 40, 0.5}, {10, 300, 1.0}, {8, 17, 0.25}, {8, 400, 0.8}};
    for (const Case& c : cases) {
        auto engine = ShiftEngine::create(c.blocks);
        ToneRunner tone(*engine, {{binOmega(static_cast<double>(c.bin), engine->frameSize()), c.amplitude, 0.3}});
        tone.runUntilSteady();
        const auto& p = engine->power();
        const auto strongest = std::max_element(p.begin(), p.end()) - p.begin();
        EXPECT_EQ(static_cast<std::uint64_t>(strongest), c.bin) << "N = " << engine->frameSize();
        EXPECT_NEAR(p[c.bin - 1] / p[c.bin], 0.25, 0.01) << "bin " << c.bin;
        EXPECT_NEAR(p[c.bin + 1] / p[c.bin], 0.25, 0.01) << "bin " << c.bin;
        const double expected = c.amplitude * static_cast<double>(engine->frameSize()) / 4.0;
        EXPECT_NEAR(p[c.bin], expected * expected, 0.01 * expected * expected) << "bin " << c.bin;
    }
}
