// The factory presets applied to a sung note: each gives the sound its name promises (the
// right intervals, sides and delays, and no stray voices).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "plugin/Conversions.h"
#include "support/PluginHost.h"
#include "support/PresetLoader.h"
#include "support/Signals.h"

namespace {

using velmora::test::bundlePreset;
using velmora::test::bundlePresets;
using velmora::test::PluginHost;
using velmora::test::Preset;
using velmora::test::PresetPortValue;
using velmora::test::StereoBuffer;
namespace signals = velmora::test;

constexpr double kRate = 48000.0;
constexpr std::size_t kFrame = 1280;  // the voices' lag behind the dry signal at 48 kHz

// The input is A4 (440 Hz), which lies in every preset's scale. Shifts are in semitones from it,
// worked out from the preset's intervals, key and scale: in C major a third above A is C
// (3 semitones), a fifth above E (7); a fourth below is E (-5), a sixth below C (-9).

enum class Side { Left, Right, Centre, Either };

struct Tone {
    double semitones;
    Side side;
    std::size_t onset = 0;  // samples from the start of the input; 0: not checked
};

struct Lag {
    Side channel;
    std::size_t samples;  // delay of the strongest copy of the input in that channel
};

struct Expectation {
    const char* fragment;
    std::vector<Tone> sounding;
    std::vector<double> absentSemitones;  // where the preset's switched-off voices would sound
    double centsTolerance = 2.0;
    std::size_t silentUntil = 128;  // nothing but the dry signal before this sample
    std::vector<Lag> lags;          // checked on noise; only for unison voices
};

void PrintTo(const Expectation& expectation, std::ostream* os) { *os << expectation.fragment; }

const std::vector<Expectation>& expectations()
{
    static const std::vector<Expectation> table = {
        {"thirds-and-fifths", {{3, Side::Left}, {7, Side::Right}}, {-12, -9}},
        {"minor-choir", {{3, Side::Left}, {7, Side::Left}, {-5, Side::Right}, {-12, Side::Right}}, {}},
        {"octave-doubler", {{12, Side::Centre}, {-12, Side::Centre}}, {7, 3}},
        // Just intonation: pure 3/2, 3/4 and 1/2 ratios, each about 2 cents from the tempered ones.
        {"power-fifths",
         {{12 * std::log2(1.5), Side::Left}, {12 * std::log2(0.75), Side::Right}, {-12, Side::Centre}},
         {12 * std::log2(1.2), 3},
         0.5},
        // A sixteenth (6000 samples) and an eighth note (12000 samples) at 120 BPM.
        {"slapback-harmony",
         {{3, Side::Left, 6000}, {7, Side::Right, 12000}},
         {-12, -5},
         2.0,
         6000 - kFrame + 128},
        {"wide-choir", {{3, Side::Left}, {7, Side::Right}, {-5, Side::Left}, {-9, Side::Right}}, {}},
        // 28 and 41 ms: 1344 and 1968 samples.
        {"double-tracking", {{0, Side::Either}}, {3, 7}, 2.0, 128, {{Side::Left, 1344}, {Side::Right, 1968}}},
        {"low-harmony", {{-4, Side::Left}, {-9, Side::Right}}, {12, 7}},
    };
    return table;
}

TEST(Presets, EveryPresetHasItsSoundChecked)
{
    std::set<std::string> expected;
    for (const Expectation& e : expectations()) {
        expected.insert(e.fragment);
        EXPECT_NE(bundlePreset(e.fragment), nullptr) << "no preset " << e.fragment;
    }
    for (const Preset& p : bundlePresets()) EXPECT_EQ(expected.count(p.fragment()), 1u) << p.uri << " is not checked";
}

// Amplitude of the component at `hz` in samples [begin, begin + count), Hann-windowed.
double toneAmplitude(const std::vector<float>& x, std::size_t begin, std::size_t count, double hz)
{
    const double omega = 2.0 * M_PI * hz / kRate;
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count));
        sum += w * x[begin + i] * std::polar(1.0, -omega * static_cast<double>(i));
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

// The output less the dry signal, computed as the plugin computes it: the voices alone.
StereoBuffer voicesOf(const StereoBuffer& out, const std::vector<float>& input, float dryDecibels)
{
    const float gain = velmora::decibelsToGain(dryDecibels);
    StereoBuffer voices{out.left, out.right};
    for (std::size_t i = 0; i < input.size(); ++i) {
        const float dry = (input[i] * 0.70710677f) * gain;
        voices.left[i] -= dry;
        voices.right[i] -= dry;
    }
    return voices;
}

StereoBuffer render(const Preset& preset, const std::vector<float>& input)
{
    PluginHost host(kRate);
    for (const PresetPortValue& v : preset.values) host.setControl(v.symbol, v.value);
    return voicesOf(host.process(input, {256}), input, preset.value("dry"));
}

class PresetSound : public ::testing::TestWithParam<Expectation> {};

TEST_P(PresetSound, AppliedToASungNoteGivesTheVoicesItsNamePromises)
{
    const Expectation& expect = GetParam();
    const Preset* preset = bundlePreset(expect.fragment);
    ASSERT_NE(preset, nullptr);
    constexpr double kInputHz = 440.0;
    constexpr float kInputAmplitude = 0.5f;
    std::size_t lastOnset = 0;
    for (const Tone& t : expect.sounding) lastOnset = std::max(lastOnset, t.onset);
    const std::size_t length = lastOnset + 72000;
    const auto input = signals::sine(kInputHz, kRate, length, kInputAmplitude, 0.3);
    const StereoBuffer voices = render(*preset, input);

    for (std::size_t i = 0; i < expect.silentUntil; ++i) {
        ASSERT_EQ(voices.left[i], 0.0f) << "a voice sounds at sample " << i;
        ASSERT_EQ(voices.right[i], 0.0f) << "a voice sounds at sample " << i;
    }

    // Late in the note, when the voices have long settled on their intervals.
    constexpr std::size_t kWindow = 16384;
    const std::size_t late = length - kWindow;
    const auto amplitudes = [&](double hz, std::size_t begin, std::size_t count) {
        return std::make_pair(toneAmplitude(voices.left, begin, count, hz),
                              toneAmplitude(voices.right, begin, count, hz));
    };
    for (const Tone& tone : expect.sounding) {
        SCOPED_TRACE("voice at " + std::to_string(tone.semitones) + " semitones");
        const double hz = kInputHz * std::exp2(tone.semitones / 12.0);
        const auto [left, right] = amplitudes(hz, late, kWindow);
        const double strongest = std::max(left, right);
        if (strongest <= 0.03 * kInputAmplitude) {
            ADD_FAILURE() << "the voice is missing (amplitude " << strongest << ")";
            continue;
        }
        switch (tone.side) {
        case Side::Left: EXPECT_GT(left, 1.4 * right); break;
        case Side::Right: EXPECT_GT(right, 1.4 * left); break;
        case Side::Centre: EXPECT_NEAR(left / right, 1.0, 0.1); break;
        case Side::Either: break;
        }
        const std::vector<float>& channel = right > left ? voices.right : voices.left;
        const double measured = signals::dominantFrequency(channel, late, kWindow, kRate, hz * std::exp2(-0.5 / 12),
                                                           hz * std::exp2(0.5 / 12));
        EXPECT_NEAR(signals::cents(measured, hz), 0.0, expect.centsTolerance) << measured << " Hz";

        if (tone.onset > 0) {
            // Nothing of the voice before its delay has passed, all of it soon after.
            const auto [leftBefore, rightBefore] = amplitudes(hz, tone.onset - kFrame - 4096, 4096);
            const auto [leftAfter, rightAfter] = amplitudes(hz, tone.onset + 4096, 4096);
            EXPECT_LT(std::max(leftBefore, rightBefore), 0.1 * strongest) << "sounds before its delay";
            EXPECT_GT(std::max(leftAfter, rightAfter), 0.5 * strongest) << "not there after its delay";
        }
    }
    for (double semitones : expect.absentSemitones) {
        const auto [left, right] = amplitudes(kInputHz * std::exp2(semitones / 12.0), late, kWindow);
        EXPECT_LT(std::max(left, right), 0.01 * kInputAmplitude) << "a switched-off voice sounds at " << semitones;
    }
}

// A unison voice reproduces its input exactly, so the delay of each voice shows as the peak
// of the cross-correlation between the noise input and the channel the voice is panned to.
class UnisonPresetSound : public PresetSound {};

std::vector<Expectation> withUnisonVoices()
{
    std::vector<Expectation> selected;
    for (const Expectation& e : expectations()) {
        if (!e.lags.empty()) selected.push_back(e);
    }
    return selected;
}

TEST_P(UnisonPresetSound, VoicesLagByTheirDelays)
{
    const Expectation& expect = GetParam();
    const Preset* preset = bundlePreset(expect.fragment);
    ASSERT_NE(preset, nullptr);
    const auto input = signals::noise(48000, 21);
    const StereoBuffer voices = render(*preset, input);
    constexpr std::size_t kBegin = 16000, kCount = 16384, kLongestLag = 4000;
    for (const Lag& lag : expect.lags) {
        const std::vector<float>& channel = lag.channel == Side::Left ? voices.left : voices.right;
        std::size_t best = 0;
        double bestValue = -1.0;
        for (std::size_t d = 0; d <= kLongestLag; ++d) {
            double sum = 0.0;
            for (std::size_t i = kBegin; i < kBegin + kCount; ++i) sum += channel[i] * input[i - d];
            if (sum > bestValue) {
                bestValue = sum;
                best = d;
            }
        }
        EXPECT_EQ(best, lag.samples);
    }
}

std::string expectationName(const ::testing::TestParamInfo<Expectation>& info)
{
    std::string name = info.param.fragment;
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

INSTANTIATE_TEST_SUITE_P(Factory, PresetSound, ::testing::ValuesIn(expectations()), expectationName);
INSTANTIATE_TEST_SUITE_P(Factory, UnisonPresetSound, ::testing::ValuesIn(withUnisonVoices()), expectationName);

}  // namespace
