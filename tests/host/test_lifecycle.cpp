// The plugin's life as a host drives it through lilv: the dry path, independence from the
// host's call sizes and buffer layout, unconnected ports, idling on silence, and
// reactivation. Every activate and run here also fails the test if it allocates (PluginHost).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugin/Conversions.h"
#include "support/AllocationCounter.h"
#include "support/PluginHost.h"
#include "support/Signals.h"
#include "support/StreamChecks.h"

namespace {

using velmora::test::AllocationWatch;
using velmora::test::PluginHost;
using velmora::test::StereoBuffer;
using velmora::test::busyInput;
using velmora::test::sameBits;
using velmora::test::voicesAudible;
namespace signals = velmora::test;

constexpr double kRate = 48000.0;
constexpr float kDryFactor = 0.70710677f;

// All four voices on with different intervals, delays (milliseconds and tempo-synced), levels
// and pans, so that every part of the run loop carries signal.
void useAllVoices(PluginHost& host)
{
    host.setControl("on4", 1.0f);
    host.setControl("delay1", 40.0f);
    host.setControl("sync2", 5.0f);  // a sixteenth note
    host.setControl("tempo", 133.0f);
    host.setControl("delay4", 300.0f);
    host.setControl("wet3", -2.0f);
    host.setControl("pan4", 100.0f);
}

// The interposed allocator must see the plugin's own heap, or the no-allocation checks of
// every host test would prove nothing: instantiation allocates four delay lines of 6 s.
TEST(HostAllocations, InstantiationIsSeenAllocatingTheDelayLines)
{
    AllocationWatch watch;
    PluginHost host(kRate);
    ASSERT_TRUE(host.valid());
    EXPECT_GT(watch.stats().outstandingBytes, 4LL * 288005 * 4);
}

class DryPath : public ::testing::TestWithParam<double> {};

TEST_P(DryPath, WithAllVoicesOffEachOutputIsTheInputTimesTheDryFactor)
{
    PluginHost host(GetParam());
    ASSERT_TRUE(host.valid());
    for (const char* on : {"on1", "on2", "on3", "on4"}) host.setControl(on, 0.0f);
    const auto input = signals::noise(20000, 7);
    const auto out = host.process(input, {128, 37, 1000});
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(out.left[i], input[i] * kDryFactor) << i;
        ASSERT_EQ(out.right[i], input[i] * kDryFactor) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, DryPath, ::testing::Values(48000.0, 44100.0));

// Blocks are counted across run calls, so how the host cuts the stream cannot matter.
class CallSizes : public ::testing::TestWithParam<bool> {};

TEST_P(CallSizes, AnySplitOfTheStreamGivesTheSameBits)
{
    const auto input = busyInput(57600);
    const auto render = [&](const std::vector<std::size_t>& sizes) {
        PluginHost host(kRate);
        useAllVoices(host);
        host.setControl("economy", GetParam() ? 1.0f : 0.0f);
        return host.process(input, sizes);
    };
    const StereoBuffer reference = render({128});
    ASSERT_TRUE(voicesAudible(reference, input));

    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> size(0, 700);  // 0 included: empty calls poll the ports only
    std::vector<std::size_t> mix(400);
    for (auto& s : mix) s = size(rng);

    const std::vector<std::vector<std::size_t>> splits = {{1}, {37}, {4096}, mix};
    for (const auto& split : splits) {
        SCOPED_TRACE("first call size " + std::to_string(split.front()) + ", " + std::to_string(split.size()) +
                     " sizes");
        EXPECT_TRUE(sameBits(reference, render(split)));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CallSizes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Economy" : "Normal"; });

TEST(BufferLayout, InPlaceProcessingEqualsSeparateBuffers)
{
    const auto input = busyInput(30000);
    PluginHost separate(kRate);
    PluginHost inPlace(kRate);
    useAllVoices(separate);
    useAllVoices(inPlace);
    const StereoBuffer expected = separate.process(input, {37, 128, 500});
    ASSERT_TRUE(voicesAudible(expected, input));
    EXPECT_TRUE(sameBits(expected, inPlace.processInPlace(input, {37, 128, 500})));
}

// A run call with one audio port unconnected does nothing: the buffers it was given stay as
// they were, and the stream continues as if the call had never been made.
class UnconnectedAudioPort : public ::testing::TestWithParam<int> {};

TEST_P(UnconnectedAudioPort, LeavesTheBuffersAloneAndTheStreamUnchanged)
{
    constexpr std::size_t kCall = 256;
    constexpr float kSentinel = 12345.0f;
    const auto input = busyInput(kCall * 40);

    PluginHost reference(kRate);
    useAllVoices(reference);
    const StereoBuffer expected = reference.process(input, {kCall});
    ASSERT_TRUE(voicesAudible(expected, input));

    PluginHost host(kRate);
    useAllVoices(host);
    host.activate();
    StereoBuffer out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (std::size_t at = 0; at < input.size(); at += kCall) {
        if (at == 10 * kCall || at == 25 * kCall) {
            std::vector<float> in(input.begin() + at, input.begin() + at + kCall);
            std::vector<float> left(kCall, kSentinel), right(kCall, kSentinel);
            const std::vector<float> inBefore = in;
            host.runRaw(GetParam() == 0 ? nullptr : in.data(), GetParam() == 1 ? nullptr : left.data(),
                        GetParam() == 2 ? nullptr : right.data(), kCall);
            EXPECT_EQ(in, inBefore);
            EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == kSentinel; }));
            EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == kSentinel; }));
        }
        host.runRaw(input.data() + at, out.left.data() + at, out.right.data() + at, kCall);
    }
    EXPECT_TRUE(sameBits(expected, out));
}

std::string audioPortName(const ::testing::TestParamInfo<int>& info)
{
    const char* names[] = {"Input", "LeftOutput", "RightOutput"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ports, UnconnectedAudioPort, ::testing::Values(0, 1, 2), audioPortName);

bool silent(float v) { return std::fabs(v) <= 1.0e-4f; }

// While idle the plugin passes the input to the left output and writes 0 to the right one.
bool passedBy(const std::vector<float>& input, const StereoBuffer& out, std::size_t i)
{
    return out.left[i] == input[i] && out.right[i] == 0.0f;
}

// Runs `input` in calls of `callSize` into output buffers that start out holding a value the
// plugin never writes, so that a sample it leaves alone shows.
StereoBuffer runOverSentinel(PluginHost& host, const std::vector<float>& input, std::size_t callSize)
{
    constexpr float kSentinel = 1234.5f;
    StereoBuffer out{std::vector<float>(input.size(), kSentinel), std::vector<float>(input.size(), kSentinel)};
    host.activate();
    for (std::size_t at = 0; at < input.size(); at += callSize) {
        const std::size_t count = std::min(callSize, input.size() - at);
        host.runRaw(input.data() + at, out.left.data() + at, out.right.data() + at, count);
    }
    return out;
}

// Loud input, then a long stretch of quiet hiss (all below the silence threshold, yet never
// exactly 0, so that a processed sample can be told from a passed-by one), then loud again.
// The gate looks at the silence once per call, so idling starts at a call boundary.
class SilenceGate : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SilenceGate, IdlesAfterTheHoldTimeAndResumesAtTheFirstLoudSample)
{
    const std::size_t call = GetParam();
    constexpr std::size_t kHoldSamples = 6080;  // 48 kHz, all delays 0: one frame plus 100 ms
    constexpr std::size_t kLoudEnd = 14400;
    constexpr std::size_t kResume = kLoudEnd + 20000 + 37;  // inside a call, not at its start
    // The last part starts at phase 1 rad, so that its first sample is already loud.
    std::vector<float> input = signals::concat({signals::harmonicTone(220.0, kRate, kLoudEnd, 0.4f),
                                                signals::noise(kResume - kLoudEnd, 5, 2.0e-5f),
                                                signals::sine(330.0, kRate, 9600, 0.4f, 1.0)});

    PluginHost host(kRate);
    const StereoBuffer out = runOverSentinel(host, input, call);

    // The idle stretch: every sample from its start up to the loud one is passed by.
    std::size_t idleStart = kResume;
    while (idleStart > 0 && passedBy(input, out, idleStart - 1)) --idleStart;
    ASSERT_LT(idleStart, kResume) << "never idled";

    // It began at the first call boundary at which input and both outputs had been silent for
    // the hold time.
    std::size_t silentStart = idleStart;
    while (silentStart > 0 && silent(input[silentStart - 1]) && silent(out.left[silentStart - 1]) &&
           silent(out.right[silentStart - 1])) {
        --silentStart;
    }
    const std::size_t expectedIdle = (silentStart + kHoldSamples + call - 1) / call * call;
    EXPECT_EQ(idleStart, expectedIdle) << "silence began at " << silentStart;
    EXPECT_GE(silentStart, kLoudEnd);

    // The first loud sample is processed again: the dry path is back on both outputs.
    EXPECT_FALSE(passedBy(input, out, kResume));
    EXPECT_NE(out.right[kResume], 0.0f);

    // Processing resumed from the state in which idling began: a stream without the idle
    // stretch gives the same output around it.
    std::vector<float> shortened(input.begin(), input.begin() + idleStart);
    shortened.insert(shortened.end(), input.begin() + kResume, input.end());
    PluginHost fresh(kRate);
    const StereoBuffer direct = runOverSentinel(fresh, shortened, call);
    StereoBuffer expected;
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, idleStart}, {kResume, input.size()}}) {
        expected.left.insert(expected.left.end(), out.left.begin() + from, out.left.begin() + to);
        expected.right.insert(expected.right.end(), out.right.begin() + from, out.right.begin() + to);
    }
    EXPECT_TRUE(sameBits(expected, direct));
}

INSTANTIATE_TEST_SUITE_P(CallSizes, SilenceGate, ::testing::Values(1, 64));

// Audio state never survives a deactivation; settings do, even for ports that the host no
// longer connects (so they cannot be repolled), including the engine chosen by economy.
TEST(Reactivation, ClearsAudioStateAndKeepsSettings)
{
    const std::vector<std::pair<const char*, float>> settings = {
        {"economy", 1.0f}, {"key", 2.0f},     {"scale", 4.0f}, {"just", 1.0f},   {"interval1", 12.0f},
        {"delay1", 60.0f}, {"sync2", 6.0f},   {"tempo", 100.0f}, {"wet2", -3.0f}, {"pan3", -90.0f},
        {"on4", 1.0f},     {"delay4", 500.0f}};
    // Longer than the delay lines (6 s), so that every sample of them holds audio.
    const auto first = busyInput(300000, 3);
    const auto second = busyInput(48000, 4);

    PluginHost host(kRate);
    for (const auto& [symbol, value] : settings) host.setControl(symbol, value);
    host.process(first, {4096});
    // A last change in the final call leaves the dry gain halfway along its glide.
    host.setControl("dry", -3.0f);
    std::vector<float> left(200), right(200);
    host.runRaw(second.data(), left.data(), right.data(), 200);
    host.deactivate();
    for (std::size_t i = 3; i < PluginHost::portSymbols().size(); ++i) {
        host.disconnectControl(PluginHost::portSymbols()[i]);
    }
    host.activate();
    const StereoBuffer again = host.process(second, {512});
    ASSERT_TRUE(voicesAudible(again, second, velmora::decibelsToGain(-3.0f)));

    PluginHost fresh(kRate);
    for (const auto& [symbol, value] : settings) fresh.setControl(symbol, value);
    fresh.setControl("dry", -3.0f);
    EXPECT_TRUE(sameBits(fresh.process(second, {512}), again));
}

}  // namespace
