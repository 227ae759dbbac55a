// The voices through the LV2 interface, as a host drives them: one voice alone on the left
// output (pan hard left, wet 0 dB, dry silenced), the others off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "support/PluginHost.h"
#include "support/Signals.h"
#include "support/VoiceReference.h"

using namespace velmora::test;

namespace {

constexpr double kRate = 48000.0;

// Interval port values: 7 is 0 scale steps, 14 is +7 (an octave up in any scale), 0 is -7.
constexpr float kUnison = 7.0f;
constexpr float kOctaveUp = 14.0f;
constexpr float kOctaveDown = 0.0f;

void soloFirstVoice(PluginHost& host, float interval, bool economy)
{
    host.setControl("on1", 1.0f);
    host.setControl("on2", 0.0f);
    host.setControl("on3", 0.0f);
    host.setControl("on4", 0.0f);
    host.setControl("interval1", interval);
    host.setControl("pan1", -100.0f);
    host.setControl("wet1", 0.0f);
    host.setControl("delay1", 0.0f);
    host.setControl("sync1", 0.0f);
    host.setControl("dry", -60.0f);
    host.setControl("economy", economy ? 1.0f : 0.0f);
}

bool allZero(const std::vector<float>& v, std::size_t begin, std::size_t end)
{
    return std::all_of(v.begin() + static_cast<long>(begin), v.begin() + static_cast<long>(end),
                       [](float x) { return x == 0.0f; });
}

}  // namespace

TEST(Voices, ShiftZeroIsTheInputOneFrameLateWithoutEachFramesDcAndNyquist)
{
    struct Case { bool economy; std::size_t frame; double gain; };
    const Case cases[] = {{false, 1280, 0.9992}, {true, 1024, 0.9990}};
    for (const Case& c : cases) {
        PluginHost host(kRate);
        ASSERT_TRUE(host.valid());
        soloFirstVoice(host, kUnison, c.economy);
        const std::vector<float> input = noise(48000, 31, 0.5f);
        // Uneven calls: blocks are counted across them.
        const StereoBuffer out = host.process(input, {100, 37, 512, 128});
        EXPECT_TRUE(allZero(out.right, 0, out.right.size())) << "pan hard left";

        const std::size_t lag = bestLag(out.left, input, 3000, 3000);
        EXPECT_EQ(lag, c.frame);

        // The synthesis gain times the overlapping squared windows is the voice's gain.
        const double overlapGain = (128.0 * 8.0 / 3.0) / static_cast<double>(c.frame) * hannOverlap(c.frame);
        EXPECT_NEAR(overlapGain, c.gain, 5.0e-5);
        // Against the same frames without DC and Nyquist at unit gain, what remains is the gain
        // and rounding (the phase rotations are 0 only up to rounding); against the plainly
        // delayed input, the two missing bins of every frame show.
        const std::vector<double> unit = shiftZeroVoice(input, c.frame, 1.0 / hannOverlap(c.frame));
        const std::size_t begin = c.frame;
        const double gain = regressionGain(out.left, unit, begin, input.size());
        EXPECT_NEAR(gain, c.gain, 1.0e-4);
        std::vector<double> scaled(unit.size()), delayed(input.size(), 0.0);
        for (std::size_t i = 0; i < unit.size(); ++i) scaled[i] = gain * unit[i];
        for (std::size_t i = c.frame; i < input.size(); ++i) delayed[i] = gain * input[i - c.frame];
        const double signal = rms(scaled, begin, input.size());
        const double error = rmsDifference(out.left, scaled, begin, input.size());
        const double missing = rmsDifference(out.left, delayed, begin, input.size());
        std::printf("[ measured ] N = %zu: lag %zu, gain %.6f (overlap formula %.6f); rms difference %.3g "
                    "(signal %.3g) from the frames without DC and Nyquist, %.3g from the delayed input\n",
                    c.frame, lag, gain, overlapGain, error, signal, missing);
        EXPECT_LT(error, 2.0e-4 * signal);
        EXPECT_GT(missing, 100.0 * error);
    }
}

TEST(Voices, SilenceInGivesExactZerosWithinNOverRAfterTheFrameEmpties)
{
    struct Case { float interval; double ratio; bool economy; std::size_t frame; };
    const Case cases[] = {{kUnison, 1.0, false, 1280}, {kOctaveUp, 2.0, false, 1280},
                          {kOctaveDown, 0.5, false, 1280}, {kOctaveDown, 0.5, true, 1024}};
    for (const Case& c : cases) {
        PluginHost host(kRate);
        soloFirstVoice(host, c.interval, c.economy);
        const std::size_t silenceFrom = 128 * 200;
        const std::vector<float> input = concat({noise(silenceFrom, 32, 0.5f), silence(24000)});
        const StereoBuffer out = host.process(input, {256});
        // The block that first sees an all-zero frame plays from silenceFrom + N on; the
        // frames added before it have passed the read position N / r samples later.
        const std::size_t frameEmpty = silenceFrom + c.frame;
        const std::size_t zerosFrom = frameEmpty + static_cast<std::size_t>(std::ceil(c.frame / c.ratio));
        const std::string name =
            "interval " + std::to_string(static_cast<int>(c.interval)) + ", N = " + std::to_string(c.frame);
        EXPECT_FALSE(allZero(out.left, frameEmpty, zerosFrom)) << name << ": the older frames still sound";
        EXPECT_TRUE(allZero(out.left, zerosFrom, out.left.size())) << name;
        EXPECT_TRUE(allZero(out.right, 0, out.right.size())) << name;
        std::size_t last = out.left.size();
        while (last > 0 && out.left[last - 1] == 0.0f) --last;
        std::printf("[ measured ] %s: the tail ends %zu samples after the frame empties (N / r = %g)\n", name.c_str(),
                    last - frameEmpty, c.frame / c.ratio);
    }
}

TEST(Voices, EconomyChangeMidStreamSilencesTheVoiceForOneNewFrameThenPlaysItOneFrameLate)
{
    PluginHost host(kRate);
    soloFirstVoice(host, kUnison, false);
    const std::vector<float> input = noise(40000, 33, 0.5f);
    std::vector<float> left(input.size()), right(input.size());
    struct Request { std::size_t at; float economy; std::size_t frameAfter; };
    const Request requests[] = {{9001, 1.0f, 1024}, {22037, 0.0f, 1280}};
    host.activate();
    std::size_t position = 0;
    auto runTo = [&](std::size_t end) {
        while (position < end) {
            const std::size_t count = std::min<std::size_t>(300, end - position);
            host.runRaw(input.data() + position, left.data() + position, right.data() + position, count);
            position += count;
        }
    };
    std::size_t segmentBegin = 3000;
    std::size_t frameBefore = 1280;
    for (const Request& r : requests) {
        runTo(r.at);
        host.setControl("economy", r.economy);
        EXPECT_EQ(bestLag(left, input, 3000, segmentBegin, r.at), frameBefore) << "before the request at " << r.at;
        // 10 ms fade-out, up to a block to the boundary, then exactly one new frame of silence.
        runTo(r.at + 480 + 128 + r.frameAfter + 480);
        std::size_t zeros = 0, longest = 0, longestEnd = 0;
        for (std::size_t i = r.at; i < position; ++i) {
            zeros = left[i] == 0.0f ? zeros + 1 : 0;
            if (zeros > longest) {
                longest = zeros;
                longestEnd = i + 1;
            }
        }
        const std::size_t silentFrom = longestEnd - longest;
        std::printf("[ measured ] economy %g at %zu: silent %zu ... %zu (%zu samples)\n", r.economy, r.at, silentFrom,
                    longestEnd, longest);
        EXPECT_GE(silentFrom, r.at + 479);
        EXPECT_LE(silentFrom, r.at + 480);
        const std::size_t boundary = (silentFrom / 128 + 1) * 128;
        EXPECT_EQ(longestEnd, boundary + r.frameAfter) << "the switch at the next boundary, then one new frame";
        segmentBegin = longestEnd + 480 + 2 * r.frameAfter;
        frameBefore = r.frameAfter;
    }
    runTo(input.size());
    EXPECT_EQ(bestLag(left, input, 3000, segmentBegin, input.size()), frameBefore);
    EXPECT_TRUE(allZero(right, 0, right.size()));
}
