#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/common/Angles.h"
#include "dsp/common/TransformLayout.h"
#include "dsp/engine/ShiftEngine.h"
#include "dsp/synthesis/FastSinCos.h"
#include "support/AllocationCounter.h"
#include "support/FloatBits.h"
#include "support/Signals.h"
#include "support/ShiftEngineProbe.h"

using velmora::ShiftEngine;
using velmora::VoiceShifter;
using velmora::kBlockSize;
using velmora::kVoiceCount;

namespace {

constexpr double kSampleRate = 48000.0;

// A shifter's synthesis spectrum (kept in the transform library's own layout) in the ordered
// real layout [DC, Nyquist, re1, im1, ...], through the layout's own description.
std::vector<float> orderedSynthesis(const VoiceShifter& s)
{
    namespace layout = velmora::layout;
    const std::size_t n = probe(s).frameSize();
    const float* own = probe(s).spectrum().data();
    std::vector<float> ordered(n);
    const std::size_t perBand = layout::binsPerBand(n);
    for (std::size_t g = 0; g < n / layout::kGroupFloats; ++g) {
        for (std::size_t band = 0; band < layout::kBands; ++band) {
            for (std::size_t l = 0; l < 4; ++l) {
                const float* slot = own + layout::kGroupFloats * g + layout::kBandFloats * band;
                const std::size_t bin = layout::binAt(band, g, l, perBand);
                if (bin == 0) {
                    ordered[0] = slot[l];      // DC
                    ordered[1] = slot[l + 4];  // Nyquist
                } else {
                    ordered[2 * bin] = slot[l];
                    ordered[2 * bin + 1] = slot[l + 4];
                }
            }
        }
    }
    return ordered;
}

// An engine fed block by block from a fixed signal, with the analysis steps the block
// processor runs before the voices.
class EngineRig {
public:
    EngineRig(std::size_t blocks, std::vector<float> signal)
        : engine(ShiftEngine::create(blocks)), signal_(std::move(signal))
    {
    }

    // Analyses the next block of the signal (zeros past its end).
    void analyseNextBlock()
    {
        std::array<float, kBlockSize> block;
        for (float& sample : block) {
            sample = position_ < signal_.size() ? signal_[position_] : 0.0f;
            ++position_;
        }
        engine->writeInput(block.data(), block.size());
        engine->pushBlock();
        engine->analyse();
        engine->findPeaks();
    }

    VoiceShifter& shifter(std::size_t voice) { return probe(engine).shifter(voice); }

    // Renders `voice` alone at `shift` into 128 samples of `out`.
    void render(std::size_t voice, float shift, float* out)
    {
        for (std::size_t other = 0; other < kVoiceCount; ++other) engine->setVoiceActive(other, other == voice);
        engine->setVoiceShift(voice, shift);
        engine->renderVoices();
        std::copy(engine->voiceOut()[voice].begin(), engine->voiceOut()[voice].end(), out);
    }

    std::unique_ptr<ShiftEngine> engine;

private:
    std::vector<float> signal_;
    std::size_t position_ = 0;
};

// Length of the live part of the stretched time line: up to the end of the last frame added,
// N + the hops between the oldest frame in use and that frame.
std::size_t liveLength(const VoiceShifter& s)
{
    std::size_t length = probe(s).frameSize();
    for (std::size_t i = 1; i + 1 < probe(s).hopHistory().size(); ++i) length += probe(s).hopHistory()[i];
    return length;
}

// Every bin's last rotation.
std::vector<float> lastRotations(const ShiftEngine& engine, std::size_t voice)
{
    std::vector<float> rotations(engine.binCount(), 0.0f);
    for (std::size_t b = 1; b < engine.binCount(); ++b) rotations[b] = probe(engine).rotations().lastRotationAt(voice, b);
    return rotations;
}

// Voice `voice`'s value at peak `peak` in one of the engine's lane arrays.
float lane(const std::vector<float>& lanes, std::size_t peak, std::size_t voice = 0)
{
    return lanes[velmora::laneIndex(peak, voice)];
}

// The shifter's carried state, for before-and-after comparisons.
struct ShifterState {
    std::vector<std::uint64_t> hops;
    std::vector<float> phases;
    std::vector<float> ola;  // the live time line
    double remainder;

    ShifterState(const ShiftEngine& engine, std::size_t voice)
        : ShifterState(probe(engine).shifter(voice), lastRotations(engine, voice))
    {
    }
    ShifterState(const VoiceShifter& s, std::vector<float> rotations)
        : hops(probe(s).hopHistory()),
          phases(std::move(rotations)),
          ola(s.stretched(), s.stretched() + liveLength(s)),
          remainder(probe(s).hopRemainder())
    {
    }
    bool operator==(const ShifterState& o) const
    {
        return hops == o.hops && phases == o.phases && ola == o.ola && remainder == o.remainder;
    }
};

// Float product and difference, each rounded once, whatever the compiler does with float code.
float rotatedRe(float c, float d, float re, float im)
{
    const float a = static_cast<float>(static_cast<double>(c) * re);
    const float b = static_cast<float>(static_cast<double>(d) * im);
    return static_cast<float>(static_cast<double>(a) - b);
}

float rotatedIm(float c, float d, float re, float im)
{
    const float a = static_cast<float>(static_cast<double>(d) * re);
    const float b = static_cast<float>(static_cast<double>(c) * im);
    return static_cast<float>(static_cast<double>(a) + b);
}

float gainFor(float gainBase, std::uint64_t frameSize)
{
    const float n = static_cast<float>(frameSize);
    return gainBase / (n * n);
}

// After one process call: the new frame, windowed and scaled, was added at `frameStart` onto
// the live time line `before` (nothing beyond its end), and the time line then starts
// `dropped` samples later. Checked from the sample before the frame on, the earliest that a
// read-out can still take; the shifter need not keep the ones before it.
void expectFrameAddedThenDropped(const std::vector<float>& before, const VoiceShifter& s,
                                 const ShiftEngine& engine, float gain, std::size_t frameStart, std::size_t dropped)
{
    const std::size_t end = frameStart + probe(s).frameSize();
    ASSERT_EQ(liveLength(s), end - dropped);
    std::size_t wrong = 0;
    for (std::size_t j = frameStart - 1 - dropped; j + dropped < end; ++j) {
        const std::size_t source = j + dropped;  // index before the block
        float expected = source < before.size() ? before[source] : 0.0f;
        if (source >= frameStart) {
            const std::size_t i = source - frameStart;
            expected = std::fma(gain, probe(engine).window()[i] * probe(engine).synthesised()[i], expected);
        }
        if (s.stretched()[j] != expected && ++wrong <= 3) {
            ADD_FAILURE() << "time line [" << j << "] = " << s.stretched()[j] << ", expected " << expected;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

TEST(VoiceShifter, ShiftZeroKeepsTheHopsAndReadsWholeSamples)
{
    EngineRig rig(10, velmora::test::noise(kBlockSize * 20, 11));
    VoiceShifter& s = rig.shifter(0);
    const float gain = gainFor(128.0f * 2.6666667f, 1280);
    for (int block = 0; block < 14; ++block) {
        rig.analyseNextBlock();
        const ShifterState before(*rig.engine, 0);
        float out[kBlockSize];
        rig.render(0, 0.0f, out);

        EXPECT_EQ(probe(s).hopHistory(), std::vector<std::uint64_t>(10, 128)) << block;
        EXPECT_EQ(probe(s).hopRemainder(), 0.0) << block;
        // Frame at 1152 ... 2431 (the part from 2304 on written afresh), then the time line
        // starts 128 later.
        expectFrameAddedThenDropped(before.ola, s, *rig.engine, gain, 1152, 128);
        // Read positions 1152 ... 1279 with weight 0: the samples themselves (now at 1024...).
        for (std::size_t i = 0; i < kBlockSize; ++i) ASSERT_EQ(out[i], s.stretched()[1024 + i]) << block << " " << i;
        // The rotation advances by 128 samples of each peak's frequency from the bin's last one.
        for (std::size_t p = 0; p < rig.engine->peaks().size(); ++p) {
            const auto peak = rig.engine->peaks()[p];
            const float x = std::fma(peak.omega, 128.0f, -peak.phaseDelta) + before.phases[peak.bin];
            ASSERT_EQ(lane(probe(*rig.engine).rotations().historyLanes(), p), std::fma(-std::round(x * 0.15915494f), 6.2831855f, x)) << block;
        }
        // No cut at r = 1; DC and Nyquist stay empty.
        const std::vector<float> synthesis = orderedSynthesis(s);
        EXPECT_EQ(synthesis[0], 0.0f);
        EXPECT_EQ(synthesis[1], 0.0f);
        EXPECT_NE(synthesis[2 * 639], 0.0f);
    }
}

// Every bin of `voice`'s synthesis spectrum is its region's bin of the frame rotated by the
// voice's turn at the region's peak, below the voice's limit, and +0 from it up and at DC.
void expectRegionsRotated(const ShiftEngine& e, std::size_t voice, const char* label)
{
    const VoiceShifter& s = probe(e).shifter(voice);
    const std::vector<float> ordered = orderedSynthesis(s);
    const float* synthesis = ordered.data();
    const std::uint64_t limit = s.limit();
    std::uint64_t lower = 1;
    for (std::size_t p = 0; p < e.peaks().size(); ++p) {
        const float cosine = probe(e).peakCos(voice, p);
        const float sine = probe(e).peakSin(voice, p);
        for (std::uint64_t b = lower; b <= e.peaks()[p].regionEnd; ++b) {
            ASSERT_EQ(probe(e).rotations().lastRotationAt(voice, b), lane(probe(e).rotations().historyLanes(), p, voice))
                << label << ", voice " << voice << ", bin " << b;
            const float re = e.spectrum()[2 * b];
            const float im = e.spectrum()[2 * b + 1];
            const float expectedRe = b < limit ? rotatedRe(cosine, sine, re, im) : 0.0f;
            const float expectedIm = b < limit ? rotatedIm(cosine, sine, re, im) : 0.0f;
            ASSERT_EQ(std::memcmp(&synthesis[2 * b], &expectedRe, sizeof(float)), 0)
                << label << ", voice " << voice << ", bin " << b << ": " << synthesis[2 * b] << " for " << expectedRe;
            ASSERT_EQ(std::memcmp(&synthesis[2 * b + 1], &expectedIm, sizeof(float)), 0)
                << label << ", voice " << voice << ", bin " << b << ": " << synthesis[2 * b + 1] << " for "
                << expectedIm;
        }
        lower = e.peaks()[p].regionEnd + 1;
    }
    EXPECT_EQ(lower, e.binCount()) << "the regions tile bins 1 ... N/2 - 1";
    // DC and Nyquist stay empty: +0.
    EXPECT_EQ(std::memcmp(&synthesis[0], "\0\0\0\0\0\0\0\0", 2 * sizeof(float)), 0) << label;
}

TEST(VoiceShifter, RegionsTakeTheirPeaksRotationAndTheLimitCutsAboveIt)
{
    // limit = ceil(N / 2 * 128 / H): cuts at N / 4, at points across the upper half, and none.
    struct Case { std::size_t blocks; float shift; std::uint64_t limit; };
    const Case cases[] = {{10, 7.0f, 428}, {10, 3.0f, 539}, {10, 12.0f, 320}, {10, 0.0f, 640}, {8, 4.0f, 407}};
    for (const Case& c : cases) {
        EngineRig rig(c.blocks, velmora::test::noise(kBlockSize * 16, 12));
        for (int block = 0; block < 12; ++block) {
            rig.analyseNextBlock();
            float out[kBlockSize];
            rig.render(0, c.shift, out);
        }
        ASSERT_EQ(rig.shifter(0).limit(), c.limit) << "shift " << c.shift;
        ASSERT_GT(rig.engine->peaks().size(), 10u);
        expectRegionsRotated(*rig.engine, 0, "one voice");
    }
}

TEST(VoiceShifter, VoicesRenderedTogetherEachTakeTheirOwnLaneUpToTheirOwnLimit)
{
    // The voices rendered at once, their limits in every order, tied, and reaching the top:
    // each one's spectrum is as if it were rendered alone.
    struct Case { const char* label; std::array<bool, kVoiceCount> active; std::array<float, kVoiceCount> shifts; };
    const Case cases[] = {
        {"four, limits apart", {true, true, true, true}, {7.0f, 3.0f, 12.0f, -5.0f}},
        {"four, two tied and none cut", {true, true, true, true}, {0.0f, 12.0f, 12.0f, -2.0f}},
        {"four, all cut", {true, true, true, true}, {4.0f, 3.0f, 7.0f, 12.0f}},
        {"three", {true, false, true, true}, {3.0f, 0.0f, 12.0f, 7.0f}},
        {"two", {false, true, false, true}, {0.0f, 12.0f, 0.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        for (std::size_t blocks : {std::size_t{10}, std::size_t{8}}) {
            EngineRig rig(blocks, velmora::test::noise(kBlockSize * 16, 12));
            for (int block = 0; block < 12; ++block) {
                rig.analyseNextBlock();
                for (std::size_t v = 0; v < kVoiceCount; ++v) {
                    rig.engine->setVoiceActive(v, c.active[v]);
                    rig.engine->setVoiceShift(v, c.shifts[v]);
                }
                rig.engine->renderVoices();
            }
            ASSERT_GT(rig.engine->peaks().size(), 10u);
            for (std::size_t v = 0; v < kVoiceCount; ++v) {
                if (c.active[v]) expectRegionsRotated(*rig.engine, v, c.label);
            }
        }
    }
}

TEST(VoiceShifter, HopHistoryAtShiftSevenTracksTheStretchedHop)
{
    const double hop = std::exp2(7.0 / 12.0) * 128.0;  // 191.78
    EngineRig rig(10, velmora::test::noise(kBlockSize * 210, 13));
    VoiceShifter& s = rig.shifter(0);
    const float gain = gainFor(static_cast<float>(hop) * 2.6666667f, 1280);
    std::uint64_t hopSum = 0;
    for (int block = 1; block <= 200; ++block) {
        rig.analyseNextBlock();
        const ShifterState before(*rig.engine, 0);
        float out[kBlockSize];
        rig.render(0, 7.0f, out);

        const std::uint64_t newHop = probe(s).hopHistory().back();
        ASSERT_TRUE(newHop == 191 || newHop == 192) << newHop;
        hopSum += newHop;
        ASSERT_LE(std::fabs(static_cast<double>(hopSum) - block * hop), 0.5) << block;
        ASSERT_GE(probe(s).hopRemainder(), -0.5);
        ASSERT_LT(probe(s).hopRemainder(), 0.5);
        // The oldest hop left, newHop came in, and the frame went to the sum of all but newHop.
        ASSERT_TRUE(std::equal(before.hops.begin() + 1, before.hops.end(), probe(s).hopHistory().begin()));
        std::size_t frameStart = 0;
        for (std::size_t i = 0; i + 1 < probe(s).hopHistory().size(); ++i) frameStart += probe(s).hopHistory()[i];
        const std::size_t dropped = probe(s).hopHistory().front();
        expectFrameAddedThenDropped(before.ola, s, *rig.engine, gain, frameStart, dropped);
        // Read-out from the time line as it was before it moved on, starting at the frame plus
        // the carried fraction and stepping by r.
        auto unmoved = [&](std::size_t j) { return s.stretched()[j - dropped]; };
        const float start = static_cast<float>(before.remainder) + static_cast<float>(frameStart);
        const float ratio = static_cast<float>(hop / 128.0);
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const float position = std::fma(static_cast<float>(i), ratio, start);
            const std::size_t j = static_cast<std::size_t>(position);
            const float weight = position - static_cast<float>(j);
            ASSERT_EQ(out[i], std::fma(weight, unmoved(j + 1) - unmoved(j), unmoved(j))) << block << " " << i;
        }
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(probe(s).hopHistory().size(), 10u);
}

TEST(VoiceShifter, ShiftsBeyondAnOctaveGiveExactlyTheOctave)
{
    struct Case { float beyond, octave; std::uint64_t hop; };
    const Case cases[] = {{13.0f, 12.0f, 256}, {-13.0f, -12.0f, 64}, {40.0f, 12.0f, 256}};
    for (const Case& c : cases) {
        EngineRig rig(8, velmora::test::noise(kBlockSize * 30, 14));
        for (int block = 0; block < 30; ++block) {
            rig.analyseNextBlock();
            float a[kBlockSize], b[kBlockSize];
            rig.render(0, c.beyond, a);
            rig.render(1, c.octave, b);
            ASSERT_TRUE(std::equal(a, a + kBlockSize, b)) << c.beyond << " block " << block;
        }
        EXPECT_TRUE(ShifterState(*rig.engine, 0) == ShifterState(*rig.engine, 1)) << c.beyond;
        EXPECT_EQ(probe(rig.shifter(1)).hopHistory(), std::vector<std::uint64_t>(8, c.hop)) << c.octave;
        EXPECT_EQ(probe(rig.shifter(1)).hopRemainder(), 0.0) << c.octave;
    }
}

TEST(VoiceShifter, InactiveVoiceGivesZerosAndKeepsItsState)
{
    const auto input = velmora::test::noise(kBlockSize * 12, 15);
    EngineRig rig(10, input);
    EngineRig twin(10, input);
    const std::array<float, kVoiceCount> shifts = {0.0f, 5.0f, -7.0f, 3.0f};
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) {
        rig.engine->setVoiceShift(voice, shifts[voice]);
        rig.engine->setVoiceActive(voice, voice % 2 == 0);
    }
    for (int block = 0; block < 12; ++block) {
        rig.analyseNextBlock();
        twin.analyseNextBlock();
        const ShifterState voice1(*rig.engine, 1), voice3(*rig.engine, 3);
        for (auto& out : probe(rig.engine).voiceOut()) out.fill(1.0f);
        {
            const velmora::test::AllocationWatch watch;
            rig.engine->renderVoices();
            EXPECT_EQ(watch.stats().allocations, 0u);
        }
        for (std::size_t voice : {1u, 3u}) {
            for (float sample : rig.engine->voiceOut()[voice]) ASSERT_EQ(sample, 0.0f) << "voice " << voice;
        }
        EXPECT_TRUE(ShifterState(*rig.engine, 1) == voice1);
        EXPECT_TRUE(ShifterState(*rig.engine, 3) == voice3);
        // The active voices render what their own shift gives.
        for (std::size_t voice : {0u, 2u}) {
            float expected[kBlockSize];
            twin.render(voice, shifts[voice], expected);
            ASSERT_TRUE(std::equal(expected, expected + kBlockSize, rig.engine->voiceOut()[voice].begin()))
                << "voice " << voice << " block " << block;
        }
    }
}

TEST(VoiceShifter, SilenceDecaysToExactZerosWithinNOverR)
{
    struct Case { std::size_t blocks; float shift; double ratio; };
    const Case cases[] = {{10, 0.0f, 1.0}, {10, 12.0f, 2.0}, {10, -12.0f, 0.5}, {10, 7.0f, std::exp2(7.0 / 12.0)},
                          {8, 0.0f, 1.0}, {8, 12.0f, 2.0}, {8, -12.0f, 0.5}, {8, -5.0f, std::exp2(-5.0 / 12.0)}};
    for (const Case& c : cases) {
        const std::size_t loudBlocks = 30;
        EngineRig rig(c.blocks, velmora::test::noise(kBlockSize * loudBlocks, 16));
        const std::size_t n = rig.engine->frameSize();
        const std::size_t decay = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / c.ratio));
        std::vector<float> out;
        std::size_t firstEmpty = 0;
        for (std::size_t block = 0; block < loudBlocks + (n + 2 * decay) / kBlockSize + 4; ++block) {
            rig.analyseNextBlock();
            if (firstEmpty == 0 && rig.engine->peaks().empty()) firstEmpty = block;
            out.resize(out.size() + kBlockSize);
            rig.render(0, c.shift, out.data() + block * kBlockSize);
        }
        ASSERT_GT(firstEmpty, loudBlocks) << "the frame empties once N silent samples are in";
        const std::size_t from = firstEmpty * kBlockSize;
        const auto tail = std::find_if(out.begin() + from, out.end(), [](float v) { return v != 0.0f; });
        EXPECT_NE(tail, out.end()) << "the older frames still sound after the peaks are gone";
        const auto lastNonZero = std::find_if(out.rbegin(), out.rend(), [](float v) { return v != 0.0f; });
        const std::size_t end = static_cast<std::size_t>(out.rend() - lastNonZero);
        EXPECT_LE(end, from + decay) << "N = " << n << ", shift " << c.shift;
    }
}

TEST(VoiceShifter, SteadyToneComesOutAtItsFrequencyTimesTheRatio)
{
    const double inputHz = 441.7;
    struct Case { std::size_t blocks; float shift; };
    const Case cases[] = {{10, 12.0f}, {10, -12.0f}, {10, 7.0f}, {8, 12.0f}, {8, -12.0f}, {8, 7.0f}};
    for (const Case& c : cases) {
        const std::size_t totalBlocks = 300;
        EngineRig rig(c.blocks, velmora::test::sine(inputHz, kSampleRate, kBlockSize * totalBlocks, 0.5f));
        std::vector<float> out(kBlockSize * totalBlocks);
        for (std::size_t block = 0; block < totalBlocks; ++block) {
            rig.analyseNextBlock();
            rig.render(0, c.shift, out.data() + block * kBlockSize);
        }
        const double expectedHz = inputHz * std::exp2(c.shift / 12.0);
        const std::size_t span = 16384;
        const double measured = velmora::test::dominantFrequency(out, out.size() - span, span, kSampleRate,
                                                                 expectedHz * 0.8, expectedHz * 1.25);
        const double error = velmora::test::cents(measured, expectedHz);
        std::printf("[ measured ] N = %zu, shift %+g: %.3f Hz for %.3f Hz, %+.4f cents\n", c.blocks * kBlockSize,
                    c.shift, measured, expectedHz, error);
        EXPECT_LT(std::fabs(error), 1.0) << "N = " << c.blocks * kBlockSize << ", shift " << c.shift;
    }
}

TEST(VoiceShifter, VoicesRenderedTogetherMatchEachRenderedAlone)
{
    // Per block, which voices render: voices paused without a clear keep rotations from an
    // older frame than the others, and frames without peaks (the silent stretch) keep every
    // voice's rotations as they were.
    const auto loud = velmora::test::noise(kBlockSize * 20, 17);
    std::vector<float> input(loud);
    input.resize(kBlockSize * 34, 0.0f);
    const auto again = velmora::test::noise(kBlockSize * 16, 18);
    input.insert(input.end(), again.begin(), again.end());
    const std::size_t blocks = input.size() / kBlockSize;
    auto active = [](std::size_t voice, std::size_t block) -> std::uint8_t {
        switch (voice) {
        case 0: return 1;
        case 1: return block < 6 || block > 9;
        case 2: return block % 3 != 1;
        default: return block >= 12 && block < 40;
        }
    };
    const std::array<float, 4> shifts = {4.0f, -7.0f, 12.0f, -2.5f};
    EngineRig together(10, input);
    EngineRig alone(10, input);
    for (std::size_t voice = 0; voice < 4; ++voice) together.engine->setVoiceShift(voice, shifts[voice]);
    bool sawEmptyFrame = false;
    for (std::size_t block = 0; block < blocks; ++block) {
        together.analyseNextBlock();
        alone.analyseNextBlock();
        sawEmptyFrame = sawEmptyFrame || together.engine->peaks().empty();
        for (std::size_t voice = 0; voice < 4; ++voice) together.engine->setVoiceActive(voice, active(voice, block));
        together.engine->renderVoices();
        for (std::size_t voice = 0; voice < 4; ++voice) {
            if (!active(voice, block)) continue;
            float expected[kBlockSize];
            alone.render(voice, shifts[voice], expected);
            ASSERT_TRUE(std::equal(expected, expected + kBlockSize, together.engine->voiceOut()[voice].begin()))
                << "voice " << voice << " block " << block;
            ASSERT_TRUE(lastRotations(*alone.engine, voice) == lastRotations(*together.engine, voice))
                << "voice " << voice << " block " << block;
        }
    }
    EXPECT_TRUE(sawEmptyFrame);
}

TEST(VoiceShifter, RotationsAdvanceOverTheHopWrapAndGiveTheirCosinesAndSines)
{
    // Each rendered voice's rotation at peak i is its last rotation at the peak's bin advanced
    // by omega * hop - phase delta, wrapped, with the cosine and sine of the result: for odd
    // and even peak counts, and with every voice's last rotations in the shared lanes or some
    // in a paused voice's own arrays.
    const auto input = velmora::test::noise(kBlockSize * 40, 23);
    const std::array<float, 4> shifts = {4.0f, -7.0f, 12.0f, -2.5f};
    EngineRig rig(10, input);
    for (std::size_t voice = 0; voice < 4; ++voice) rig.engine->setVoiceShift(voice, shifts[voice]);
    const ShiftEngine& e = *rig.engine;
    bool sawCount[2] = {false, false};
    bool sawPaused = false;
    for (std::size_t block = 0; block < input.size() / kBlockSize; ++block) {
        rig.analyseNextBlock();
        const bool paused = block % 5 == 3;  // voice 2 out for a frame now and then
        sawPaused = sawPaused || (paused && block > 5);
        for (std::size_t voice = 0; voice < 4; ++voice) rig.engine->setVoiceActive(voice, !(paused && voice == 2));
        std::vector<std::vector<float>> last;
        for (std::size_t voice = 0; voice < 4; ++voice) last.push_back(lastRotations(e, voice));
        rig.engine->renderVoices();
        const std::size_t peaks = e.peaks().size();
        if (peaks == 0) continue;
        sawCount[peaks % 2] = true;
        for (std::size_t voice = 0; voice < 4; ++voice) {
            if (paused && voice == 2) continue;
            const float hop = static_cast<float>(rig.shifter(voice).previousHop());
            for (std::size_t i = 0; i < peaks; ++i) {
                const velmora::SpectralPeak peak = e.peaks()[i];
                const float expected =
                    velmora::wrapPhaseNearest(std::fma(peak.omega, hop, -peak.phaseDelta) + last[voice][peak.bin]);
                const velmora::CosSin turned = velmora::fastSinCos(expected);
                ASSERT_EQ(velmora::test::bitsOf(lane(probe(e).rotations().historyLanes(), i, voice)),
                          velmora::test::bitsOf(expected))
                    << "block " << block << ", voice " << voice << ", peak " << i << " of " << peaks;
                ASSERT_EQ(velmora::test::bitsOf(probe(e).peakCos(voice, i)), velmora::test::bitsOf(turned.cosine))
                    << "block " << block << ", voice " << voice << ", peak " << i;
                ASSERT_EQ(velmora::test::bitsOf(probe(e).peakSin(voice, i)), velmora::test::bitsOf(turned.sine))
                    << "block " << block << ", voice " << voice << ", peak " << i;
            }
        }
    }
    EXPECT_TRUE(sawCount[0] && sawCount[1]) << "both parities of the peak count";
    EXPECT_TRUE(sawPaused);
}
