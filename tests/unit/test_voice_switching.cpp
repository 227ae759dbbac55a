// Switching engines and voices while audio runs, followed sample by sample on one voice that
// plays alone on the left (pan hard left, wet 0 dB, dry silenced), so that every left sample
// is the voice's engine output times its gains and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/CrossfadeReference.h"
#include "support/InstanceDriver.h"
#include "support/Signals.h"
#include "support/VoiceReference.h"
#include "support/InstanceView.h"

using velmora::HarmonizerPlugin;
using velmora::kBlockSize;
using velmora::test::InstanceDriver;

namespace {

constexpr float kUnison = 7.0f;  // interval port value of 0 scale steps: a shift of 0

// One sample of the run, seen from outside and inside the instance.
struct Sample {
    float left = 0.0f;
    float engineOut = 0.0f;  // the active engine's voice-0 output the run loop is about to use
    float fade = 0.0f;       // voice 0 after the sample
    float switchGain = 0.0f;
    std::uint64_t activeEngine = 0;
    std::uint8_t active = 0;
    std::uint64_t hold = 0;
    std::uint64_t filled = 0;
};

// Voice 1 alone, run one sample per call so that every sample can be inspected.
class SoloVoice {
public:
    explicit SoloVoice(std::vector<float> input, float delayMs = 0.0f) : input_(std::move(input))
    {
        for (const char* off : {"on2", "on3", "on4"}) driver_.control(off) = 0.0f;
        driver_.control("on1") = 1.0f;
        driver_.control("interval1") = kUnison;
        driver_.control("pan1") = -100.0f;
        driver_.control("wet1") = 0.0f;
        driver_.control("delay1") = delayMs;
        driver_.control("dry") = -60.0f;
        driver_.plugin->activate();
    }

    HarmonizerPlugin& plugin() { return *driver_.plugin; }
    // A port value, seen by the next call.
    float& control(const char* symbol) { return driver_.control(symbol); }
    std::size_t position() const { return trace.size(); }
    const std::vector<float>& input() const { return input_; }

    void runTo(std::size_t end)
    {
        while (trace.size() < end) {
            const velmora::ShiftEngine& engine = plugin().activeShiftEngine();
            Sample s;
            s.engineOut = engine.voiceOut()[0][engine.inputFill()];
            float right = 0.0f;
            plugin().connectPort(0, const_cast<float*>(input_.data() + trace.size()));
            plugin().connectPort(1, &s.left);
            plugin().connectPort(2, &right);
            plugin().run(1);
            const velmora::VoiceChannel& v = inside(plugin()).voice(0);
            s.fade = v.fade;
            s.switchGain = inside(plugin()).engineSwitch().gain;
            s.activeEngine = inside(plugin()).engineSwitch().active;
            s.active = v.active;
            s.hold = v.hold;
            s.filled = v.filled;
            trace.push_back(s);
            left.push_back(s.left);
        }
    }

    std::vector<Sample> trace;
    std::vector<float> left;

private:
    InstanceDriver driver_;
    std::vector<float> input_;
};

// The voice output on [begin, end) is the shift-0 rebuild for frame size N at the voice's
// gain, a further `delay` samples late: the lag by cross-correlation is N + delay and what
// remains after the gain is rounding.
void expectUnison(const std::vector<float>& left, const std::vector<float>& input, std::size_t frame,
                  std::size_t delay, std::size_t begin, std::size_t end)
{
    const double scale = 1.0 / velmora::test::hannOverlap(frame);
    const std::vector<double> rebuilt = velmora::test::shiftZeroVoice(input, frame, scale);
    std::vector<double> unit(rebuilt.size(), 0.0);
    std::copy(rebuilt.begin(), rebuilt.end() - static_cast<long>(delay), unit.begin() + static_cast<long>(delay));
    const double gain = velmora::test::regressionGain(left, unit, begin, end);
    std::vector<double> scaled(unit.size());
    for (std::size_t i = 0; i < unit.size(); ++i) scaled[i] = gain * unit[i];
    const double error = velmora::test::rmsDifference(left, scaled, begin, end);
    const double signal = velmora::test::rms(scaled, begin, end);
    const std::size_t lag = velmora::test::bestLag(left, input, 4000, begin, end);
    std::printf("[ measured ] samples %zu ... %zu: N = %zu, lag %zu, gain %.6f, rms difference %.3g of %.3g\n", begin,
                end, frame, lag, gain, error, signal);
    EXPECT_EQ(lag, frame + delay) << "samples " << begin << " ... " << end;
    EXPECT_NEAR(gain, frame == 1280 ? 0.9992 : 0.9990, 1.0e-4);
    EXPECT_LT(error, 2.0e-4 * signal);
}

}  // namespace

TEST(EngineSwitch, EconomyFadesOutSwitchesAtABoundaryHoldsOneNewFrameAndFadesIn)
{
    SoloVoice voice(velmora::test::noise(40000, 41, 0.5f));
    HarmonizerPlugin& p = voice.plugin();
    const float step = inside(p).fadeStep();
    // Requests between block boundaries; each is seen from the next call on.
    struct Request { std::size_t at; float economy; };
    const Request requests[] = {{6037, 1.0f}, {20001, 0.0f}};
    const std::uint64_t frameOf[] = {1280, 1024};

    // The crossfade as the run loop's table has it.
    std::vector<float> gain(voice.input().size());
    std::vector<std::uint64_t> engine(voice.input().size());
    std::vector<std::size_t> switchedAt;
    {
        velmora::test::CrossfadeReference crossfade;
        std::uint64_t active = 0, requested = 0;
        for (std::size_t n = 0; n < gain.size(); ++n) {
            for (const Request& r : requests) {
                if (r.at == n) requested = r.economy > 0.5f ? 1 : 0;
            }
            gain[n] = crossfade.next(requested != active, step);
            if ((n + 1) % kBlockSize == 0 && requested != active && gain[n] == 0.0f) {
                active = requested;
                crossfade.hold = frameOf[active];
                switchedAt.push_back(n + 1);
            }
            engine[n] = active;
        }
    }
    ASSERT_EQ(switchedAt.size(), 2u);

    for (const Request& r : requests) {
        voice.runTo(r.at);
        voice.control("economy") = r.economy;
    }
    voice.runTo(voice.input().size());

    for (std::size_t n = 0; n < gain.size(); ++n) {
        const Sample& s = voice.trace[n];
        ASSERT_EQ(s.switchGain, gain[n]) << "sample " << n;
        ASSERT_EQ(s.activeEngine, engine[n]) << "sample " << n;
        ASSERT_EQ(s.left, s.engineOut * gain[n]) << "sample " << n;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t at = switchedAt[k];
        const std::uint64_t frame = frameOf[engine[at]];
        std::printf("[ measured ] request at %zu, switch at %zu, %llu samples of hold, full again at %zu\n",
                    requests[k].at, at, static_cast<unsigned long long>(frame),
                    static_cast<std::size_t>(std::find(gain.begin() + static_cast<long>(at), gain.end(), 1.0f) -
                                             gain.begin()));
        EXPECT_EQ(at % kBlockSize, 0u);
        EXPECT_LE(at - requests[k].at, 480u + kBlockSize) << "one 10 ms fade, then the next boundary";
        EXPECT_EQ(voice.trace[at - 1].switchGain, 0.0f);
        // Silent from the end of the fade-out through the new engine's first frame.
        const auto silentFrom = std::find(gain.begin() + static_cast<long>(requests[k].at), gain.end(), 0.0f);
        for (auto it = silentFrom; it != gain.begin() + static_cast<long>(at + frame); ++it) {
            ASSERT_EQ(voice.left[static_cast<std::size_t>(it - gain.begin())], 0.0f);
        }
        EXPECT_EQ(gain[at + frame], step) << "the fade-in starts right after the hold";
    }
    // Before the first switch, between the two and after the second, the voice is the input
    // one frame of the engine in use late.
    expectUnison(voice.left, voice.input(), 1280, 0, 4000, requests[0].at);
    expectUnison(voice.left, voice.input(), 1024, 0, switchedAt[0] + 3 * 1024, requests[1].at);
    expectUnison(voice.left, voice.input(), 1280, 0, switchedAt[1] + 3 * 1280, voice.input().size());
}

TEST(VoiceSwitch, ReleaseTurnedBackOnContinuesWithoutClearOrHold)
{
    const auto input = velmora::test::noise(12000, 42, 0.5f);
    SoloVoice voice(input);
    SoloVoice steady(input);
    const float step = inside(voice.plugin()).fadeStep();
    const std::size_t off = 5000, on = 5200;
    voice.runTo(off);
    voice.control("on1") = 0.0f;
    voice.runTo(on);
    voice.control("on1") = 1.0f;
    voice.runTo(input.size());
    steady.runTo(input.size());

    float fade = 1.0f;
    for (std::size_t n = 0; n < input.size(); ++n) {
        if (n >= off) fade = n < on ? std::max(fade - step, 0.0f) : std::min(fade + step, 1.0f);
        const Sample& s = voice.trace[n];
        ASSERT_EQ(s.fade, fade) << "sample " << n;
        ASSERT_EQ(s.hold, 0u) << "sample " << n;
        ASSERT_EQ(s.active, 1u) << "sample " << n;
        // Synthesis went on through the release exactly as if the voice had never been off.
        ASSERT_EQ(s.engineOut, steady.trace[n].engineOut) << "sample " << n;
        ASSERT_EQ(s.left, fade * s.engineOut) << "sample " << n;
    }
    EXPECT_GT(fade, 0.0f);
}

TEST(VoiceSwitch, StoppedVoiceStartsAfreshAndPlaysNothingStale)
{
    // 80 ms is a delay line of 3840 - 1280 = 2560 samples, longer than the one-frame hold.
    const std::size_t line = 2560;
    const auto input = velmora::test::noise(24000, 43, 0.5f);
    SoloVoice voice(input, 80.0f);
    HarmonizerPlugin& p = voice.plugin();
    ASSERT_EQ(inside(p).voice(0).delay.target, static_cast<float>(line));
    const std::size_t off = 64 * kBlockSize;
    voice.runTo(off);
    voice.control("on1") = 0.0f;
    voice.runTo(off + 480);
    EXPECT_EQ(voice.trace.back().fade, 0.0f) << "a 10 ms fade";
    EXPECT_EQ(voice.trace.back().active, 1u) << "releasing until the next block boundary";
    const std::size_t stopped = off + 512;  // the next boundary
    voice.runTo(stopped);
    EXPECT_EQ(voice.trace.back().active, 0u);

    // Stopped: the engine block is silent and zeros go into the delay line.
    voice.runTo(stopped + 2 * kBlockSize);
    for (std::size_t n = stopped; n < voice.position(); ++n) {
        ASSERT_EQ(voice.trace[n].engineOut, 0.0f);
        ASSERT_EQ(inside(p).voice(0).delayLine.at(n % inside(p).voice(0).delayLine.size()), 0.0f);
    }
    // ... but what it took in while it was playing is still there, within reach of the delay.
    const std::size_t startAt = voice.position() + kBlockSize;  // the boundary after the switch-on
    bool staleInReach = false;
    for (std::size_t m = startAt - line; m < stopped; ++m) staleInReach |= inside(p).voice(0).delayLine.at(m) != 0.0f;
    EXPECT_TRUE(staleInReach);

    voice.control("on1") = 1.0f;
    voice.runTo(startAt);
    const Sample& started = voice.trace.back();
    EXPECT_EQ(started.active, 1u);
    EXPECT_EQ(started.hold, 1280u);
    EXPECT_EQ(started.filled, 0u);
    EXPECT_EQ(started.fade, 0.0f);
    voice.runTo(input.size());

    // Nothing until more samples than the delay length have gone in since the start; the hold
    // and the 10 ms fade-in are over by then.
    for (std::size_t n = startAt; n < startAt + line; ++n) ASSERT_EQ(voice.left[n], 0.0f) << "sample " << n;
    EXPECT_EQ(voice.trace[startAt + 1280 - 1].fade, 0.0f);
    EXPECT_EQ(voice.trace[startAt + 1280].fade, inside(p).fadeStep());
    EXPECT_EQ(voice.trace[startAt + line].fade, 1.0f);
    // From then on the line plays what the fresh voice wrote since its start.
    for (std::size_t n = startAt + line; n < input.size(); ++n) {
        ASSERT_EQ(voice.left[n], voice.trace[n - line].engineOut) << "sample " << n;
    }
    // And once its frames have filled, that is the input, its delay setting behind.
    expectUnison(voice.left, input, 1280, line, startAt + line + 2 * 1280, input.size());
}

TEST(VoiceSwitch, SwitchedOffDuringTheHoldStopsAtTheNextBlockUnheard)
{
    const auto input = velmora::test::noise(8000, 44, 0.5f);
    SoloVoice voice(input);
    voice.control("on1") = 0.0f;
    voice.runTo(1024);
    ASSERT_EQ(voice.trace.back().active, 0u);
    voice.control("on1") = 1.0f;
    const std::size_t started = 1024 + kBlockSize;
    voice.runTo(started);
    ASSERT_EQ(voice.trace.back().hold, 1280u);
    voice.runTo(started + 300);
    voice.control("on1") = 0.0f;
    const std::size_t next = (started + 300) / kBlockSize * kBlockSize + kBlockSize;
    voice.runTo(next - 1);
    EXPECT_EQ(voice.trace.back().active, 1u);
    voice.runTo(next);
    EXPECT_EQ(voice.trace.back().active, 0u) << "fade still 0: stopped at the next boundary";
    voice.runTo(input.size());
    EXPECT_TRUE(std::all_of(voice.left.begin() + 1024, voice.left.end(), [](float v) { return v == 0.0f; }));
}
