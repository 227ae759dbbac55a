// Bad audio from upstream (NaN, infinities, samples far beyond full scale) must not poison the
// plugin: the output is finite wherever the input is usable, the voices sing again on the
// input that follows, and a NaN is never taken for silence. Driven through lilv as a host.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/analysis/InputGuard.h"
#include "support/PluginHost.h"
#include "support/Signals.h"

namespace {

using velmora::test::PluginHost;
using velmora::test::StereoBuffer;
namespace signals = velmora::test;

constexpr double kRate = 48000.0;
constexpr float kDryFactor = 0.70710677f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

constexpr std::size_t kLength = 4 * 48000;
constexpr std::size_t kBurstStart = 48000;
// Where the host lengthens voice 1's delay from 0 to 1000 ms, so that it reads back the part
// of its delay line written during the burst.
constexpr std::size_t kDelayChange = 72000;

// A sung-like tone with a little hiss, never silent.
std::vector<float> tone()
{
    std::vector<float> input = signals::harmonicTone(220.0, kRate, kLength, 0.3f);
    const std::vector<float> hiss = signals::noise(kLength, 17, 0.01f);
    for (std::size_t i = 0; i < kLength; ++i) input[i] += hiss[i];
    return input;
}

struct BadBurst {
    const char* name;
    std::vector<float> values;  // repeated cyclically over the burst
    std::size_t length;
    bool scaleInput;  // the values multiply the tone instead of replacing it
    bool economy;
};

std::string burstName(const ::testing::TestParamInfo<BadBurst>& info) { return info.param.name; }
void PrintTo(const BadBurst& burst, std::ostream* os) { *os << burst.name; }

std::vector<float> withBurst(const BadBurst& burst)
{
    std::vector<float> input = tone();
    for (std::size_t i = 0; i < burst.length; ++i) {
        const float value = burst.values[i % burst.values.size()];
        float& sample = input[kBurstStart + i];
        sample = burst.scaleInput ? sample * value : value;
    }
    return input;
}

// All four voices with different intervals, delays and pans, voice 1 starting at delay 0.
StereoBuffer render(const std::vector<float>& input, bool economy)
{
    PluginHost host(kRate);
    host.setControl("on4", 1.0f);
    host.setControl("delay1", 0.0f);
    host.setControl("sync2", 5.0f);
    host.setControl("delay4", 300.0f);
    host.setControl("pan4", 100.0f);
    host.setControl("economy", economy ? 1.0f : 0.0f);
    const std::vector<float> head(input.begin(), input.begin() + kDelayChange);
    const std::vector<float> tail(input.begin() + kDelayChange, input.end());
    StereoBuffer out = host.process(head, {128, 61, 300});
    host.setControl("delay1", 1000.0f);
    const StereoBuffer rest = host.process(tail, {128, 61, 300});
    out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
    out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
    return out;
}

// Level of the voices alone over the last half second: the right output without the dry part.
double voiceLevel(const StereoBuffer& out, const std::vector<float>& input)
{
    double sum = 0.0;
    const std::size_t begin = kLength - 24000;
    for (std::size_t i = begin; i < kLength; ++i) {
        const double voices = out.right[i] - input[i] * kDryFactor;
        sum += voices * voices;
    }
    return std::sqrt(sum / static_cast<double>(kLength - begin));
}

class BadInput : public ::testing::TestWithParam<BadBurst> {};

TEST_P(BadInput, OutputIsFiniteWhereTheInputIsUsableAndTheVoicesSingOn)
{
    const BadBurst& burst = GetParam();
    const std::vector<float> input = withBurst(burst);
    const StereoBuffer out = render(input, burst.economy);

    // The recovery bound: only the bad samples' own output samples (their dry copy) and the
    // next kBadInputRecoverySamples may be non-finite.
    std::size_t lastBad = 0;
    for (std::size_t i = 0; i < kLength; ++i) {
        if (!velmora::analysable(input[i])) lastBad = i;
    }
    ASSERT_GE(lastBad, kBurstStart) << "the burst holds no bad sample";
    for (std::size_t i = 0; i < kLength; ++i) {
        const bool mayBeBad = i >= kBurstStart && i <= lastBad + velmora::kBadInputRecoverySamples;
        if (mayBeBad) continue;
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
            << "sample " << i << ", " << i - lastBad << " after the last bad one";
    }

    // The voices come back at the level they have without the burst.
    const std::vector<float> clean = tone();
    const double expected = voiceLevel(render(clean, burst.economy), clean);
    ASSERT_GT(expected, 0.01) << "the voices are not audible in the clean render";
    const double level = voiceLevel(out, input);
    EXPECT_NEAR(20.0 * std::log10(level / expected), 0.0, 1.0) << "voice level " << level << ", clean " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, BadInput,
    ::testing::Values(BadBurst{"OneNaN", {kNaN}, 1, false, false},
                      BadBurst{"OnePositiveInfinity", {kInfinity}, 1, false, false},
                      BadBurst{"NegativeInfinityInEconomy", {-kInfinity}, 1, false, true},
                      // Finite, but the power and cross products of the frame overflow.
                      BadBurst{"TimesTenToTheEighteen", {1.0e18f}, 300, true, false},
                      BadBurst{"LargestFloats", {kLargest, -kLargest}, 64, false, false},
                      BadBurst{"NaNLongerThanAFrame", {kNaN}, 3000, false, false},
                      BadBurst{"EverythingAtOnceInEconomy", {kNaN, kInfinity, 1.0e20f, -kInfinity, -kNaN}, 40,
                               false, true}),
    burstName);

// Samples up to the analysed bound are taken in as they are, so they must not overflow the
// analysis either: the output stays finite at every sample, through the burst and after it.
class HugeUsableInput : public ::testing::TestWithParam<BadBurst> {};

TEST_P(HugeUsableInput, OutputIsFiniteThroughoutAndTheVoicesSingOn)
{
    const BadBurst& burst = GetParam();
    const std::vector<float> input = withBurst(burst);
    for (float sample : input) ASSERT_TRUE(velmora::analysable(sample)) << "the burst must stay usable";
    const StereoBuffer out = render(input, burst.economy);
    for (std::size_t i = 0; i < kLength; ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
            << "sample " << i << ", " << static_cast<long long>(i - kBurstStart) << " after the burst began";
    }
    const std::vector<float> clean = tone();
    const double expected = voiceLevel(render(clean, burst.economy), clean);
    const double level = voiceLevel(out, input);
    EXPECT_NEAR(20.0 * std::log10(level / expected), 0.0, 1.0) << "voice level " << level << ", clean " << expected;
}

constexpr float kBound = velmora::kLargestAnalysedMagnitude;

// Longer than a frame, so that whole frames hold nothing else: a constant (all power in the DC
// bin), and the highest frequency (all in the Nyquist bin).
INSTANTIATE_TEST_SUITE_P(
    Bursts, HugeUsableInput,
    ::testing::Values(BadBurst{"ConstantAtTheBound", {kBound}, 3000, false, false},
                      BadBurst{"AlternatingAtTheBound", {kBound, -kBound}, 3000, false, false},
                      BadBurst{"AlternatingAtTheBoundInEconomy", {-kBound, kBound}, 3000, false, true}),
    burstName);

// While idle the plugin passes the input to the left output and writes 0 to the right one.
bool passedBy(const std::vector<float>& input, const StereoBuffer& out, std::size_t i)
{
    return out.left[i] == input[i] && out.right[i] == 0.0f;
}

constexpr std::size_t kLoudLength = 14400;

// Loud input, then quiet hiss (below the silence threshold but never exactly 0, so that a
// processed sample can be told from a passed-by one) far longer than the hold time.
std::vector<float> loudThenQuiet()
{
    return signals::concat({signals::harmonicTone(220.0, kRate, kLoudLength, 0.4f), signals::noise(60000, 5, 2.0e-5f)});
}

// A NaN is no evidence of silence: the gate must neither idle over it nor stay idle through it.
TEST(BadInputAndSilenceGate, ANaNEveryThousandSamplesKeepsThePluginProcessing)
{
    std::vector<float> input = loudThenQuiet();
    for (std::size_t i = 20000; i < input.size(); i += 1000) input[i] = kNaN;
    PluginHost host(kRate);
    const StereoBuffer out = host.process(input, {64});
    for (std::size_t i = kLoudLength; i < input.size(); ++i) ASSERT_FALSE(passedBy(input, out, i)) << i;
}

TEST(BadInputAndSilenceGate, ANaNWakesTheIdlingPluginLikeALoudSample)
{
    std::vector<float> input = loudThenQuiet();
    constexpr std::size_t kNaNAt = 70001;
    input[kNaNAt] = kNaN;
    PluginHost host(kRate);
    const StereoBuffer out = host.process(input, {64});
    ASSERT_TRUE(passedBy(input, out, kNaNAt - 1)) << "the plugin did not idle on the quiet hiss";
    // Processed from the NaN on: the quiet samples after it reach both outputs as dry signal.
    for (std::size_t i = kNaNAt + 1; i < input.size(); ++i) {
        ASSERT_FALSE(passedBy(input, out, i)) << i;
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

}  // namespace
