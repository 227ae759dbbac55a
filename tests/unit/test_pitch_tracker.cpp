/*
 * Tests the two halves of PitchTracker: estimatePitch, which picks one frequency from a list of
 * spectral peaks, and update, which turns a frequency per block into a stable note. Hand-made
 * lists with exact values probe the limits of the selection rules. Random lists and analysed noise
 * are compared with sequentialPitch, a plain peak-by-peak statement of those rules. Real tones go
 * through ShiftEngine first, and one test chains both halves. The note tests set or read
 * stableNote, candidateNote and candidateCount directly, since update carries its state from block
 * to block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

#include "dsp/analysis/PitchTracker.h"
#include "dsp/engine/ShiftEngine.h"
#include "support/AllocationCounter.h"
#include "support/AnalysisFixtures.h"

using velmora::PeakList;
using velmora::PitchTracker;
using velmora::ShiftEngine;
using velmora::SpectralPeak;
using velmora::test::exactFactor;
using velmora::test::hzToOmega;
using velmora::test::Partial;
using velmora::test::ToneRunner;

namespace {

struct PeakEntry {
    float hz;
    float power;  // squared amplitude, 1 for a full-scale sinusoid
};

// A peak list of a frame of N = 1024 set by hand: one peak per entry, on rising bins, with
// omega and power chosen so that the tracker's own conversions give back exactly the
// requested Hz and squared amplitude. N = 1024 makes the power scale 2^-16, so every squared
// amplitude has an exact raw power.
class PeakListFixture {
public:
    // Has to match the frame size passed to estimatePitch, because the power scale is derived from
    // it.
    static constexpr std::size_t kFrameSize = 1024;

    PeakListFixture() { peaks.reserve(kFrameSize / 2); }

    float scale() const
    {
        const float amplitude = (1.0f / static_cast<float>(kFrameSize)) * 4.0f;
        return amplitude * amplitude;
    }

    void setPeaks(const std::vector<PeakEntry>& entries)
    {
        peaks.clear();
        // Bins rise by two because neighbouring bins cannot both be peaks. They are unrelated to
        // the frequencies: a lone 440 Hz entry sits on bin 1.
        std::uint64_t bin = 1;
        for (const PeakEntry& entry : entries) {
            bool exactHz = false;
            bool exactPower = false;
            SpectralPeak peak;
            peak.bin = bin;
            // Multiplying back can miss the wanted value by a rounding step, and cases such as
            // "exactly 70 Hz" would then land on the wrong side of a limit. The flags report
            // whether an exact factor was found.
            peak.omega = exactFactor(entry.hz, tracker.hzPerRadian, exactHz);
            const float power = exactFactor(entry.power, scale(), exactPower);
            EXPECT_TRUE(exactHz) << "no omega gives exactly " << entry.hz << " Hz";
            EXPECT_TRUE(exactPower) << "no raw power gives exactly " << entry.power;
            peaks.push_back(peak, power);
            bin += 2;
        }
    }

    // The list stays in `peaks` afterwards. setPeaks clears it first, so one fixture can serve
    // many cases.
    std::optional<float> pitchOf(const std::vector<PeakEntry>& entries)
    {
        setPeaks(entries);
        return tracker.estimatePitch(peaks, kFrameSize);
    }

    PeakList peaks;
    PitchTracker tracker;
};

// Frequency of a fractional MIDI note.
float hzForNote(double note) { return static_cast<float>(440.0 * std::exp2((note - 69.0) / 12.0)); }

// Fractional note exactly as the tracker computes it.
float trackerNote(float hz) { return std::fma(std::log2(hz * 0.0022727272f), 12.0f, 69.0f); }

// A frequency whose tracker note is exactly `note`, searched around the ideal one.
std::optional<float> hzForExactNote(float note)
{
    // Walks outwards one float at a time in both directions. Neighbouring floats may step over the
    // wanted note, so after 4096 steps each way the search gives up and the caller has to check
    // the result.
    float up = hzForNote(note);
    float down = up;
    for (int i = 0; i < 4096; ++i) {
        if (trackerNote(up) == note) return up;
        if (trackerNote(down) == note) return down;
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, 0.0f);
    }
    return std::nullopt;
}

// Passing nullopt feeds blocks in which no pitch was found.
void feed(PitchTracker& tracker, std::optional<float> hz, int blocks)
{
    for (int i = 0; i < blocks; ++i) tracker.update(hz);
}

}  // namespace

// ---- estimatePitch on hand-made peak lists ----

TEST(PitchEstimate, PeakSelectionRules)
{
    struct Case {
        const char* name;
        std::vector<PeakEntry> peaks;
        std::optional<float> expected;
    };
    // With {100 Hz, 0.2} and {200 Hz, 1.0} the threshold is a tenth of the strongest, 0.1, so 100
    // Hz becomes the fundamental. 200 Hz lies in its octave window of 178.2 to 224.5 Hz and is
    // stronger, so it is the pitch. With {400 Hz, 0.05} and {5000 Hz, 1.0}, 400 Hz misses the
    // threshold and what remains is above 1500 Hz, so there is no pitch.
    const Case cases[] = {
        {"empty list", {}, std::nullopt},
        {"440 Hz alone", {{440.0f, 0.25f}}, 440.0f},
        {"fundamental at a fifth of its octave partial", {{100.0f, 0.2f}, {200.0f, 1.0f}}, 200.0f},
        {"equal power at the octave keeps the lower", {{100.0f, 0.5f}, {200.0f, 0.5f}}, 100.0f},
        {"weaker octave partial keeps the fundamental", {{100.0f, 1.0f}, {200.0f, 0.5f}}, 100.0f},
        {"partial outside the octave window is ignored", {{100.0f, 0.2f}, {250.0f, 1.0f}}, 100.0f},
        {"fundamental below a tenth is skipped",
         {{100.0f, 0.05f}, {200.0f, 1.0f}, {300.0f, 0.5f}}, 200.0f},
        {"exactly a tenth still counts", {{150.0f, 0.1f}, {700.0f, 1.0f}}, 150.0f},
        {"the lowest frequency wins, not the first in the list",
         {{300.0f, 1.0f}, {250.0f, 0.5f}}, 250.0f},
        {"only peaks below 70 Hz", {{60.0f, 1.0f}, {69.9f, 1.0f}}, std::nullopt},
        {"below 70 Hz is neither strongest nor fundamental", {{60.0f, 1.0f}, {200.0f, 0.05f}}, 200.0f},
        {"exactly 70 Hz counts", {{70.0f, 0.5f}}, 70.0f},
        {"2000 Hz alone", {{2000.0f, 1.0f}}, std::nullopt},
        {"exactly 1500 Hz is still a fundamental", {{1500.0f, 1.0f}}, 1500.0f},
        {"just above 1500 Hz is not", {{1500.1f, 1.0f}}, std::nullopt},
        {"strongest at exactly 5000 Hz sets the threshold but is no fundamental",
         {{400.0f, 0.2f}, {5000.0f, 1.0f}}, 400.0f},
        {"strongest at 5000 Hz hides a weak low partial", {{400.0f, 0.05f}, {5000.0f, 1.0f}}, std::nullopt},
        {"above 5000 Hz never counts as strongest", {{400.0f, 0.05f}, {5000.5f, 1.0f}}, 400.0f},
        {"5000 Hz alone", {{5000.0f, 1.0f}}, std::nullopt},
    };
    PeakListFixture fixture;
    for (const Case& c : cases) {
        const std::optional<float> pitch = fixture.pitchOf(c.peaks);
        ASSERT_EQ(pitch.has_value(), c.expected.has_value()) << c.name;
        if (pitch) EXPECT_EQ(*pitch, *c.expected) << c.name;
    }
}

TEST(PitchEstimate, OctaveWindowIsOpenAtBothEnds)
{
    PeakListFixture fixture;
    const float f = 100.0f;
    // The factors are about 2^(10/12) and 2^(14/12), two semitones either side of the octave. The
    // limits are computed in float just as in sequentialPitch, so that the neighbouring floats
    // below really are the first ones inside.
    const float lo = f * 1.782f;
    const float hi = f * 2.245f;
    struct Case { float partial; bool taken; };
    const Case cases[] = {
        {lo, false},
        {std::nextafter(lo, INFINITY), true},
        {std::nextafter(hi, 0.0f), true},
        {hi, false},
    };
    for (const Case& c : cases) {
        const std::optional<float> pitch = fixture.pitchOf({{f, 0.2f}, {c.partial, 1.0f}});
        ASSERT_TRUE(pitch.has_value());
        EXPECT_EQ(*pitch, c.taken ? c.partial : f) << "partial at " << c.partial << " Hz";
    }
}

// The three passes exactly as the rules state them, one peak after the other in list order.
std::optional<float> sequentialPitch(const PitchTracker& t, const PeakList& peaks, std::size_t frameSize)
{
    const float amplitude = (1.0f / static_cast<float>(frameSize)) * 4.0f;
    const float scale = amplitude * amplitude;
    const auto f = [&](std::size_t i) { return peaks[i].omega * t.hzPerRadian; };
    const auto a = [&](std::size_t i) { return peaks.powers[i] * scale; };
    // First pass: the strongest peak between the frequency limits, both ends included. It sets the
    // threshold for the second pass.
    float maxA = 0.0f;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (f(i) >= t.minFrequency && f(i) <= t.maxFrequency && a(i) > maxA) maxA = a(i);
    }
    if (maxA < t.powerFloor) return std::nullopt;
    // Starting at the upper limit with a strict comparison means a peak exactly at the limit never
    // replaces it. If no lower peak qualifies, the value stays at the limit, which the next check
    // rejects unless fundamentals are allowed up to there.
    float fundamental = t.maxFrequency;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (f(i) < fundamental && f(i) >= t.minFrequency && a(i) >= t.relativePower * maxA) fundamental = f(i);
    }
    if (fundamental > t.maxFundamental) return std::nullopt;
    // Third pass: the strongest of the fundamental and the peaks in its octave window. The strict
    // comparison keeps the earlier peak on equal power. The upper frequency limit is not applied
    // here, so a partial beyond it can still become the pitch.
    float best = 0.0f;
    float pitch = fundamental;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const bool near = (f(i) > fundamental * 1.782f && f(i) < fundamental * 2.245f) || f(i) == fundamental;
        if (near && a(i) > best) {
            best = a(i);
            pitch = f(i);
        }
    }
    return pitch;
}

// Long lists, whose peaks the estimate takes several at a time: frequencies in any order with
// repeats, powers from a few values so that equal maxima fall into different lanes and groups.
TEST(PitchEstimate, LongListsGiveThePeakByPeakResult)
{
    PeakListFixture fixture;
    PeakList& peaks = fixture.peaks;
    std::mt19937 random(2024);
    // Values sit around the rules' limits: 50 Hz is below the minimum, and for a fundamental of
    // 110 Hz the octave window starts at 196.02 Hz, which leaves 196 Hz just outside and 220 and
    // 230 Hz inside.
    const float hzChoices[] = {50.0f, 70.0f, 110.0f, 196.0f, 220.0f, 230.0f, 440.0f, 445.0f, 880.0f, 1500.0f, 4999.0f};
    // 0.1 is the threshold when the strongest peak is 1, and 1.0e-6 alone is under the power
    // floor.
    const float powerChoices[] = {0.0f, 0.02f, 0.1f, 0.5f, 1.0f, 1.0e-6f};
    std::size_t pitched = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // 0 to 40 peaks, so empty lists and lengths that do not fill a whole group occur too.
        const std::size_t count = random() % 41;
        peaks.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t bin = static_cast<std::uint32_t>(1 + 2 * i);
            const float hz = hzChoices[random() % std::size(hzChoices)];
            const float power = powerChoices[random() % std::size(powerChoices)] / fixture.scale();
            SpectralPeak peak;
            peak.bin = bin;
            // Rounding does no harm here: both sides compute the frequency from the same omega.
            peak.omega = hz / fixture.tracker.hzPerRadian;
            peaks.push_back(peak, power);
        }
        const std::optional<float> expected = sequentialPitch(fixture.tracker, peaks, PeakListFixture::kFrameSize);
        const std::optional<float> pitch = fixture.tracker.estimatePitch(peaks, PeakListFixture::kFrameSize);
        ASSERT_EQ(pitch.has_value(), expected.has_value()) << "trial " << trial;
        if (pitch) {
            ASSERT_EQ(*pitch, *expected) << "trial " << trial;
            ++pitched;
        }
    }
    // Agreement on "no pitch" alone would prove little, so a good share of the trials must yield a
    // pitch.
    EXPECT_GT(pitched, 1000u);
}

// Peaks where the analysis can put them: a frequency up to pi/128 radians per sample from the
// bin's centre. The estimate must take each peak that can count, whatever its bin.
TEST(PitchEstimate, PeaksCountWhereverTheyLieWithinTheirBinsReach)
{
    struct Peak { std::uint32_t bin; float offset; float power; };  // offset from the centre, radians per sample
    struct Case {
        const char* name;
        float maxFrequency;      // 0: the last peak's frequency
        std::vector<Peak> peaks;
        int expected;            // index of the peak whose frequency is the pitch, -1 for none
    };
    constexpr float kReach = 0.0245f;  // just within pi / 128
    // At 48 kHz the bins are 46.875 Hz apart. In the first case bin 90 is centred on 4218.75 Hz
    // but its peak lies near 4031.6 Hz, exactly at the limit. It must count as strongest, which
    // hides 187.5 Hz at power 0.05. In the second, the fundamental is 984.375 Hz and the stronger
    // 1968.75 Hz lies in its window though the limit is 1600 Hz.
    const Case cases[] = {
        {"the strongest at the limit, its bin's centre beyond: the weak low partial is hidden", 0.0f,
         {{4, 0.0f, 0.05f}, {90, -kReach, 1.0f}}, -1},
        {"a stronger partial in the octave above, beyond the limit", 1600.0f,
         {{21, 0.0f, 0.5f}, {42, 0.0f, 1.0f}}, 1},
    };
    for (const Case& c : cases) {
        constexpr std::size_t kFrameSize = 1024;
        PeakList peaks;
        peaks.reserve(kFrameSize / 2);
        PitchTracker tracker;
        std::vector<float> hz;
        for (const Peak& p : c.peaks) {
            SpectralPeak peak;
            peak.bin = p.bin;
            peak.omega = static_cast<float>(p.bin) * (6.2831855f / 1024.0f) + p.offset;
            peaks.push_back(peak, p.power * 65536.0f);  // full scale reads 1 at N = 1024
            hz.push_back(peak.omega * tracker.hzPerRadian);
        }
        // Taken from the computed frequency rather than a literal, so that the peak lies at the
        // limit to the last bit.
        tracker.maxFrequency = c.maxFrequency > 0.0f ? c.maxFrequency : hz.back();
        const std::optional<float> pitch = tracker.estimatePitch(peaks, kFrameSize);
        ASSERT_EQ(pitch.has_value(), c.expected >= 0) << c.name;
        if (pitch) EXPECT_EQ(*pitch, hz[static_cast<std::size_t>(c.expected)]) << c.name;
        // The reference has to meet the hand-worked expectation as well, since the random tests
        // rely on it.
        EXPECT_EQ(sequentialPitch(tracker, peaks, kFrameSize), pitch) << c.name;
    }
}

// Analysed noise, whose peaks lie anywhere within their bins' reach, under upper limits that
// fall between any two bins, with the octave above the fundamental below or beyond them: the
// estimate must look at every peak that can count, however its frequency lies against its
// bin's centre.
TEST(PitchEstimate, AnalysedSpectraGiveThePeakByPeakResultUnderAnyUpperLimit)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (const std::size_t blocks : {std::size_t{10}, std::size_t{8}}) {
        auto engine = ShiftEngine::create(blocks);
        PitchTracker tracker;
        std::size_t pitched = 0;
        for (int frame = 0; frame < 30; ++frame) {
            std::array<float, velmora::kBlockSize> block;
            for (float& x : block) x = sample(random);
            // The steps must run in this order: the block enters the frame, the frame is analysed,
            // and the peaks are read from that spectrum.
            engine->writeInput(block.data(), block.size());
            engine->pushBlock();
            engine->analyse();
            engine->findPeaks();
            // Bins are 37.5 Hz apart at N = 1280 and 46.875 Hz at N = 1024, so steps of 7.3 Hz put
            // several limits between neighbouring bin centres.
            for (float highest = 75.0f; highest < 20000.0f; highest += 7.3f) {
                tracker.maxFrequency = highest;
                // A fundamental up to the limit: the octave above it reaches beyond.
                tracker.maxFundamental = frame % 2 == 0 ? 1500.0f : highest;
                const std::optional<float> expected = sequentialPitch(tracker, engine->peaks(), engine->frameSize());
                const std::optional<float> pitch = tracker.estimatePitch(engine->peaks(), engine->frameSize());
                ASSERT_EQ(pitch.has_value(), expected.has_value()) << "N = " << engine->frameSize() << ", " << highest;
                if (pitch) {
                    ASSERT_EQ(*pitch, *expected) << "N = " << engine->frameSize() << ", " << highest << " Hz";
                    ++pitched;
                }
            }
        }
        EXPECT_GT(pitched, 10000u);
    }
}

TEST(PitchEstimate, PowerFloorIsInclusive)
{
    PeakListFixture fixture;
    const float floor = fixture.tracker.powerFloor;
    EXPECT_TRUE(fixture.pitchOf({{440.0f, floor}}).has_value());
    fixture.setPeaks({{440.0f, floor}});
    // The next raw power below the one that scales to exactly the floor.
    const float below = std::nextafter(fixture.peaks.powers[0], 0.0f);
    // The scale is a power of two, so one float step down in raw power is still a step down after
    // scaling. This makes sure the case really is below the floor.
    ASSERT_LT(below * fixture.scale(), floor);
    fixture.peaks.powers[0] = below;
    EXPECT_FALSE(fixture.tracker.estimatePitch(fixture.peaks, PeakListFixture::kFrameSize).has_value());
}

TEST(PitchEstimate, EstimateAndUpdateAllocateNothing)
{
    PeakListFixture fixture;
    // Filled before the watch starts, because building the entry list allocates.
    fixture.setPeaks({{100.0f, 0.2f}, {200.0f, 1.0f}, {300.0f, 0.4f}});
    velmora::test::AllocationStats stats;
    {
        velmora::test::AllocationWatch watch;
        fixture.tracker.estimatePitch(fixture.peaks, PeakListFixture::kFrameSize);
        fixture.tracker.update(440.0f);
        fixture.tracker.update(std::nullopt);
        // Copied while the watch is still alive; the check itself runs outside it.
        stats = watch.stats();
    }
    EXPECT_EQ(stats.allocations, 0u);
}

// ---- estimatePitch on the real analysis ----

TEST(PitchEstimate, RealTonesThroughTheAnalysis)
{
    struct Case {
        const char* name;
        std::vector<Partial> partials;
        std::optional<float> expectedHz;
        float toleranceHz;
    };
    // Power goes with the square of the amplitude, so 0.5 * sqrt(0.2), about 0.224, has a fifth of
    // the power of 0.5. The -50 dB cases bracket an amplitude of 0.00316 with 0.002 and 0.004.
    const double fifth = std::sqrt(0.2);  // amplitude ratio of a one-fifth power ratio
    const Case cases[] = {
        {"440 Hz at half scale", {{hzToOmega(440.0), 0.5}}, 440.0f, 0.5f},
        {"100 Hz at a fifth of the power of 200 Hz",
         {{hzToOmega(100.0), 0.5 * fifth}, {hzToOmega(200.0), 0.5}}, 200.0f, 0.5f},
        {"2000 Hz alone", {{hzToOmega(2000.0), 0.5}}, std::nullopt, 0.0f},
        {"50 Hz alone", {{hzToOmega(50.0), 0.5}}, std::nullopt, 0.0f},
        {"quieter than -50 dB", {{hzToOmega(440.0), 0.002}}, std::nullopt, 0.0f},
        {"just above -50 dB", {{hzToOmega(440.0), 0.004}}, 440.0f, 0.5f},
        {"harmonic tone on 220 Hz",
         {{hzToOmega(220.0), 0.3}, {hzToOmega(440.0), 0.2}, {hzToOmega(660.0), 0.15}}, 220.0f, 0.5f},
    };
    PitchTracker tracker;  // 48 kHz
    for (const Case& c : cases) {
        // A new engine per case, so that no earlier tone remains in the frame or the previous
        // spectrum.
        auto engine = ShiftEngine::create(10);
        ToneRunner tone(*engine, c.partials);
        tone.runUntilSteady();
        const std::optional<float> pitch = tracker.estimatePitch(engine->peaks(), engine->frameSize());
        ASSERT_EQ(pitch.has_value(), c.expectedHz.has_value()) << c.name;
        if (pitch) EXPECT_NEAR(*pitch, *c.expectedHz, c.toleranceHz) << c.name;
    }
}

TEST(PitchEstimate, FullScaleBinCentredToneReadsPowerOne)
{
    for (const std::size_t blocks : {std::size_t{10}, std::size_t{8}}) {
        auto engine = ShiftEngine::create(blocks);
        const std::uint64_t bin = 24;
        ToneRunner tone(*engine, {{velmora::test::binOmega(double(bin), engine->frameSize()), 1.0, 0.2}});
        tone.runUntilSteady();
        // A full-scale tone on a bin centre has a raw magnitude of about N / 4, so 4 / N brings it
        // to 1. The raw power is about 65536 at N = 1024 and 102400 at N = 1280.
        const float amplitude = (1.0f / static_cast<float>(engine->frameSize())) * 4.0f;
        EXPECT_NEAR(engine->power()[bin] * amplitude * amplitude, 1.0f, 0.005f) << "N = " << engine->frameSize();
    }
}

TEST(PitchEstimate, SteadyA4BecomesNote69AfterFiveBlocks)
{
    auto engine = ShiftEngine::create(10);
    ToneRunner tone(*engine, {{hzToOmega(440.0), 0.5}});
    tone.runUntilSteady();
    PitchTracker tracker;
    for (int block = 1; block <= 5; ++block) {
        // Checked before the update, so the last pass still sees -1 after four updates and only
        // the fifth confirms the note.
        EXPECT_EQ(tracker.stableNote, -1) << "block " << block;
        tone.runBlocks(1);
        tracker.update(tracker.estimatePitch(engine->peaks(), engine->frameSize()));
    }
    EXPECT_EQ(tracker.stableNote, 69);
}

// ---- the note tracker ----

TEST(NoteTracker, ConfirmationNeedsFiveConsecutiveBlocks)
{
    PitchTracker tracker;
    feed(tracker, hzForNote(69.0), 4);
    EXPECT_EQ(tracker.stableNote, -1);
    EXPECT_EQ(tracker.candidateNote, 69);
    EXPECT_EQ(tracker.candidateCount, 4u);
    // The fifth block confirms the note and sets the count back to 0.
    feed(tracker, hzForNote(69.0), 1);
    EXPECT_EQ(tracker.stableNote, 69);
    EXPECT_EQ(tracker.candidateCount, 0u);
}

TEST(NoteTracker, HysteresisBandAroundTheStableNote)
{
    struct Case { double note; std::int32_t stableAfterFive; };
    // The band reaches between 0.64 and 0.66 semitones to each side of the stable note. 60.64
    // would round to 61 but stays inside, so 60 holds; 60.66 is outside and becomes 61.
    const Case cases[] = {
        {59.36, 60}, {59.6, 60}, {60.0, 60}, {60.4, 60}, {60.64, 60},  // inside: no change
        {60.66, 61}, {60.7, 61}, {61.4, 61}, {59.3, 59}, {62.2, 62},
    };
    for (const Case& c : cases) {
        PitchTracker tracker;
        tracker.stableNote = 60;
        // A count left over from before shows that a single block inside the band clears it.
        // candidateNote keeps its initial -1, since such a block proposes no note.
        tracker.candidateCount = 3;
        tracker.update(hzForNote(c.note));
        if (c.stableAfterFive == 60) {
            EXPECT_EQ(tracker.candidateCount, 0u) << "note " << c.note;
            EXPECT_EQ(tracker.candidateNote, -1) << "note " << c.note;
        }
        feed(tracker, hzForNote(c.note), 4);
        EXPECT_EQ(tracker.stableNote, c.stableAfterFive) << "note " << c.note;
    }
}

TEST(NoteTracker, AnInterruptionRestartsTheCount)
{
    struct Case { const char* name; std::optional<float> interruption; };
    const Case cases[] = {
        {"a block inside the band", hzForNote(60.2)},
        {"a block without pitch", std::nullopt},
        {"a block at another note", hzForNote(66.0)},
    };
    for (const Case& c : cases) {
        PitchTracker tracker;
        tracker.stableNote = 60;
        feed(tracker, hzForNote(64.0), 4);
        tracker.update(c.interruption);
        // Eight blocks at 64 have now been fed, but only four in a row, so 60 must still hold. One
        // more completes the five.
        feed(tracker, hzForNote(64.0), 4);
        EXPECT_EQ(tracker.stableNote, 60) << c.name;
        feed(tracker, hzForNote(64.0), 1);
        EXPECT_EQ(tracker.stableNote, 64) << c.name;
    }
}

TEST(NoteTracker, AlternatingNotesNeverSettle)
{
    for (const std::int32_t start : {-1, 60}) {
        PitchTracker tracker;
        tracker.stableNote = start;
        // Both notes lie outside the band around 60. Each block replaces the other's candidate and
        // restarts the count at 1.
        for (int block = 0; block < 200; ++block) tracker.update(hzForNote(block % 2 ? 64.0 : 67.0));
        EXPECT_EQ(tracker.stableNote, start);
        EXPECT_EQ(tracker.candidateCount, 1u);
    }
}

TEST(NoteTracker, NoPitchKeepsTheNoteAndClearsTheCount)
{
    PitchTracker tracker;
    feed(tracker, hzForNote(69.0), 5);
    feed(tracker, hzForNote(72.0), 3);
    // Only the count is cleared. The candidate 72 stays, but needs five new blocks to be
    // confirmed.
    tracker.update(std::nullopt);
    EXPECT_EQ(tracker.stableNote, 69);
    EXPECT_EQ(tracker.candidateNote, 72);
    EXPECT_EQ(tracker.candidateCount, 0u);
}

TEST(NoteTracker, NotesBelowMidiZeroAreIgnored)
{
    // Note 0 exactly means log2(f / 440) = -5.75 exactly, which is not below the limit.
    const std::optional<float> noteZero = hzForExactNote(0.0f);
    ASSERT_TRUE(noteZero.has_value());
    // The limit applies before rounding: 8.17 Hz gives about -0.01, which would otherwise become
    // note 0. For 0 Hz the logarithm is minus infinity, which is also below it.
    struct Case { const char* name; float hz; bool counted; };
    const Case cases[] = {
        {"note 0 exactly", *noteZero, true},
        {"8.2 Hz, note 0.05", 8.2f, true},
        {"8.17 Hz, note -0.01, which would round to 0", 8.17f, false},
        {"7.9 Hz", 7.9f, false},
        {"0 Hz", 0.0f, false},
    };
    for (const Case& c : cases) {
        PitchTracker tracker;
        // A preset candidate tells the outcomes apart: a counted pitch replaces it with note 0 and
        // count 1, while an ignored one leaves 3 in place and only clears the count.
        tracker.candidateNote = 3;
        tracker.candidateCount = 2;
        tracker.update(c.hz);
        EXPECT_EQ(tracker.candidateNote, c.counted ? 0 : 3) << c.name;
        EXPECT_EQ(tracker.candidateCount, c.counted ? 1u : 0u) << c.name;
        EXPECT_EQ(tracker.stableNote, -1) << c.name;
    }
}

TEST(NoteTracker, HalfwayNotesRoundAwayFromZero)
{
    // Both lie above an even note, so rounding half to even would give 60 and 62 instead of 61 and
    // 63.
    for (const float note : {60.5f, 62.5f}) {
        const std::optional<float> hz = hzForExactNote(note);
        ASSERT_TRUE(hz.has_value()) << "no frequency gives note " << note << " exactly";
        PitchTracker tracker;
        feed(tracker, *hz, 5);
        EXPECT_EQ(tracker.stableNote, static_cast<std::int32_t>(note + 0.5f)) << "note " << note;
    }
}

TEST(NoteTracker, NotANumberPitchIsIgnored)
{
    PitchTracker tracker;
    feed(tracker, hzForNote(64.0), 2);
    // Comparisons with NaN are false, so it could slip past a range check. It has to act like a
    // block without pitch: the candidate stays and the count is cleared.
    tracker.update(std::nanf(""));
    EXPECT_EQ(tracker.candidateNote, 64);
    EXPECT_EQ(tracker.candidateCount, 0u);
    EXPECT_EQ(tracker.stableNote, -1);
}
