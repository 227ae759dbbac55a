// The plugin driven through lilv by a host that does everything the LV2 rules allow and more:
// nonsense on the control ports, controls changed every sample, empty and enormous run calls,
// ports moved or disconnected between runs, endless reactivation, odd sample rates, many
// instances at once and instances on many threads. None of it may crash, allocate on the
// audio thread, leave non-finite output, or change a bit of what a well-behaved host gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/PortTable.h"
#include "support/AllocationCounter.h"
#include "support/PluginHost.h"
#include "support/Signals.h"
#include "support/StreamChecks.h"

namespace velmora {
void PrintTo(const PortSpec& port, std::ostream* os) { *os << port.symbol; }
}  // namespace velmora

namespace {

using velmora::PortSpec;
using velmora::test::allFinite;
using velmora::test::busyInput;
using velmora::test::PluginHost;
using velmora::test::sameBits;
using velmora::test::StereoBuffer;
using velmora::test::voicesAudible;
namespace signals = velmora::test;

constexpr double kRate = 48000.0;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

using Settings = std::vector<std::pair<std::string, float>>;

// All four voices, millisecond and tempo-synced delays, levels and pans off their defaults,
// so that every port has a part of the run loop to reach.
const Settings kBusySettings = {{"on4", 1.0f},    {"delay1", 40.0f}, {"sync2", 5.0f}, {"tempo", 133.0f},
                                {"delay4", 300.0f}, {"wet3", -2.0f}, {"pan4", 100.0f}, {"key", 3.0f}};

void applySettings(PluginHost& host, const Settings& settings)
{
    for (const auto& [symbol, value] : settings) host.setControl(symbol, value);
}

void append(StereoBuffer& out, const StereoBuffer& more)
{
    out.left.insert(out.left.end(), more.left.begin(), more.left.end());
    out.right.insert(out.right.end(), more.right.begin(), more.right.end());
}

const PortSpec& portSpec(const std::string& symbol)
{
    for (const PortSpec& port : velmora::kPortTable) {
        if (symbol == port.symbol) return port;
    }
    throw std::invalid_argument("no port " + symbol);
}

// ---------------------------------------------------------------------------------------------
// Special values on every control port.

constexpr std::size_t kSpecialLength = 28800;
constexpr std::size_t kSpecialChange = 9600;  // a call boundary of the 128-sample calls

// The busy stream, with `symbol` set to `value` from kSpecialChange on.
StereoBuffer renderWithChange(const std::string& symbol, float value)
{
    static const std::vector<float> input = busyInput(kSpecialLength);
    PluginHost host(kRate);
    applySettings(host, kBusySettings);
    StereoBuffer out = host.process({input.begin(), input.begin() + kSpecialChange});
    host.setControl(symbol, value);
    append(out, host.process({input.begin() + kSpecialChange, input.end()}));
    return out;
}

class SpecialControlValue : public ::testing::TestWithParam<PortSpec> {};

// Out-of-range values act as the nearest end of the range, a NaN as no change, -0 as 0; a
// denormal is an ordinary in-range number. Every output is finite.
TEST_P(SpecialControlValue, ActsAsTheValueAHostWouldMean)
{
    const PortSpec& port = GetParam();
    const std::string symbol = port.symbol;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float signallingNan = std::numeric_limits<float>::signaling_NaN();
    float current = port.defaultValue;
    for (const auto& [s, value] : kBusySettings) {
        if (s == symbol) current = value;
    }
    struct Case {
        const char* name;
        float value;
        float meaning;
    };
    const std::vector<Case> cases = {
        {"+inf", kInfinity, port.maximum},
        {"largest", kLargest, port.maximum},
        {"1e30", 1.0e30f, port.maximum},
        {"just above", port.maximum + 1.0f, port.maximum},
        {"-inf", -kInfinity, port.minimum},
        {"most negative", -kLargest, port.minimum},
        {"just below", port.minimum - 1.0f, port.minimum},
        {"NaN", nan, current},
        {"-NaN", -nan, current},
        {"signalling NaN", signallingNan, current},
        {"-0", -0.0f, std::max(0.0f, port.minimum)},
        {"denormal", kDenormal, std::clamp(kDenormal, port.minimum, port.maximum)},
        {"-denormal", -kDenormal, std::clamp(-kDenormal, port.minimum, port.maximum)},
    };
    std::map<float, StereoBuffer> meant;  // renders of the meanings, each made once
    for (const Case& c : cases) {
        SCOPED_TRACE(symbol + " = " + c.name);
        const StereoBuffer out = renderWithChange(symbol, c.value);
        ASSERT_TRUE(allFinite(out));
        if (c.meaning == c.value) continue;
        if (meant.count(c.meaning) == 0) meant[c.meaning] = renderWithChange(symbol, c.meaning);
        EXPECT_TRUE(sameBits(meant[c.meaning], out));
    }
}

// A NaN already in place at activation leaves the port at its default.
TEST_P(SpecialControlValue, NanAtActivationLeavesTheDefault)
{
    const PortSpec& port = GetParam();
    const std::vector<float> input = busyInput(9600);
    PluginHost withNan(kRate);
    withNan.setControl(port.symbol, std::numeric_limits<float>::quiet_NaN());
    PluginHost withDefault(kRate);
    withDefault.setControl(port.symbol, port.defaultValue);
    EXPECT_TRUE(sameBits(withDefault.process(input), withNan.process(input)));
}

INSTANTIATE_TEST_SUITE_P(Ports, SpecialControlValue, ::testing::ValuesIn(velmora::kPortTable),
                         [](const ::testing::TestParamInfo<PortSpec>& info) { return std::string(info.param.symbol); });

// ---------------------------------------------------------------------------------------------
// Automation at the sample rate.

// A value for a port: mostly somewhere in its range, sometimes one of the special values.
float randomValue(const PortSpec& port, std::mt19937& rng)
{
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), kInfinity, -kInfinity, kLargest, -kLargest,
                              kDenormal, -0.0f, port.minimum, port.maximum};
    if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
        return specials[std::uniform_int_distribution<std::size_t>(0, std::size(specials) - 1)(rng)];
    }
    return std::uniform_real_distribution<float>(port.minimum, port.maximum)(rng);
}

// Every control changes at every sample (run calls of one sample), engines, voices, delays
// and scales included; then the host settles, and the plugin must sound as it should.
TEST(PerSampleAutomation, EveryControlEverySampleStaysFiniteAndThePluginRecovers)
{
    const std::vector<float> input = busyInput(48000, 5);
    PluginHost host(kRate);
    host.activate();
    std::mt19937 rng(99);
    StereoBuffer out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (std::size_t i = 0; i < input.size(); ++i) {
        for (const PortSpec& port : velmora::kPortTable) host.setControl(port.symbol, randomValue(port, rng));
        host.runRaw(&input[i], &out.left[i], &out.right[i], 1);
    }
    ASSERT_TRUE(allFinite(out));

    for (const PortSpec& port : velmora::kPortTable) host.setControl(port.symbol, port.defaultValue);
    const StereoBuffer settled = host.process(input, {128});
    ASSERT_TRUE(allFinite(settled));
    // Past the longest delay a voice can have been left with (1 s plus its 100 ms glide).
    EXPECT_TRUE(voicesAudible(settled, input, 1.0f, 40000));
}

// ---------------------------------------------------------------------------------------------
// Run-call lengths and port connections.

// One call of 4 M samples gives what 4096-sample calls give.
TEST(RunLength, FourMillionSamplesInOneCallEqualTheSameInShortCalls)
{
    constexpr std::size_t kHuge = std::size_t{1} << 22;
    const std::vector<float> input = busyInput(kHuge, 3);
    PluginHost once(kRate);
    applySettings(once, kBusySettings);
    const StereoBuffer whole = once.process(input, {kHuge});
    ASSERT_TRUE(allFinite(whole));
    PluginHost split(kRate);
    applySettings(split, kBusySettings);
    EXPECT_TRUE(sameBits(split.process(input, {4096}), whole));
}

// Between runs the host moves every buffer: fresh audio buffers for each call, control ports
// moved to other locations holding the same values or left unconnected, and empty calls with
// nothing connected at all. None of it changes a bit.
TEST(PortConnections, MovedAndDisconnectedPortsBetweenRunsChangeNothing)
{
    constexpr std::size_t kCall = 160;
    const std::vector<float> input = busyInput(kCall * 200, 8);
    PluginHost reference(kRate);
    applySettings(reference, kBusySettings);
    const StereoBuffer expected = reference.process(input, {kCall});
    ASSERT_TRUE(voicesAudible(expected, input));

    PluginHost host(kRate);
    applySettings(host, kBusySettings);
    // A second value store with the same values, as a host double-buffering its controls.
    const std::vector<std::string> symbols = PluginHost::portSymbols();
    std::vector<float> otherStore;
    for (std::size_t p = 3; p < symbols.size(); ++p) otherStore.push_back(host.control(symbols[p]));

    host.activate();
    std::mt19937 rng(4);
    StereoBuffer out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (std::size_t at = 0; at < input.size(); at += kCall) {
        for (std::size_t p = 3; p < symbols.size(); ++p) {
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
                case 0: host.reconnectControl(symbols[p]); break;
                case 1: host.connectControlTo(symbols[p], &otherStore[p - 3]); break;
                default: host.disconnectControl(symbols[p]); break;
            }
        }
        host.runRaw(nullptr, nullptr, nullptr, 0);
        // Fresh buffers, filled with garbage where the output goes.
        std::vector<float> in(input.begin() + at, input.begin() + at + kCall);
        std::vector<float> left(kCall, std::numeric_limits<float>::quiet_NaN()), right(kCall, kLargest);
        host.runRaw(in.data(), left.data(), right.data(), kCall);
        std::copy(left.begin(), left.end(), out.left.begin() + at);
        std::copy(right.begin(), right.end(), out.right.begin() + at);
    }
    EXPECT_TRUE(sameBits(expected, out));
}

// A host that swaps two ports' value locations between runs swaps the two settings, and one
// that swaps the output buffers swaps the channels, from that call on.
TEST(PortConnections, SwappedPortsSwapWhatTheyCarry)
{
    constexpr std::size_t kCall = 128;
    constexpr std::size_t kSwapAt = 60 * kCall;
    const std::vector<float> input = busyInput(kCall * 150, 9);
    const std::vector<float> head(input.begin(), input.begin() + kSwapAt), tail(input.begin() + kSwapAt, input.end());

    PluginHost reference(kRate);
    applySettings(reference, kBusySettings);
    StereoBuffer expected = reference.process(head);
    reference.setControl("pan1", reference.control("pan4"));
    reference.setControl("pan4", -60.0f);
    reference.setControl("delay1", 300.0f);
    reference.setControl("delay4", 40.0f);
    StereoBuffer expectedTail = reference.process(tail);
    std::swap(expectedTail.left, expectedTail.right);
    append(expected, expectedTail);

    PluginHost host(kRate);
    applySettings(host, kBusySettings);
    StereoBuffer out = host.process(head);
    float pan1 = host.control("pan1"), pan4 = host.control("pan4");
    float delay1 = host.control("delay1"), delay4 = host.control("delay4");
    host.connectControlTo("pan1", &pan4);
    host.connectControlTo("pan4", &pan1);
    host.connectControlTo("delay1", &delay4);
    host.connectControlTo("delay4", &delay1);
    StereoBuffer outTail{std::vector<float>(tail.size()), std::vector<float>(tail.size())};
    for (std::size_t at = 0; at < tail.size(); at += kCall) {
        host.runRaw(tail.data() + at, outTail.right.data() + at, outTail.left.data() + at, kCall);
    }
    append(out, outTail);
    EXPECT_TRUE(sameBits(expected, out));
}

// The busy settings on `seed`'s input, rendered once with separate buffers (`expected`) and
// then by `shared` in calls of 37, 128 and 500 samples whose buffers the test picks.
struct SharedBuffers {
    explicit SharedBuffers(std::uint32_t seed) : input(busyInput(20000, seed)), shared(kRate)
    {
        PluginHost separate(kRate);
        applySettings(separate, kBusySettings);
        expected = separate.process(input, {37, 128, 500});
        applySettings(shared, kBusySettings);
        shared.activate();
    }

    // Calls run(at, count) for each call in turn.
    template <typename Run>
    void inCalls(Run run) const
    {
        const std::size_t sizes[] = {37, 128, 500};
        for (std::size_t at = 0, call = 0; at < input.size(); ++call) {
            const std::size_t count = std::min(sizes[call % 3], input.size() - at);
            run(at, count);
            at += count;
        }
    }

    std::vector<float> input;
    StereoBuffer expected;
    PluginHost shared;
};

// The input buffer may double as the right output too (the left case is a lifecycle test).
TEST(PortConnections, InputSharedWithTheRightOutputEqualsSeparateBuffers)
{
    SharedBuffers rig(12);
    StereoBuffer out{std::vector<float>(rig.input.size()), rig.input};
    rig.inCalls([&](std::size_t at, std::size_t count) {
        rig.shared.runRaw(out.right.data() + at, out.left.data() + at, out.right.data() + at, count);
    });
    EXPECT_TRUE(sameBits(rig.expected, out));
}

// One buffer for both outputs: it ends holding the right output, the left one written first.
TEST(PortConnections, OneBufferForBothOutputsEndsAsTheRightOutput)
{
    SharedBuffers rig(13);
    StereoBuffer out{rig.expected.left, std::vector<float>(rig.input.size())};
    rig.inCalls([&](std::size_t at, std::size_t count) {
        rig.shared.runRaw(rig.input.data() + at, out.right.data() + at, out.right.data() + at, count);
    });
    EXPECT_TRUE(sameBits(rig.expected, out));
}

// ---------------------------------------------------------------------------------------------
// Reactivation.

// Each activation starts from scratch: every cycle gives the first one's bits, activation never
// allocates (PluginHost checks), and nothing builds up on the heap over 2000 cycles.
TEST(Reactivation, TwoThousandCyclesEachStartFromScratch)
{
    const std::vector<float> input = busyInput(384, 6);
    PluginHost host(kRate);
    applySettings(host, kBusySettings);
    const StereoBuffer first = host.process(input, {128});
    host.deactivate();
    velmora::test::AllocationWatch watch;
    for (int cycle = 1; cycle < 2000; ++cycle) {
        host.activate();
        // Some cycles end without a single run, some run an empty call only.
        if (cycle % 7 == 0) {
            host.runRaw(input.data(), nullptr, nullptr, 0);
        } else if (cycle % 5 != 0) {
            const StereoBuffer again = host.process(input, {cycle % 2 ? std::size_t{128} : std::size_t{41}});
            ASSERT_TRUE(sameBits(first, again)) << "cycle " << cycle;
        }
        host.deactivate();
    }
    EXPECT_EQ(watch.stats().outstandingBytes, 0);
}

// ---------------------------------------------------------------------------------------------
// Sample rates below the usual ones (the usual ones and the refused ones have tests of their
// own): every voice with long and tempo-synced delays still runs with finite output.

TEST(LowSampleRates, EveryVoiceAndDelayRunsWithFiniteOutput)
{
    for (double rate : {0.0, 1.0, 50.0, 441.0, 1000.0, 4000.0, 7999.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate) + " Hz");
        PluginHost host(rate);
        ASSERT_TRUE(host.valid());
        applySettings(host, kBusySettings);
        host.setControl("delay3", 1000.0f);
        host.setControl("sync1", 17.0f);
        host.setControl("tempo", 40.0f);
        const std::vector<float> input = signals::noise(30000, 3);
        EXPECT_TRUE(allFinite(host.process(input, {128, 1, 999})));
    }
}

// ---------------------------------------------------------------------------------------------
// Many instances.

// Settings of instance `i`: its own intervals, key, delays and engine.
Settings settingsOf(std::size_t i)
{
    Settings s = kBusySettings;
    s.push_back({"interval1", static_cast<float>(i % 15)});
    s.push_back({"key", static_cast<float>(i % 12)});
    s.push_back({"delay2", static_cast<float>(17 * i % 1000)});
    s.push_back({"economy", static_cast<float>(i % 2)});
    return s;
}

std::vector<float> inputOf(std::size_t i, std::size_t count)
{
    return busyInput(count, static_cast<std::uint32_t>(100 + i), 110.0 + 23.0 * static_cast<double>(i));
}

StereoBuffer renderAlone(std::size_t i, std::size_t count)
{
    PluginHost host(kRate);
    applySettings(host, settingsOf(i));
    return host.process(inputOf(i, count), {128});
}

// 64 instances alive at once, run call by call in turn, share nothing: each gives what it
// gives alone.
TEST(ManyInstances, SixtyFourLiveInstancesEachGiveWhatTheyGiveAlone)
{
    constexpr std::size_t kInstances = 64, kConfigurations = 8, kLength = 12800, kCall = 128;
    std::vector<std::unique_ptr<PluginHost>> hosts;
    std::vector<StereoBuffer> outs(kInstances, {std::vector<float>(kLength), std::vector<float>(kLength)});
    std::vector<std::vector<float>> inputs;
    for (std::size_t i = 0; i < kInstances; ++i) {
        hosts.push_back(std::make_unique<PluginHost>(kRate));
        ASSERT_TRUE(hosts.back()->valid()) << "instance " << i;
        applySettings(*hosts.back(), settingsOf(i % kConfigurations));
        hosts.back()->activate();
        inputs.push_back(inputOf(i % kConfigurations, kLength));
    }
    for (std::size_t at = 0; at < kLength; at += kCall) {
        for (std::size_t i = 0; i < kInstances; ++i) {
            hosts[i]->runRaw(inputs[i].data() + at, outs[i].left.data() + at, outs[i].right.data() + at, kCall);
        }
    }
    for (std::size_t c = 0; c < kConfigurations; ++c) {
        const StereoBuffer alone = renderAlone(c, kLength);
        ASSERT_TRUE(voicesAudible(alone, inputOf(c, kLength)));
        for (std::size_t i = c; i < kInstances; i += kConfigurations) {
            EXPECT_TRUE(sameBits(alone, outs[i])) << "instance " << i;
        }
    }
}

// 16 instances on 8 threads at once, two per thread in turn, give bit for bit what each gives
// rendered alone on this thread.
TEST(ManyInstances, SixteenInstancesOnEightThreadsEqualSerialRenders)
{
    constexpr std::size_t kInstances = 16, kThreads = 8, kLength = 48000, kCall = 128;
    std::vector<std::unique_ptr<PluginHost>> hosts;
    std::vector<std::vector<float>> inputs;
    std::vector<StereoBuffer> outs(kInstances, {std::vector<float>(kLength), std::vector<float>(kLength)});
    for (std::size_t i = 0; i < kInstances; ++i) {
        hosts.push_back(std::make_unique<PluginHost>(kRate));
        ASSERT_TRUE(hosts.back()->valid());
        // Other threads' allocations (thread start-up) would be counted against these runs.
        hosts.back()->expectNoAllocations(false);
        applySettings(*hosts.back(), settingsOf(i));
        hosts.back()->activate();
        inputs.push_back(inputOf(i, kLength));
    }
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (std::size_t at = 0; at < kLength; at += kCall) {
                for (std::size_t i = t; i < kInstances; i += kThreads) {
                    hosts[i]->runRaw(inputs[i].data() + at, outs[i].left.data() + at, outs[i].right.data() + at, kCall);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < kInstances; ++i) {
        const StereoBuffer alone = renderAlone(i, kLength);
        ASSERT_TRUE(voicesAudible(alone, inputs[i])) << "instance " << i;
        EXPECT_TRUE(sameBits(alone, outs[i])) << "instance " << i;
    }
}

}  // namespace
