// Instantiation through the built shared object, as a host calls it: which sample rates give
// an instance, that every accepted rate runs with finite output, and that running out of
// memory at any allocation gives null and leaves nothing behind.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <limits>
#include <string>

#include "hostkit/LilvOwners.h"
#include "support/AllocationCounter.h"
#include "support/PluginHost.h"
#include "support/Signals.h"

namespace {

using velmora::test::AllocationWatch;
using velmora::test::PluginHost;
using velmora::test::StereoBuffer;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string describe(double rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "rate %.17g Hz", rate);
    return text;
}

TEST(Instantiation, RefusesRatesThatAreNegativeNotANumberInfiniteOrAboveTheBound)
{
    const double refused[] = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        kInfinity, -kInfinity, -48000.0, -1.0, -1e-300,
        768000.0009765625,  // the next rates above the documented bound of 768 kHz
        768001.0, 4e8, 1e300, std::numeric_limits<double>::max(),
    };
    for (double rate : refused) {
        PluginHost host(rate);
        EXPECT_FALSE(host.valid()) << describe(rate);
    }
}

// Output over a stretch long enough for the voices (one frame late) to sound; the dry signal
// is off, so what comes out is the voices alone. Halfway the levels and pans of the voices
// and the dry level move, so that every smoother runs at the rate.
StereoBuffer renderVoices(double rate)
{
    PluginHost host(rate);
    EXPECT_TRUE(host.valid()) << describe(rate);
    if (!host.valid()) return {};
    host.setControl("dry", -60.0f);
    const std::vector<float> input = velmora::test::noise(4 * 1280, 7);
    const std::size_t half = input.size() / 2;
    StereoBuffer out = host.process({input.begin(), input.begin() + half}, {128, 500, 1});
    for (const char* level : {"wet1", "wet2", "wet3", "wet4"}) host.setControl(level, 9.0f);
    for (const char* pan : {"pan1", "pan2", "pan3", "pan4"}) host.setControl(pan, -80.0f);
    host.setControl("dry", 6.0f);
    const StereoBuffer tail = host.process({input.begin() + half, input.end()}, {128, 500, 1});
    out.left.insert(out.left.end(), tail.left.begin(), tail.left.end());
    out.right.insert(out.right.end(), tail.right.begin(), tail.right.end());
    return out;
}

void expectFinite(const StereoBuffer& out, double rate)
{
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << describe(rate) << ", sample " << i;
    }
}

double energy(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    return sum;
}

// 0 Hz and a few hertz are accepted as before: every fade is one step and the delay lines are
// a few samples long, but the output stays finite.
TEST(Instantiation, AcceptsZeroAndAFewHertzWithFiniteOutput)
{
    // 7.1e-38 and 1.2e-38 Hz: the idle hold, some 1e40 s, overflows single precision.
    for (double rate : {0.0, -0.0, 1e-300, 1e-40, 1.2e-38, 7.1175e-38, 1e-30, 1.0, 3.0, 99.99999}) {
        SCOPED_TRACE(describe(rate));
        expectFinite(renderVoices(rate), rate);
    }
}

TEST(Instantiation, EveryRateFrom8kTo768kRunsWithFiniteSoundingVoices)
{
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 50000.5, 88200.0,
                        96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0}) {
        SCOPED_TRACE(describe(rate));
        const StereoBuffer out = renderVoices(rate);
        expectFinite(out, rate);
        EXPECT_GT(energy(out.left) + energy(out.right), 1.0) << describe(rate);
    }
}

// Makes allocation 0, 1, 2, ... of instantiate fail until one attempt completes without a
// failure, so that every allocation a complete instance makes has failed once.
class InstantiateAllocationFailure : public testing::TestWithParam<double> {};

TEST_P(InstantiateAllocationFailure, EveryFailedAllocationGivesNullAndLeaksNothing)
{
    const double rate = GetParam();
    // The descriptor as the host holds it; this instance keeps the object loaded.
    const velmora::hostkit::InstancePtr loaded(lilv_plugin_instantiate(PluginHost::lilvPlugin(), 48000.0, nullptr));
    ASSERT_NE(loaded, nullptr);
    const LV2_Descriptor* descriptor = lilv_instance_get_descriptor(loaded.get());
    const std::string bundle = std::string(VELMORA_BUILD_DIR) + "/velmora.lv2/";
    const LV2_Feature* const features[] = {nullptr};

    // The first exception thrown in the object on a thread makes the loader allocate the
    // object's thread-local block (the C++ runtime's exception globals), which lives until
    // the thread ends: one failure before counting keeps that out of the balance.
    velmora::test::failAllocationNumber(0);
    EXPECT_EQ(descriptor->instantiate(descriptor, rate, bundle.c_str(), features), nullptr);
    velmora::test::failAllocationNumber(-1);

    long long ordinal = 0;
    for (;; ++ordinal) {
        SCOPED_TRACE("failing allocation " + std::to_string(ordinal));
        AllocationWatch watch;
        velmora::test::failAllocationNumber(ordinal);
        LV2_Handle handle = descriptor->instantiate(descriptor, rate, bundle.c_str(), features);
        const bool failed = velmora::test::failureDelivered();
        velmora::test::failAllocationNumber(-1);
        if (!failed) {
            EXPECT_NE(handle, nullptr);
            if (handle != nullptr) descriptor->cleanup(handle);
            break;
        }
        EXPECT_EQ(handle, nullptr);
        if (handle != nullptr) descriptor->cleanup(handle);
        EXPECT_EQ(watch.stats().outstandingBytes, 0);
        if (HasFailure()) break;
    }
    // Two engines of five transform plans and fifteen aligned arrays each, their analysis
    // and voice arrays, and four delay lines: the loop must have reached all of them.
    EXPECT_GT(ordinal, 60);
}

INSTANTIATE_TEST_SUITE_P(Rates, InstantiateAllocationFailure, testing::Values(8000.0, 48000.0, 384000.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

}  // namespace
