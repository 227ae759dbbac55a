/*
 * Runs whole plugin instances on generated signals and checks the output together with the
 * internal state seen through inside(). The driver feeds a signal in calls of the given size,
 * while the plugin counts its own 128-sample blocks across those calls; engine switches and voice
 * starts and stops wait for a block boundary. Control values take effect on activate or at the
 * start of the next run, so each test sets them first. Most expected numbers are sample counts at
 * 48 kHz: 480 for a fade, 1280 and 1024 for the two engines' frames, and 6080 for the default
 * silence hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "support/InstanceDriver.h"
#include "support/Signals.h"
#include "support/InstanceView.h"

using velmora::HarmonizerPlugin;
using velmora::test::InstanceDriver;

namespace {

// All voices off, so only the dry path and the gate are heard.
InstanceDriver dryOnly()
{
    InstanceDriver driver;
    // Set before activate, so that the instance starts with these values applied.
    for (const char* on : {"on1", "on2", "on3", "on4"}) driver.control(on) = 0.0f;
    driver.plugin->activate();
    return driver;
}

}  // namespace

TEST(RunLoop, PanLawGivesConstantPowerGains)
{
    struct Case { float percent, left, right; };
    // Left is the cosine and right the sine of an angle going from 0 to a quarter turn, so the
    // squares add up to 1: at the centre 0.5 + 0.5. At the right end the left gain is not exactly
    // 0, because pi/2 rounded to float has a cosine of about -4.37e-8.
    const Case cases[] = {
        {-100.0f, 1.0f, 0.0f},
        {0.0f, 0.70710677f, 0.70710677f},
        {100.0f, -4.371139e-8f, 1.0f},
    };
    for (const Case& c : cases) {
        InstanceDriver driver;
        driver.control("pan1") = c.percent;
        driver.plugin->activate();
        // One sample is enough for the gains to be worked out from the pan; lastPan then records
        // the position they belong to.
        driver.run(velmora::test::silence(1), 1);
        const auto& voice = inside(driver.plugin).voice(0);
        EXPECT_FLOAT_EQ(voice.gainLeft, c.left) << c.percent;
        EXPECT_FLOAT_EQ(voice.gainRight, c.right) << c.percent;
        EXPECT_EQ(voice.lastPan, voice.pan.current);
    }
}

TEST(RunLoop, WetGainGlidesAlongTheSmootherOntoItsTarget)
{
    InstanceDriver driver;
    driver.plugin->activate();
    // A reference into the live voice, so the later checks read its new state; the starting value
    // has to be copied before the run.
    const auto& wet = inside(driver.plugin).voice(0).wet;
    const float start = wet.current;
    driver.control("wet1") = 0.0f;
    driver.run(velmora::test::silence(1), 1);
    // 0 dB is a gain of 1.
    EXPECT_EQ(wet.target, 1.0f);
    // Each step keeps the fraction coeff of the distance to the target. The fused multiply-add
    // rounds once, so the exact comparison needs the same operation here.
    EXPECT_EQ(wet.current, std::fma(start - 1.0f, wet.coeff, 1.0f)) << "one step after the change";
    // Loud input, so that the silence gate does not stop the glide.
    driver.run(velmora::test::noise(48000, 9), 4096);
    EXPECT_EQ(wet.current, 1.0f);
}

TEST(RunLoop, UnconnectedAudioPortMakesRunDoNothing)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    // The 7 marks the left buffer: any write to it, even of silence, would show.
    std::vector<float> in(64, 0.25f), left(64, 7.0f);
    driver.control("key") = 5.0f;
    p.connectPort(0, in.data());
    p.connectPort(1, left.data());
    p.connectPort(2, nullptr);
    p.run(64);
    for (float v : left) ASSERT_EQ(v, 7.0f);
    EXPECT_EQ(inside(p).harmony().key, 0) << "not even the ports are polled";
    EXPECT_EQ(p.activeShiftEngine().inputFill(), 0u);
}

TEST(RunLoop, ZeroSamplesStillPollsThePorts)
{
    InstanceDriver driver;
    driver.plugin->activate();
    driver.control("key") = 5.0f;
    std::vector<float> buffer(1);
    driver.plugin->connectPort(0, buffer.data());
    driver.plugin->connectPort(1, buffer.data());
    driver.plugin->connectPort(2, buffer.data());
    // With no samples nothing is read or written, so one element can serve all three ports. The
    // hold is still worked out: 1280 samples of frame plus 0.1 s, which is 4800, gives 6080.
    driver.plugin->run(0);
    EXPECT_EQ(inside(driver.plugin).harmony().key, 5);
    EXPECT_EQ(inside(driver.plugin).silenceGate().holdSamples, 6080u);
}

TEST(RunLoop, BlocksAreCountedAcrossCalls)
{
    InstanceDriver driver;
    driver.plugin->activate();
    // Calls of 37 do not line up with blocks of 128, so the fill has to carry over between calls:
    // 300 samples are two whole blocks and 44 left over.
    driver.run(velmora::test::noise(300, 1), 37);
    EXPECT_EQ(driver.plugin->activeShiftEngine().inputFill(), 300u % 128u);
    EXPECT_EQ(inside(driver.plugin).writeIndex(), 300u);
}

TEST(RunLoop, FlushesDenormalsDuringRunAndRestoresTheCallersState)
{
#if !defined(__x86_64__) && !defined(__i386__)
    GTEST_SKIP() << "MXCSR is x86 state; test_flush_to_zero.cpp checks this processor's control word";
#else
    InstanceDriver driver = dryOnly();
    const unsigned before = _mm_getcsr();
    // The mask covers the flush-to-zero and denormals-are-zero bits; with either already set, the
    // checks after the run would prove nothing.
    ASSERT_EQ(before & 0x8040u, 0u) << "test expects the default environment";
    // A denormal product in the dry path comes out as zero only with flush-to-zero on.
    driver.control("dry") = -60.0f + 1e-3f;
    driver.plugin->activate();
    // The input is a normal float, but a dry gain of about 0.001 takes the product below the
    // smallest normal one, about 1.18e-38. Sixteen samples are far fewer than the silence hold, so
    // the dry path is still running although the input is quiet.
    std::vector<float> in(16, 1.0e-36f);
    const auto out = driver.run(in, 16);
    EXPECT_EQ(_mm_getcsr(), before);
    // volatile keeps the compiler from working out the product in advance, so it is computed under
    // the restored control word.
    volatile float tiny = 1.0e-36f;
    EXPECT_NE(tiny * 1.0e-5f, 0.0f) << "denormals are back outside run";
    EXPECT_EQ(out[0][15], 0.0f);
#endif
}

TEST(RunLoop, EngineCrossfadeFadesHoldsAndReturns)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    const auto tone = velmora::test::sine(440.0, 48000.0, 128 * 40);
    driver.run(std::vector<float>(tone.begin(), tone.begin() + 100), 100);  // mid-block
    driver.control("economy") = 1.0f;
    driver.run(std::vector<float>(tone.begin(), tone.begin() + 1), 1);
    EXPECT_EQ(inside(p).engineSwitch().gain, 1.0f - inside(p).fadeStep());
    // 480 samples to reach zero, then the switch waits for the next block boundary.
    driver.run(std::vector<float>(tone.begin(), tone.begin() + 479), 479);
    EXPECT_EQ(inside(p).engineSwitch().gain, 0.0f);
    EXPECT_EQ(inside(p).engineSwitch().active, 0u);
    // 580 samples have gone in, which leaves 68 in the current block and 60 to the boundary. Until
    // then the old engine stays active at zero gain.
    const std::size_t toBoundary = 128 - p.activeShiftEngine().inputFill();
    driver.run(std::vector<float>(tone.begin(), tone.begin() + toBoundary), toBoundary);
    EXPECT_EQ(inside(p).engineSwitch().active, 1u);
    EXPECT_EQ(inside(p).engineSwitch().hold, 1024u);
    // The new engine is held silent for its frame of 1024 samples, eight blocks. The fade-in
    // starts with the sample after that.
    driver.run(std::vector<float>(tone.begin(), tone.begin() + 1024), 128);
    EXPECT_EQ(inside(p).engineSwitch().hold, 0u);
    EXPECT_EQ(inside(p).engineSwitch().gain, 0.0f);
    driver.run(std::vector<float>(tone.begin(), tone.begin() + 1), 1);
    EXPECT_EQ(inside(p).engineSwitch().gain, inside(p).fadeStep());
}

TEST(RunLoop, EconomyTurnedBackBeforeTheFadeEndsSwitchesNothing)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("economy") = 1.0f;
    // 200 of the 480 fade steps leave the gain near 0.58. As it has not reached zero, the switch
    // can still be called off, and the gain climbs back from where it is.
    driver.run(velmora::test::noise(200, 2), 200);
    const float lowest = inside(p).engineSwitch().gain;
    EXPECT_GT(lowest, 0.0f);
    driver.control("economy") = 0.0f;
    driver.run(velmora::test::noise(200, 2), 200);
    EXPECT_EQ(inside(p).engineSwitch().active, 0u);
    EXPECT_GT(inside(p).engineSwitch().gain, lowest);
}

TEST(RunLoop, VoiceSwitchedOffFadesOutThenStops)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("on1") = 0.0f;
    driver.run(velmora::test::noise(480, 4), 480);
    EXPECT_EQ(inside(p).voice(0).fade, 0.0f) << "480 steps of 1/480 at 48 kHz";
    EXPECT_EQ(inside(p).voice(0).active, 1u) << "stops at the next block boundary";
    // The fade ended 96 samples into a block, so these 128 samples are sure to cross the next
    // boundary.
    driver.run(velmora::test::noise(128, 4), 128);
    EXPECT_EQ(inside(p).voice(0).active, 0u);
}

// A stopped voice's line fills with zeros and, once it holds nothing else, is left alone;
// every use of the voice must start that over.
TEST(RunLoop, StoppedVoiceClearsItsLineAfterEveryUse)
{
    InstanceDriver driver(8000.0);
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    const auto& line = inside(p).voice(0).delayLine;
    const auto holdsSound = [&] {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.at(i) != 0.0f) return true;
        }
        return false;
    };
    const std::size_t lap = line.size() + 2000;  // a whole line after the hold or the fade
    for (std::uint32_t use = 0; use < 2; ++use) {
        driver.control("on1") = 1.0f;
        driver.run(velmora::test::noise(lap, 10 + use), 128);
        // Without sound in the line first, finding it empty later would mean nothing.
        ASSERT_TRUE(holdsSound()) << "use " << use;
        driver.control("on1") = 0.0f;
        // The input stays loud while the voice is off, so the line can empty only because zeros
        // are written in place of the input.
        driver.run(velmora::test::noise(lap, 20 + use), 128);
        EXPECT_EQ(inside(p).voice(0).active, 0u);
        EXPECT_FALSE(holdsSound()) << "use " << use;
    }
}

TEST(RunLoop, VoiceSwitchedOnHoldsOneFrameThenFadesIn)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("on4") = 1.0f;
    // Activation comes at the end of this block, so none of the hold has been used up yet.
    driver.run(velmora::test::noise(128, 5), 128);  // the block boundary activates it
    EXPECT_EQ(inside(p).voice(3).active, 1u);
    EXPECT_EQ(inside(p).voice(3).hold, 1280u);
    EXPECT_EQ(inside(p).voice(3).filled, 0u);
    // Ten blocks use up the hold of one 1280-sample frame, and the fade does not move until it is
    // over.
    driver.run(velmora::test::noise(1280, 5), 128);
    EXPECT_EQ(inside(p).voice(3).hold, 0u);
    EXPECT_EQ(inside(p).voice(3).fade, 0.0f);
    driver.run(velmora::test::noise(480, 5), 480);
    EXPECT_EQ(inside(p).voice(3).fade, 1.0f);
}

TEST(SilenceGate, IdlesAfterTheHoldAndWakesOnTheFirstLoudSample)
{
    InstanceDriver driver = dryOnly();
    HarmonizerPlugin& p = *driver.plugin;
    driver.run(velmora::test::noise(1000, 6), 256);
    // One sample short of the 6080-sample hold.
    driver.run(velmora::test::silence(6079), 6079);
    EXPECT_FALSE(inside(p).silenceGate().idle);
    driver.run(velmora::test::silence(1), 1);
    EXPECT_TRUE(inside(p).silenceGate().idle);
    const std::uint64_t writeBefore = inside(p).writeIndex();

    // 5.0e-5 is quiet enough to leave the gate idle but is not zero, so the checks can tell the
    // input passed to the left output from plain silence.
    std::vector<float> input(100, 5.0e-5f);
    input[60] = 0.5f;
    const auto out = driver.run(input, 100);
    for (std::size_t i = 0; i < 60; ++i) {
        ASSERT_EQ(out[0][i], input[i]);
        ASSERT_EQ(out[1][i], 0.0f);
    }
    EXPECT_EQ(out[0][60], 0.5f * 0.70710677f) << "processing resumes at the loud sample";
    EXPECT_FALSE(inside(p).silenceGate().idle);
    // The write index stands still while idle, so it counts only samples 60 to 99.
    EXPECT_EQ(inside(p).writeIndex(), writeBefore + 40);
}

// The idle scan tests whole chunks of samples at once: the first loud sample is found at the
// start, inside and at the edges of a chunk and in the tail after the last whole chunk, and a
// NaN wakes the plugin as a loud sample does.
TEST(SilenceGate, WakesAtTheFirstLoudSampleWhereverItLies)
{
    struct Case { std::size_t at; float value; };
    // The 99 samples make six chunks of 16 and a tail of three. 15 and 16 lie on either side of a
    // chunk edge, 37 is inside a chunk, 47 and 95 end one, and 98 is in the tail.
    const Case cases[] = {{0, 0.5f}, {15, -0.25f}, {16, 0.5f}, {37, 0.5f}, {47, std::nanf("")}, {95, 1.5e-4f}, {98, -0.5f}};
    for (const Case& c : cases) {
        InstanceDriver driver = dryOnly();
        HarmonizerPlugin& p = *driver.plugin;
        driver.run(velmora::test::noise(1000, 6), 256);
        driver.run(velmora::test::silence(6080), 6080);
        ASSERT_TRUE(inside(p).silenceGate().idle);
        const std::uint64_t writeBefore = inside(p).writeIndex();
        // A magnitude of 1.0e-4 still counts as silent while 1.5e-4 is loud. The negative sign
        // shows that the magnitude is what is tested.
        std::vector<float> input(99, -1.0e-4f);
        input[c.at] = c.value;
        const auto out = driver.run(input, input.size());
        for (std::size_t i = 0; i < c.at; ++i) ASSERT_EQ(out[1][i], 0.0f) << "idle before " << c.at;
        EXPECT_FALSE(inside(p).silenceGate().idle) << c.at;
        // Processing starts at the loud sample itself, not at the start of its chunk: for 37 that
        // is 62 samples.
        EXPECT_EQ(inside(p).writeIndex(), writeBefore + input.size() - c.at) << "processed from " << c.at;
    }
}

// The silent run that a call ends with counts towards the hold whatever its length: the last
// loud sample at the end of a call, at the edges of the 16-sample chunks the scans test at
// once and at its start. With the dry signal off only the input shows it.
TEST(SilenceGate, CountsTheSilenceAfterTheLastLoudSampleOfACall)
{
    for (float dryDb : {0.0f, -60.0f})
    for (std::size_t loudAt : {99u, 84u, 83u, 50u, 0u}) {
        SCOPED_TRACE(dryDb);
        InstanceDriver driver = dryOnly();
        driver.control("dry") = dryDb;
        driver.plugin->activate();
        HarmonizerPlugin& p = *driver.plugin;
        driver.run(velmora::test::noise(1000, 6), 256);
        std::vector<float> input(100, 1.0e-4f);
        input[loudAt] = -0.5f;
        driver.run(input, input.size());
        // A loud sample at 83 leaves 16 silent ones, exactly one chunk; at 84 it leaves 15, and at
        // 99 none.
        EXPECT_EQ(inside(p).silenceGate().silentCount, 99 - loudAt) << loudAt;
        // Brings the count to one below the hold: after 16 silent samples, 6063 more make 6079.
        driver.run(velmora::test::silence(6080 - (99 - loudAt) - 1), 128);
        EXPECT_FALSE(inside(p).silenceGate().idle) << loudAt;
        driver.run(velmora::test::silence(1), 1);
        EXPECT_TRUE(inside(p).silenceGate().idle) << loudAt;
    }
}

// The hold covers the longest voice delay and the largest frame, whichever setting or engine
// change moved the delay.
TEST(SilenceGate, HoldFollowsTheLongestDelay)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> controls;
        float delaySamples;  // the longest voice delay, less the active engine's frame
    };
    // At 120 BPM a whole note is four beats of half a second, 96000 samples, and halving the tempo
    // doubles it. The voices are off in all these cases, so the hold follows the delay settings of
    // silent voices too.
    const Case cases[] = {
        {"milliseconds", {{"delay2", 1000.0f}}, 48000.0f - 1280.0f},
        {"a whole note at 120 BPM", {{"sync3", 17.0f}}, 96000.0f - 1280.0f},
        {"then the tempo halved", {{"sync3", 17.0f}, {"tempo", 60.0f}}, 192000.0f - 1280.0f},
        {"the economy engine's shorter frame", {{"delay2", 1000.0f}, {"economy", 1.0f}}, 48000.0f - 1024.0f},
    };
    for (const Case& c : cases) {
        InstanceDriver driver = dryOnly();
        driver.run(velmora::test::silence(1), 1);
        for (const auto& [symbol, value] : c.controls) {
            driver.control(symbol) = value;
            // Running after each control makes the tempo act on a delay already in place. 2048
            // samples are enough for the 480-sample fade, the wait for a block boundary and the
            // 1024-sample hold of an engine switch.
            driver.run(velmora::test::silence(2048), 128);  // an engine switch included
        }
        driver.run(velmora::test::silence(1), 1);
        // The larger frame, 1280, is added back whichever engine is active. The first case gives 1
        // s plus 0.1 s; the economy case comes out 256 samples longer because less was taken off
        // its delay.
        const float seconds = (c.delaySamples + 1280.0f) / 48000.0f + 0.1f;
        EXPECT_EQ(inside(driver.plugin).silenceGate().holdSamples, static_cast<std::uint64_t>(std::ceil(48000.0f * seconds)))
            << c.name;
    }
}

TEST(SilenceGate, UpdateCountsTrailingSilenceAcrossCalls)
{
    velmora::SilenceGate gate;
    // The rate has to be set first, since setHold turns seconds into samples with it: 0.01 s at
    // 1000 Hz is 10.
    gate.rate = 1000.0f;
    gate.setHold(0.01f);
    EXPECT_EQ(gate.holdSamples, 10u);
    // The arguments are the silent samples at the end of the call and the call's length. When the
    // first is smaller, something loud came before, and the count restarts from it; when they are
    // equal, the call adds to the count, as 4 + 5 = 9 below.
    gate.update(4, 8);   // loud, then 4 silent
    EXPECT_EQ(gate.silentCount, 4u);
    gate.update(5, 5);   // all silent
    EXPECT_EQ(gate.silentCount, 9u);
    EXPECT_FALSE(gate.idle);
    gate.update(1, 1);
    EXPECT_TRUE(gate.idle);
    // A new hold wakes the gate and restarts the count, so silence measured against the old hold
    // is not carried over, even when the new one is zero.
    gate.setHold(0.0f);
    EXPECT_FALSE(gate.idle);
    EXPECT_EQ(gate.silentCount, 0u);
}
