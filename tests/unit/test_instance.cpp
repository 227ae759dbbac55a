/*
 * Checks HarmonizerPlugin from the inside: the sizes and coefficients create derives from the
 * sample rate, the state a new instance starts in, the mapping of ports to control slots, and what
 * activate resets. Each test builds its own instance and reads its internals through inside(). The
 * last test uses InstanceDriver to set controls by name and run noise, so that a second activate
 * has something to clear.
 */
#include <gtest/gtest.h>

#include "support/InstanceDriver.h"
#include "support/Signals.h"
#include "support/InstanceView.h"
#include "support/ShiftEngineProbe.h"

using velmora::HarmonizerPlugin;
using velmora::VoiceChannel;
using velmora::test::InstanceDriver;

TEST(Instance, SizesFollowTheSampleRate)
{
    // Each length is six seconds of samples plus 5: 6 * 44100 + 5 = 264605.
    struct Case { double rate; std::size_t length; };
    for (const Case& c : {Case{44100.0, 264605}, Case{48000.0, 288005}, Case{96000.0, 576005}}) {
        auto plugin = HarmonizerPlugin::create(c.rate);
        ASSERT_TRUE(plugin);
        for (const VoiceChannel& voice : inside(plugin).voices()) EXPECT_EQ(voice.delayLine.size(), c.length) << c.rate;
    }
    auto plugin = HarmonizerPlugin::create(48000.0);
    // 1/480 per sample, a full fade in 10 ms at 48 kHz. The dry coefficient below is exp(-1/960),
    // a 20 ms time constant.
    EXPECT_EQ(inside(plugin).fadeStep(), 0.0020833332f);
    EXPECT_FLOAT_EQ(inside(plugin).dry().coeff, 0.9989589f);
    EXPECT_FLOAT_EQ(inside(plugin).voice(0).shift.coeff, 0.58664626f);
    EXPECT_EQ(inside(plugin).pitchTracker().hzPerRadian, 48000.0f * 0.15915494f);
    EXPECT_EQ(inside(plugin).engine(0).frameSize(), 1280u);
    EXPECT_EQ(inside(plugin).engine(1).frameSize(), 1024u);
}

TEST(Instance, VeryLowRatesFadeInOneStep)
{
    // At 50 Hz a 10 ms fade would last half a sample, a step of 2, so the step is held at 1.
    auto plugin = HarmonizerPlugin::create(50.0);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(inside(plugin).fadeStep(), 1.0f);
}

TEST(Instance, StartsWithTheDefaultsAndSettledSmoothers)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    const float pans[] = {-0.59999996f, -0.19999999f, 0.19999999f, 0.59999996f};
    for (std::size_t v = 0; v < 4; ++v) {
        const VoiceChannel& voice = inside(plugin).voice(v);
        EXPECT_EQ(voice.on, v < 3);
        EXPECT_EQ(voice.active, v < 3);
        EXPECT_EQ(voice.fade, v < 3 ? 1.0f : 0.0f);
        // 0.5011872 is -6 dB as a gain, 10^(-6/20).
        EXPECT_FLOAT_EQ(voice.wet.target, 0.5011872f);
        EXPECT_EQ(voice.pan.target, pans[v]);
        EXPECT_EQ(voice.lastPan, 2.0f);
        EXPECT_EQ(voice.filled, voice.delayLine.size());
        for (const auto* s : {&voice.wet, &voice.pan, &voice.delay, &voice.shift}) EXPECT_EQ(s->current, s->target);
    }
    EXPECT_EQ(inside(plugin).dry().current, 1.0f);
    EXPECT_EQ(inside(plugin).harmony().intervals, (std::array<std::int32_t, 4>{2, 4, -7, -3}));
    EXPECT_EQ(inside(plugin).tempo(), 120.0f);
    EXPECT_EQ(inside(plugin).engineSwitch().gain, 1.0f);
    EXPECT_EQ(inside(plugin).harmony().lastScaleNote, -1);
    EXPECT_EQ(inside(plugin).silenceGate().rate, 48000.0f);
}

TEST(Instance, ConnectPortIgnoresUnknownPorts)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    float value = 1.0f;
    plugin->connectPort(33, &value);
    plugin->connectPort(1000, &value);
    for (const float* p : inside(plugin).controls().locations) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(inside(plugin).audio().input, nullptr);
    // Port 32 is the highest one accepted and lands in slot 29, so control slots start at port 3.
    plugin->connectPort(32, &value);
    EXPECT_EQ(inside(plugin).controls().locations[29], &value);
}

// A second activation clears what the audio left behind but keeps every setting.
TEST(Instance, ActivateClearsAudioStateAndKeepsSettings)
{
    InstanceDriver driver;
    driver.control("economy") = 1.0f;
    driver.control("wet1") = 0.0f;
    driver.control("delay1") = 100.0f;
    driver.plugin->activate();
    EXPECT_EQ(inside(driver.plugin).engineSwitch().active, 1u) << "activation switches engines without a crossfade";
    driver.run(velmora::test::noise(5000, 3));
    HarmonizerPlugin& p = *driver.plugin;
    // No port asks for 7, so the value checked at the end can only come from reading the delay
    // port again.
    inside(p).voice(0).delay.target = 7.0f;  // as if a glide were under way
    p.activate();
    for (const VoiceChannel& voice : inside(p).voices()) {
        for (std::size_t i = 0; i < voice.delayLine.size(); i += 997) ASSERT_EQ(voice.delayLine.at(i), 0.0f);
    }
    const auto& engine = inside(p).engine(1);
    EXPECT_EQ(engine.inputFill(), 0u);
    for (float v : probe(engine).inputFrame()) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(inside(p).writeIndex(), 0u);
    EXPECT_EQ(inside(p).engineSwitch().active, 1u);
    EXPECT_EQ(inside(p).voice(0).wet.current, 1.0f);
    // 100 ms is 4800 samples at 48 kHz, less the 1024-sample frame of the active engine: 3776.
    EXPECT_EQ(inside(p).voice(0).delay.current, 3776.0f) << "activation repolls the delay port and snaps";
}
