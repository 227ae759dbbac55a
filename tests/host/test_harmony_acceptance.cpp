// The harmonizer as a musician hears it, through the LV2 interface: a harmonic tone is sung
// into the plugin and each voice's output fundamental is measured against the scale-degree
// harmony it should sing. One voice is rendered at a time, panned hard left at 0 dB with the
// dry signal silenced, so the left output is that voice alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/PluginHost.h"
#include "support/Signals.h"

using namespace velmora::test;

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kNoteLength = 24000;   // 0.5 s per sung note
constexpr std::size_t kMeasureLength = 8000; // the settled tail of each note
constexpr std::size_t kFrameLatency = 1280;  // the spectral path's delay behind the dry signal
constexpr double kToleranceCents = 2.0;

double noteHz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// A sung line: each note a fundamental with a few harmonics of falling amplitude, phases
// continuous across note changes so the changes do not click.
std::vector<float> sungLine(const std::vector<int>& notes, std::size_t noteLength)
{
    constexpr int kHarmonics = 5;
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<float> out;
    out.reserve(notes.size() * noteLength);
    double phase[kHarmonics] = {};
    for (int note : notes) {
        const double f = noteHz(note);
        for (std::size_t i = 0; i < noteLength; ++i) {
            double v = 0.0;
            for (int k = 1; k <= kHarmonics; ++k) {
                v += 0.3 / k * std::sin(phase[k - 1]);
                phase[k - 1] = std::fmod(phase[k - 1] + kTwoPi * f * k / kRate, kTwoPi);
            }
            out.push_back(static_cast<float>(v));
        }
    }
    return out;
}

// All notes of C major from C1 to C8, ascending: counting scale degrees is walking this list.
std::vector<int> cMajorNotes()
{
    const int steps[] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<int> notes;
    for (int octave = 24; octave <= 108; octave += 12) {
        for (int s : steps) notes.push_back(octave + s);
    }
    return notes;
}

// The note `degrees` scale steps away from `note` in C major.
int cMajorHarmony(int note, int degrees)
{
    const std::vector<int> scale = cMajorNotes();
    const auto at = std::find(scale.begin(), scale.end(), note);
    return *(at + degrees);
}

// Just frequency ratio of an interval of 0 ... 12 equal-tempered semitones.
double justRatio(int semitones)
{
    static const double ratios[] = {1.0,       16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0,
                                    4.0 / 3.0, 45.0 / 32.0, 3.0 / 2.0, 8.0 / 5.0, 5.0 / 3.0,
                                    9.0 / 5.0, 15.0 / 8.0,  2.0};
    return ratios[std::abs(semitones)];
}

// Frequency the voice should sing above (or below) the sung note.
double expectedHz(int sung, int target, bool just)
{
    if (!just) return noteHz(target);
    const int semitones = target - sung;
    const double ratio = justRatio(semitones);
    return semitones < 0 ? noteHz(sung) / ratio : noteHz(sung) * ratio;
}

std::string port(const char* family, std::size_t voice) { return family + std::to_string(voice + 1); }

// Only `voice` on, hard left at 0 dB, the dry signal at -60 dB (silence).
void soloVoice(PluginHost& host, std::size_t voice)
{
    for (std::size_t v = 0; v < 4; ++v) host.setControl(port("on", v), v == voice ? 1.0f : 0.0f);
    host.setControl(port("pan", voice), -100.0f);
    host.setControl(port("wet", voice), 0.0f);
    host.setControl("dry", -60.0f);
}

struct ControlChange {
    std::size_t at;  // input sample before which the new value is in place
    const char* symbol;
    float value;
};

// Renders from a fresh activation, changing controls between run calls at the given positions.
StereoBuffer renderWithChanges(PluginHost& host, const std::vector<float>& input,
                               const std::vector<ControlChange>& changes, const std::vector<std::size_t>& splits = {})
{
    host.deactivate();
    host.activate();
    std::vector<std::size_t> cuts = splits;
    for (const auto& c : changes) cuts.push_back(c.at);
    cuts.push_back(input.size());
    std::sort(cuts.begin(), cuts.end());
    StereoBuffer out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    std::size_t position = 0;
    for (std::size_t cut : cuts) {
        for (const auto& c : changes) {
            if (c.at == position) host.setControl(c.symbol, c.value);
        }
        while (position < cut) {
            const std::size_t count = std::min<std::size_t>(512, cut - position);
            host.runRaw(input.data() + position, out.left.data() + position, out.right.data() + position, count);
            position += count;
        }
    }
    return out;
}

double rms(const std::vector<float>& s, std::size_t begin, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < begin + count; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// Cents from `expected` to the voice's fundamental in `samples[begin, begin + count)`, or NaN
// (which fails every tolerance) when the stretch is silent. The search stays within a major
// third either way of the expectation, so a wrong octave or a wrong degree cannot pass as
// the right note's neighbour.
double centsOff(const std::vector<float>& samples, std::size_t begin, std::size_t count, double expected)
{
    if (rms(samples, begin, count) < 0.02) return std::nan("");  // the voice is silent here
    const double measured = dominantFrequency(samples, begin, count, kRate, expected / 1.25, expected * 1.25);
    return cents(measured, expected);
}

// Start of the settled measurement of note `noteIndex` of a line: the voice plays a note one
// frame after it is sung, so the last kMeasureLength samples before the sung note's end lie a
// whole frame inside the voice's rendition of it, long after confirmation and the glide.
std::size_t settledBegin(std::size_t noteIndex) { return (noteIndex + 1) * kNoteLength - kMeasureLength; }

struct VoiceSetup {
    std::size_t voice;
    int degrees;  // the voice's default interval in scale steps
};

const VoiceSetup kDefaultVoices[] = {{0, 2}, {1, 4}, {2, -7}, {3, -3}};

class ScaleAcceptance : public ::testing::TestWithParam<bool> {};

// C major over two octaves, C3 ... C5, sung into the defaults: every voice sings the note its
// interval names in the scale, in equal temperament or, with just on, in just intonation.
TEST_P(ScaleAcceptance, EveryVoiceSingsItsScaleDegreeOverTwoOctaves)
{
    const bool just = GetParam();
    std::vector<int> line;
    for (int n : cMajorNotes()) {
        if (n >= 48 && n <= 72) line.push_back(n);
    }
    ASSERT_EQ(line.size(), 15u);
    const std::vector<float> input = sungLine(line, kNoteLength);

    for (const VoiceSetup& setup : kDefaultVoices) {
        PluginHost host(kRate);
        ASSERT_TRUE(host.valid());
        soloVoice(host, setup.voice);
        host.setControl("just", just ? 1.0f : 0.0f);
        const StereoBuffer out = host.process(input, {128});
        double worst = 0.0;
        for (std::size_t j = 0; j < line.size(); ++j) {
            const int target = cMajorHarmony(line[j], setup.degrees);
            const double expected = expectedHz(line[j], target, just);
            const double off = centsOff(out.left, settledBegin(j), kMeasureLength, expected);
            EXPECT_LE(std::fabs(off), kToleranceCents)
                << "voice " << setup.voice + 1 << ", sung " << line[j] << ", expected note " << target << " ("
                << expected << " Hz), off by " << off << " cents (nan: silent)";
            worst = std::isnan(off) || std::isnan(worst) ? off : std::max(worst, std::fabs(off));
        }
        std::printf("[ measured ] %s, voice %zu (%+d degrees): worst error over 15 notes %.4f cents\n",
                    just ? "just" : "equal temperament", setup.voice + 1, setup.degrees, worst);
    }
}

INSTANTIATE_TEST_SUITE_P(HarmonyAcceptance, ScaleAcceptance, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Just") : std::string("EqualTemperament");
                         });

struct SettingChange {
    const char* name;
    int sung;
    const char* symbol;
    float value;
    int before;  // note voice 1 (+2 degrees) sings before the change
    int after;   // and after it
};

// E in C major: +2 is G; in E major (key 4) it is G sharp.
// G in C major: +2 is B; in C Mixolydian (scale 7) it is B flat.
const SettingChange kSettingChanges[] = {
    {"KeyCToE", 64, "key", 4.0f, 67, 68},
    {"ScaleMajorToMixolydian", 67, "scale", 7.0f, 71, 70},
};

void PrintTo(const SettingChange& c, std::ostream* os) { *os << c.name; }

class SettingChangeAcceptance : public ::testing::TestWithParam<SettingChange> {};

// A change of key or scale on a held note: the voice's output is untouched until the next
// block boundary, changes in the block right after it, and settles on the new harmony.
TEST_P(SettingChangeAcceptance, VoiceMovesAtTheNextBlock)
{
    const SettingChange& c = GetParam();
    const std::vector<float> input = sungLine({c.sung, c.sung}, kNoteLength);
    const std::size_t changeAt = kNoteLength + 37;  // inside a block, not at its start
    const std::size_t nextBlock = (changeAt / 128 + 1) * 128;

    PluginHost host(kRate);
    ASSERT_TRUE(host.valid());
    soloVoice(host, 0);
    const StereoBuffer held = renderWithChanges(host, input, {}, {changeAt});
    const StereoBuffer changed = renderWithChanges(host, input, {{changeAt, c.symbol, c.value}});

    std::size_t firstDifference = input.size();
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (held.left[i] != changed.left[i]) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_GE(firstDifference, nextBlock) << "the change was heard before the next block";
    EXPECT_LT(firstDifference, nextBlock + 128) << "the change was not heard in the next block";

    const double before = centsOff(changed.left, settledBegin(0), kMeasureLength, noteHz(c.before));
    const double after = centsOff(changed.left, settledBegin(1), kMeasureLength, noteHz(c.after));
    EXPECT_LE(std::fabs(before), kToleranceCents) << before;
    EXPECT_LE(std::fabs(after), kToleranceCents) << after;
    std::printf("[ measured ] %s: before %.4f cents, after %.4f cents, first change at sample %zu (block at %zu)\n",
                c.name, before, after, firstDifference, nextBlock);
}

INSTANTIATE_TEST_SUITE_P(HarmonyAcceptance, SettingChangeAcceptance, ::testing::ValuesIn(kSettingChanges),
                         [](const ::testing::TestParamInfo<SettingChange>& info) { return info.param.name; });

struct ReferenceCase {
    const char* name;
    std::vector<int> line;
    int expected;  // note voice 1 (+2 degrees) sings on the last note of the line
};

// F sharp is not in C major. After an E the voice keeps E's harmony (a minor third up: A);
// with no in-scale note before, it counts from the tonic (C to E, a major third: A sharp).
const ReferenceCase kReferenceCases[] = {
    {"AfterEKeepsEAsReference", {64, 66}, 69},
    {"WithoutEarlierNoteCountsFromTonic", {66}, 70},
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ReferenceAcceptance : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceAcceptance, OutOfScaleNoteLeansOnTheLastInScaleNote)
{
    const ReferenceCase& c = GetParam();
    PluginHost host(kRate);
    ASSERT_TRUE(host.valid());
    soloVoice(host, 0);
    const StereoBuffer out = host.process(sungLine(c.line, kNoteLength), {128});
    const double off = centsOff(out.left, settledBegin(c.line.size() - 1), kMeasureLength, noteHz(c.expected));
    EXPECT_LE(std::fabs(off), kToleranceCents) << off;
    std::printf("[ measured ] %s: %.4f cents\n", c.name, off);
}

INSTANTIATE_TEST_SUITE_P(HarmonyAcceptance, ReferenceAcceptance, ::testing::ValuesIn(kReferenceCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

// E, then half a second of near-silence (long enough for the plugin to idle), then F sharp.
// The voices must come back with E's harmony from the first sound on: F sharp sings A, not
// the A sharp that a forgotten reference (the tonic) would give.
TEST(HarmonyAcceptance, SilenceKeepsTheVoicesOnTheirLastShifts)
{
    const std::vector<float> sungE = sungLine({64}, kNoteLength);
    const std::vector<float> hush = noise(kNoteLength, 11, 1.0e-5f);  // below the silence threshold
    const std::vector<float> sungFSharp = sungLine({66}, kNoteLength);
    const std::vector<float> input = concat({sungE, hush, sungFSharp});
    const std::size_t resume = 2 * kNoteLength;

    PluginHost host(kRate);
    ASSERT_TRUE(host.valid());
    soloVoice(host, 0);
    const StereoBuffer out = host.process(input, {128});

    // Idling shows as the input copied to the left output.
    for (std::size_t i = resume - 4000; i < resume; ++i) {
        ASSERT_EQ(out.left[i], input[i]) << "not idle at sample " << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }

    const double onE = centsOff(out.left, settledBegin(0), kMeasureLength, noteHz(67));
    // The first sound after the pause: from where the voice starts until a frame later.
    const double onset = centsOff(out.left, resume + kFrameLatency, 4000, noteHz(69));
    const double settled = centsOff(out.left, settledBegin(2), kMeasureLength, noteHz(69));
    EXPECT_LE(std::fabs(onE), kToleranceCents) << onE;
    EXPECT_LE(std::fabs(onset), kToleranceCents) << onset;
    EXPECT_LE(std::fabs(settled), kToleranceCents) << settled;
    std::printf("[ measured ] after silence: E %.4f cents, onset of F sharp %.4f cents, settled %.4f cents\n", onE,
                onset, settled);
}

}  // namespace
