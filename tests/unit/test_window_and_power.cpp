/*
 * Checks the analysis side of ShiftEngine, from window table to spectrum, power and peaks, for
 * frames of 10 blocks (1280 samples) and 8 blocks (1024). Apart from the window test, which only
 * reads a configured engine's table, each test feeds whole blocks until the frame is full and then
 * looks at the last analysis. The input comes either from ToneRunner or from a loop that calls
 * writeInput, pushBlock and analyse in that order for every block. Expected values come from
 * closed formulas for the Hann window, or from a separate pffft transform of the same windowed
 * samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/engine/ShiftEngine.h"
#include "support/AnalysisFixtures.h"
#include "support/ShiftEngineProbe.h"

using velmora::ShiftEngine;
using velmora::test::binOmega;
using velmora::test::ToneRunner;

TEST(AnalysisWindow, SymmetricHannValuesForBothFrameSizes)
{
    struct Case { std::size_t blocks; std::size_t index; float value; float tolerance; };
    // With period N - 1 the peak falls between two entries: for N = 1280 it is at 639.5, so 639
    // and 640 each miss 1 by (pi / 2 / 1279)^2, about 1.5e-6. A period of N would put exactly 1 at
    // index 640 and about 6e-6 at index 1279, both outside the tolerances.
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
    // Twelve blocks are two more than the frame holds, so the whole frame has been written by the
    // time of the checks.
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
    // Shows that the constant did reach the transform; otherwise the zero power below would also
    // hold for an engine that had taken in nothing.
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
        // A real tone puts half its amplitude at the positive frequency and the Hann window
        // averages one half, hence N / 4. For bin 40 at amplitude 0.5 and N = 1280 this is 160, a
        // power of 25600, with about 6400 on each neighbour.
        const double expected = c.amplitude * static_cast<double>(engine->frameSize()) / 4.0;
        EXPECT_NEAR(p[c.bin], expected * expected, 0.01 * expected * expected) << "bin " << c.bin;
    }
}

// The spectrum is unpacked from the transform's own layout: every bin of both frame sizes
// must carry the ordered transform's bits, and its power the fused sum of their squares.
TEST(AnalysisSpectrum, EveryBinHasTheOrderedTransformsBits)
{
    for (std::size_t blocks : {10u, 8u}) {
        auto engine = ShiftEngine::create(blocks);
        const std::size_t n = engine->frameSize();
        // The test's own copy of the last n input samples, oldest first, to be compared with what
        // the engine keeps in its ring.
        std::vector<float> frame(n);
        std::array<float, velmora::kBlockSize> block{};
        std::uint32_t state = 12345u;
        // One block more than a frame, so that the ring has wrapped.
        for (std::size_t b = 0; b <= blocks; ++b) {
            for (float& x : block) {
                // Unsigned overflow wraps, so the sequence is the same on every run. The top 24
                // bits fit a float exactly, and scaling by 2^-23 and subtracting 1 gives values
                // from -1 up to just below 1 without rounding.
                state = state * 1664525u + 1013904223u;
                x = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
            }
            // Moves the frame one block towards the front before the new block goes in at the end;
            // the ranges overlap, which std::copy allows when the destination starts before the
            // source.
            std::copy(frame.begin() + velmora::kBlockSize, frame.end(), frame.begin());
            std::copy(block.begin(), block.end(), frame.end() - velmora::kBlockSize);
            engine->writeInput(block.data(), block.size());
            engine->pushBlock();
            engine->analyse();
        }
        velmora::FftPlan plan(n);
        velmora::AlignedFloats in(n), out(n), work(n);
        for (std::size_t i = 0; i < n; ++i) in[i] = frame[i] * velmora::probe(*engine).window()[i];
        pffft_transform_ordered(plan.get(), in.data(), out.data(), work.data(), PFFFT_FORWARD);
        const float* spectrum = engine->spectrum().data();
        for (std::size_t i = 0; i < n; ++i) {
            // Compares bytes because == would accept -0.0 for 0.0.
            ASSERT_EQ(std::memcmp(&spectrum[i], &out[i], sizeof(float)), 0) << "N = " << n << ", element " << i;
        }
        EXPECT_EQ(engine->power()[0], 0.0f);
        // In pffft's ordered real layout elements 0 and 1 are the real DC and Nyquist values, so
        // re/im pairs start at k = 1 and end at n / 2 - 1.
        for (std::size_t k = 1; k < n / 2; ++k) {
            // The order of the operands matters: the imaginary square is rounded first, then the
            // real square is added with a single rounding. Swapping the two can change the last
            // bit and fail the exact comparison.
            const float expected = std::fma(out[2 * k], out[2 * k], out[2 * k + 1] * out[2 * k + 1]);
            ASSERT_EQ(engine->power()[k], expected) << "N = " << n << ", bin " << k;
        }
    }
}
