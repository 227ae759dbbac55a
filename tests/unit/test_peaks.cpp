#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dsp/common/Angles.h"
#include "dsp/engine/ShiftEngine.h"
#include "support/AllocationCounter.h"
#include "support/AnalysisFixtures.h"
#include "support/ShiftEngineProbe.h"

using velmora::ShiftEngine;
using velmora::SpectralPeak;
using velmora::test::binOmega;
using velmora::test::peakAt;
using velmora::test::ToneRunner;

namespace {

using velmora::kPi;

// An analysis-only engine of N = 1024 (512 bins) with a hand-made power spectrum.
struct PowerFixture {
    ShiftEngine engine;

    explicit PowerFixture(const std::vector<std::pair<std::size_t, float>>& bins)
    {
        engine.configure(8);
        for (const auto& [bin, value] : bins) probe(engine).power()[bin] = value;
    }

    std::vector<std::uint64_t> peakBins() const
    {
        std::vector<std::uint64_t> bins;
        for (const SpectralPeak p : engine.peaks()) bins.push_back(p.bin);
        return bins;
    }
};

// Bin `bin` of an ordered real spectrum set to re + i im.
void setBin(velmora::AlignedFloats& spectrum, std::size_t bin, float re, float im)
{
    spectrum[2 * bin] = re;
    spectrum[2 * bin + 1] = im;
}

}  // namespace

TEST(SpectralPeaks, ScanRulesAtPlateausAndEdges)
{
    using Bins = std::vector<std::uint64_t>;
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, float>> power;
        Bins expected;
    };
    const Case cases[] = {
        {"silence", {}, {}},
        {"bin 1 against the zero of bin 0", {{1, 2.0f}}, {1}},
        {"bin 1 equal to bin 2 is the plateau's first bin", {{1, 2.0f}, {2, 2.0f}}, {1}},
        {"bin 1 below bin 2", {{1, 1.0f}, {2, 2.0f}}, {2}},
        {"two-bin plateau: the lower bin only", {{100, 3.0f}, {101, 3.0f}}, {100}},
        {"three-bin plateau: the lowest bin only", {{200, 3.0f}, {201, 3.0f}, {202, 3.0f}}, {200}},
        {"a rise onto a plateau after a step", {{300, 1.0f}, {301, 2.0f}, {302, 2.0f}}, {301}},
        {"last bin above its left neighbour", {{510, 1.0f}, {511, 2.0f}}, {511}},
        {"last bin equal to its left neighbour", {{510, 2.0f}, {511, 2.0f}}, {510}},
        {"last bin alone", {{511, 0.5f}}, {511}},
        {"local maxima of different heights", {{5, 1.0f}, {6, 4.0f}, {7, 2.0f}, {8, 3.0f}, {9, 1.0f}}, {6, 8}},
    };
    for (const Case& c : cases) {
        PowerFixture fixture(c.power);
        fixture.engine.findPeaks();
        EXPECT_EQ(fixture.peakBins(), c.expected) << c.name;
    }
}

TEST(SpectralPeaks, ScanFindsEveryPeakOfRandomSpectra)
{
    // Few distinct values, so that plateaus and peaks in every position of a run of bins occur.
    const float levels[] = {0.0f, 1.0f, 2.0f, 3.0f};
    std::uint32_t state = 12345u;
    for (int trial = 0; trial < 200; ++trial) {
        PowerFixture fixture({});
        auto& power = probe(fixture.engine).power();
        for (std::size_t k = 1; k < power.size(); ++k) {
            state = state * 1664525u + 1013904223u;
            power[k] = levels[(state >> 16) % std::size(levels)];
        }
        std::vector<std::uint64_t> expected;
        for (std::size_t k = 1; k < power.size(); ++k) {
            const float right = k + 1 < power.size() ? power[k + 1] : 0.0f;
            if (power[k] > power[k - 1] && power[k] >= right) expected.push_back(k);
        }
        fixture.engine.findPeaks();
        ASSERT_EQ(fixture.peakBins(), expected) << "trial " << trial;
    }
}

TEST(SpectralPeaks, RegionsReachHalfwayToTheNextPeakRoundedDown)
{
    PowerFixture fixture({{3, 1.0f}, {10, 1.0f}, {13, 1.0f}, {15, 1.0f}, {400, 1.0f}});
    fixture.engine.findPeaks();
    const auto& peaks = fixture.engine.peaks();
    ASSERT_EQ(peaks.size(), 5u);
    const std::uint64_t expectedEnds[] = {6, 11, 14, 207, 511};
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        EXPECT_EQ(peaks[i].regionEnd, expectedEnds[i]) << "peak at bin " << peaks[i].bin;
    }
}

TEST(SpectralPeaks, DensestPeakListFitsWithoutAllocating)
{
    PowerFixture fixture({});
    for (std::size_t k = 1; k < fixture.engine.binCount(); k += 2) probe(fixture.engine).power()[k] = 1.0f;
    const std::uint32_t* storage = fixture.engine.peaks().bins.data();
    velmora::test::AllocationStats stats;
    {
        velmora::test::AllocationWatch watch;
        fixture.engine.findPeaks();
        fixture.engine.findPeaks();  // refilling after the implicit emptying, too
        stats = watch.stats();
    }
    EXPECT_EQ(stats.allocations, 0u);
    EXPECT_EQ(fixture.engine.peaks().size(), fixture.engine.binCount() / 2);
    EXPECT_EQ(fixture.engine.peaks().bins.data(), storage);
}

TEST(SpectralPeaks, PhaseDeltaIsTheAngleOfCurrentTimesConjugatePrevious)
{
    struct Case { float reX, imX, reP, imP, expected; };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f, 1.5707964f},     // i * conj(1) = i
        {-1.0f, 0.0f, 0.0f, -1.0f, -1.5707964f},  // -1 * conj(-i) = -i
        {-2.0f, 0.0f, 3.0f, 0.0f, kPi},           // opposite directions
        {1.0f, 1.0f, 1.0f, -1.0f, 1.5707964f},    // +45 deg against -45 deg
        {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},           // no current value: angle of 0
    };
    for (const Case& c : cases) {
        PowerFixture fixture({{50, 1.0f}});
        setBin(probe(fixture.engine).spectrum(), 50, c.reX, c.imX);
        setBin(probe(fixture.engine).prevSpectrum(), 50, c.reP, c.imP);
        fixture.engine.findPeaks();
        ASSERT_EQ(fixture.engine.peaks().size(), 1u);
        EXPECT_NEAR(fixture.engine.peaks()[0].phaseDelta, c.expected, 1.0e-6f)
            << "X = " << c.reX << " + " << c.imX << "i, P = " << c.reP << " + " << c.imP << "i";
    }
}

// Each part of X * conj(P) rounds one product and fuses the other: the real part rounds
// ImX * ImP, the imaginary part rounds ReX * ImP. These operands make the other choices
// differ in the last bit, so a different pairing shows.
TEST(SpectralPeaks, CrossProductRoundsTheSecondProductOnly)
{
    const float reX = 0x1.00002ep+0f, imX = 0x1.fffff8p-1f;
    const float reP = 1.0f, imP = -0x1.ffffd8p-1f;
    const float realPart = std::fma(reX, reP, imX * imP);
    const float imagPart = std::fma(imX, reP, -(reX * imP));
    ASSERT_NE(realPart, std::fma(imX, imP, reX * reP));
    ASSERT_NE(imagPart, std::fma(-reX, imP, imX * reP));

    PowerFixture fixture({{7, 1.0f}});
    setBin(probe(fixture.engine).spectrum(), 7, reX, imX);
    setBin(probe(fixture.engine).prevSpectrum(), 7, reP, imP);
    fixture.engine.findPeaks();
    ASSERT_EQ(fixture.engine.peaks().size(), 1u);
    EXPECT_EQ(probe(fixture.engine).peakCross()[0], realPart);
    EXPECT_EQ(probe(fixture.engine).peakCross()[fixture.engine.binCount() + 0], imagPart);
}

// A phase advance that deviates from the bin centre's by d gives omega = centre + d / 128,
// with d wrapped into [-pi, pi) first, so a deviation beyond pi folds back.
TEST(SpectralPeaks, OmegaFromTheWrappedPhaseDeviation)
{
    struct Case { std::size_t bin; float advance; double expectedDeviation; };
    const Case cases[] = {
        {8, 0.3f, 0.3},                 // centre advance 2 pi: deviation as given
        {8, -0.3f, -0.3},
        {8, 3.0f, 3.0},
        {8, -3.0f, -3.0},
        {100, kPi - 0.5f, -0.5},        // centre advance 25 pi, i.e. pi after wrapping
        {100, -kPi + 0.5f, 0.5},
        {3, 0.0f, -0.75 * 3.14159265358979},  // centre advance 3 pi / 4
        {5, 0.0f, 0.75 * 3.14159265358979},   // centre advance 5 pi / 4 folds to -3 pi / 4
        {4, 0.0f, -3.14159265358979},         // deviation exactly -pi: the interval is [-pi, pi)
    };
    for (const Case& c : cases) {
        PowerFixture fixture({{c.bin, 1.0f}});
        setBin(probe(fixture.engine).prevSpectrum(), c.bin, 1.0f, 0.0f);
        setBin(probe(fixture.engine).spectrum(), c.bin, std::cos(c.advance), std::sin(c.advance));
        fixture.engine.findPeaks();
        ASSERT_EQ(fixture.engine.peaks().size(), 1u);
        const SpectralPeak peak = fixture.engine.peaks()[0];
        EXPECT_NEAR(peak.phaseDelta, c.advance, 1.0e-6f);
        const double expected = binOmega(static_cast<double>(c.bin), 1024) + c.expectedDeviation / 128.0;
        EXPECT_NEAR(peak.omega, expected, 1.0e-6) << "bin " << c.bin << ", advance " << c.advance;
    }
}

TEST(SpectralPeaks, SteadyToneFrequencyFromTwoFullFrames)
{
    struct Case { std::size_t blocks; double bin; std::uint64_t peakBin; double tolerance; };
    const Case cases[] = {
        {10, 40.0, 40, 1.0e-5},   // bin-centred: no deviation at all
        {8, 123.0, 123, 1.0e-5},
        {10, 40.3, 40, 2.0e-5},   // between bins: the deviation gives the fraction
        {10, 211.5, 211, 2.0e-5},
        {8, 60.8, 61, 2.0e-5},
    };
    for (const Case& c : cases) {
        auto engine = ShiftEngine::create(c.blocks);
        const double omega = binOmega(c.bin, engine->frameSize());
        ToneRunner tone(*engine, {{omega, 0.5, 1.0}});
        tone.runUntilSteady();
        const std::optional<SpectralPeak> peak = peakAt(*engine, c.peakBin);
        ASSERT_TRUE(peak.has_value()) << "no peak at bin " << c.peakBin;
        EXPECT_NEAR(peak->omega, omega, c.tolerance) << "N = " << engine->frameSize() << ", bin " << c.bin;
    }
}

// Right after a clear the previous spectrum is zero: every cross product vanishes, so the
// phase advance is 0 and omega lands on the multiple of 2 pi / 128 nearest the bin centre.
TEST(SpectralPeaks, FirstBlockAfterClearHasNoPhaseReference)
{
    for (const std::size_t blocks : {std::size_t{10}, std::size_t{8}}) {
        auto engine = ShiftEngine::create(blocks);
        ToneRunner warmUp(*engine, {{binOmega(77.0, engine->frameSize()), 0.5, 0.0}});
        warmUp.runBlocks(3);
        engine->clear();

        ToneRunner tone(*engine, {{binOmega(77.0, engine->frameSize()), 0.5, 0.0}, {0.4, 0.2, 0.5}});
        tone.runBlocks(1);
        ASSERT_FALSE(engine->peaks().empty());
        const double hopHarmonic = velmora::test::kTwoPiD / 128.0;
        for (const SpectralPeak peak : engine->peaks()) {
            EXPECT_EQ(peak.phaseDelta, 0.0f) << "bin " << peak.bin;
            const double centre = binOmega(static_cast<double>(peak.bin), engine->frameSize());
            const double harmonic = std::round(peak.omega / hopHarmonic) * hopHarmonic;
            EXPECT_NEAR(peak.omega, harmonic, 1.0e-6) << "bin " << peak.bin;
            EXPECT_LE(std::fabs(peak.omega - centre), hopHarmonic / 2.0 + 1.0e-6) << "bin " << peak.bin;
        }
    }
}

TEST(SpectralPeaks, ClearLeavesTheListEmptyWithItsCapacity)
{
    auto engine = ShiftEngine::create(10);
    ToneRunner tone(*engine, {{0.2, 0.5, 0.0}});
    tone.runUntilSteady();
    ASSERT_FALSE(engine->peaks().empty());
    engine->clear();
    EXPECT_TRUE(engine->peaks().empty());
    EXPECT_GE(engine->peaks().capacity(), engine->binCount());
}
