/*
 * Calls each setter on a fresh plugin with raw float values and checks the stored result through
 * the inside() view. Settings are rounded, compared with one half, converted to a gain or
 * position, or clamped, depending on the setter. No audio is processed here, so the tests see only
 * targets and requests, not the smoothed values or engine change that would follow from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/InstanceDriver.h"
#include "support/InstanceView.h"

using velmora::HarmonizerPlugin;
using velmora::test::InstanceDriver;

namespace {

// The accessors are plain function pointers, so the lambdas assigned to them must stay captureless
// to convert.
struct RoundedCase {
    const char* what;
    void (*apply)(HarmonizerPlugin&, float);
    int (*read)(const HarmonizerPlugin&);
    float value;
    int expected;
};

}  // namespace

TEST(Setters, RoundedSettingsRoundHalvesAwayAndStayInRange)
{
    const auto setKey = [](HarmonizerPlugin& p, float v) { p.setKey(v); };
    const auto getKey = [](const HarmonizerPlugin& p) { return int(inside(p).harmony().key); };
    const auto setScale = [](HarmonizerPlugin& p, float v) { p.setScale(v); };
    const auto getScale = [](const HarmonizerPlugin& p) { return int(inside(p).harmony().scale); };
    const auto setInterval = [](HarmonizerPlugin& p, float v) { p.setInterval(0, v); };
    const auto getInterval = [](const HarmonizerPlugin& p) { return int(inside(p).harmony().intervals[0]); };
    // Halves separate rounding modes: half-to-even would turn 10.5 into 10 and 2.5 into 2.
    // Intervals are stored 7 lower than the input, and rounding comes before the offset: 6.5
    // rounds to 7 and gives 0, while 6.5 - 7 = -0.5 would round away to -1.
    const RoundedCase cases[] = {
        {"key", setKey, getKey, 10.5f, 11},     {"key", setKey, getKey, 11.4f, 11},
        {"key", setKey, getKey, 4.49f, 4},      {"key", setKey, getKey, 30.0f, 11},
        {"key", setKey, getKey, -3.0f, 0},      {"scale", setScale, getScale, 7.5f, 8},
        {"scale", setScale, getScale, 2.5f, 3}, {"interval", setInterval, getInterval, 6.5f, 0},
        {"interval", setInterval, getInterval, 7.5f, 1}, {"interval", setInterval, getInterval, 14.0f, 7},
        {"interval", setInterval, getInterval, 0.0f, -7},
    };
    auto plugin = HarmonizerPlugin::create(48000.0);
    for (const RoundedCase& c : cases) {
        c.apply(*plugin, c.value);
        EXPECT_EQ(c.read(*plugin), c.expected) << c.what << " " << c.value;
    }
}

TEST(Setters, SwitchesTurnOnStrictlyAboveOneHalf)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    // 0.5000001f is two float steps above one half, so even a tiny excess counts as on. The
    // closing 0 shows that the switches also turn off again.
    const std::pair<float, bool> cases[] = {{0.5f, false}, {0.5000001f, true}, {1.0f, true}, {0.0f, false}};
    for (const auto& [value, on] : cases) {
        plugin->setOn(0, value);
        plugin->setJust(value);
        plugin->setEconomy(value);
        EXPECT_EQ(inside(plugin).voice(0).on, on) << value;
        EXPECT_EQ(inside(plugin).harmony().just, on) << value;
        EXPECT_EQ(inside(plugin).engineSwitch().requested, on ? 1u : 0u) << value;
    }
    // Economy only records the wish; the engine changes later.
    EXPECT_EQ(inside(plugin).engineSwitch().active, 0u);
}

TEST(Setters, DecibelsBecomeGainTargetsWithMinus60AsSilence)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    // Gain is 10^(dB / 20), so -6 gives 0.5011872. At -60 that formula would give 0.001, but the
    // expected target is 0.
    const std::pair<float, float> cases[] = {
        {-60.0f, 0.0f}, {-59.9f, 0.0010115792f}, {-6.0f, 0.5011872f}, {0.0f, 1.0f}, {12.0f, 3.9810717f}};
    for (const auto& [db, gain] : cases) {
        const float currentBefore = inside(plugin).voice(1).wet.current;
        plugin->setWet(1, db);
        plugin->setDry(db);
        // exp comes from the C library: allow its last-place differences.
        EXPECT_FLOAT_EQ(inside(plugin).voice(1).wet.target, gain) << db;
        EXPECT_EQ(inside(plugin).dry().target, inside(plugin).voice(1).wet.target) << db;
        // EXPECT_FLOAT_EQ tolerates a few float steps, so a tiny denormal would pass it; silence
        // has to be exactly zero.
        if (db <= -60.0f) EXPECT_EQ(inside(plugin).dry().target, 0.0f);
        EXPECT_EQ(inside(plugin).voice(1).wet.current, currentBefore) << "setters must not move smoothers";
    }
}

TEST(Setters, PanPercentBecomesPosition)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    // Compared exactly: -0.59999996 is what -60 times 0.01f gives, one float step from the -0.6f
    // that dividing by 100 would yield. Beyond 100 percent either way the position stays at the
    // end.
    const std::pair<float, float> cases[] = {{-100.0f, -1.0f}, {0.0f, 0.0f},          {50.0f, 0.5f},
                                             {-60.0f, -0.59999996f}, {20.0f, 0.19999999f}, {150.0f, 1.0f},
                                             {-150.0f, -1.0f}};
    for (const auto& [percent, position] : cases) {
        plugin->setPan(2, percent);
        EXPECT_EQ(inside(plugin).voice(2).pan.target, position) << percent;
    }
}

TEST(Setters, DelayAndTempoAreLimited)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    plugin->setDelay(0, 1000.0f);
    EXPECT_EQ(inside(plugin).voice(0).delayMs, 1000.0f);
    plugin->setDelay(0, 5000.0f);
    EXPECT_EQ(inside(plugin).voice(0).delayMs, 1000.0f);
    // Coming after 1000, this shows that an out-of-range value is clamped to the nearest limit,
    // not ignored.
    plugin->setDelay(0, -1.0f);
    EXPECT_EQ(inside(plugin).voice(0).delayMs, 0.0f);
    plugin->setTempo(300.0f);
    EXPECT_EQ(inside(plugin).tempo(), 300.0f);
    plugin->setTempo(10.0f);
    EXPECT_EQ(inside(plugin).tempo(), 40.0f);
    // The tempo is 40 at this point, so reaching 300 proves that infinity is clamped as well.
    plugin->setTempo(std::numeric_limits<float>::infinity());
    EXPECT_EQ(inside(plugin).tempo(), 300.0f);
}
