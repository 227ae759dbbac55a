#include <gtest/gtest.h>

#include <vector>

#include "plugin/DelayTime.h"
#include "support/InstanceDriver.h"
#include "support/InstanceView.h"

using velmora::HarmonizerPlugin;

namespace {

struct DelayCase {
    float delayMs;
    float sync;
    float tempo;
    bool economy;
    float target;
};

std::unique_ptr<HarmonizerPlugin> pluginWithEngine(bool economy)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    plugin->setEconomy(economy ? 1.0f : 0.0f);
    plugin->reset();  // makes the requested engine active at once
    return plugin;
}

}  // namespace

TEST(DelayTime, TargetsAreTheRequestLessOneFrame)
{
    const DelayCase cases[] = {
        {0.0f, 0, 120, false, 0.0f},          {100.0f, 0, 120, false, 3520.0f},
        {100.0f, 0, 120, true, 3776.0f},      {26.666666f, 0, 120, false, 0.0f},
        {26.666666f, 0, 120, true, 256.0f},   {1000.0f, 0, 120, false, 46720.0f},
        {0.0f, 8, 120, false, 10720.0f},      {0.0f, 1, 300, false, 0.0f},
        {0.0f, 17, 40, false, 286720.0f},     {0.0f, 17.4f, 40, false, 286720.0f},
        {250.0f, -0.4f, 120, false, 10720.0f}, {0.0f, 11, 120, true, 22976.0f},
    };
    for (const DelayCase& c : cases) {
        auto plugin = pluginWithEngine(c.economy);
        plugin->setTempo(c.tempo);
        plugin->setDelay(0, c.delayMs);
        plugin->setSync(0, c.sync);
        EXPECT_EQ(inside(plugin).voice(0).delay.target, c.target)
            << c.delayMs << " ms, sync " << c.sync << ", " << c.tempo << " BPM, economy " << c.economy;
        EXPECT_EQ(plugin->voiceDelayTarget(0), c.target);
    }
}

// A voice whose sync goes back to Off takes its millisecond delay with the product formed as
// (ms x rate) x 0.001, unlike every other recomputation, which forms (rate x 0.001) x ms. At
// 44.1 kHz, 243.39 ms lies within a rounding of half a sample, so the two orders give
// 10733 and 10734 samples; a reset recomputes with the usual order.
TEST(DelayTime, SyncTurnedOffOnARunningVoiceUsesItsOwnProductOrder)
{
    velmora::test::InstanceDriver driver(44100.0);
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("delay1") = 243.39f;
    driver.control("sync1") = 8.0f;  // 1/8 at 120 BPM: 11025 samples
    p.activate();
    driver.run(std::vector<float>(128, 0.0f));
    ASSERT_EQ(inside(p).voice(0).delay.target, 11025.0f - 1280.0f);
    driver.control("sync1") = 0.0f;
    driver.run(std::vector<float>(1, 0.0f), 1);
    EXPECT_EQ(inside(p).voice(0).syncIndex, 0u);
    EXPECT_EQ(inside(p).voice(0).delay.target, 9453.0f) << "(243.39 x 44100) x 0.001 = 10733.499";
    EXPECT_EQ(p.voiceDelayTarget(0), 9454.0f) << "(44100 x 0.001) x 243.39 = 10733.5";
    p.reset();
    EXPECT_EQ(inside(p).voice(0).delay.target, 9454.0f);
}

TEST(DelayTime, SyncIndexIsStoredRoundedAndLimited)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    const std::pair<float, std::uint64_t> cases[] = {{17.4f, 17}, {-0.4f, 0}, {-3.0f, 0}, {7.5f, 8}, {40.0f, 17}};
    for (const auto& [value, index] : cases) {
        plugin->setSync(1, value);
        EXPECT_EQ(inside(plugin).voice(1).syncIndex, index) << value;
    }
}

TEST(DelayTime, TempoMovesOnlySyncedVoices)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    plugin->setDelay(0, 100.0f);
    plugin->setSync(1, 8.0f);  // 1/8
    plugin->setTempo(60.0f);
    EXPECT_EQ(inside(plugin).voice(0).delay.target, 3520.0f);
    EXPECT_EQ(inside(plugin).voice(1).delay.target, 24000.0f - 1280.0f);
    // Setters change targets only; the smoother glides from where it is.
    EXPECT_EQ(inside(plugin).voice(1).delay.current, 0.0f);
}

TEST(DelayTime, LongestSyncFitsTheDelayLine)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    const float longest = static_cast<float>(inside(plugin).voice(0).delayLine.size() - 2);
    EXPECT_EQ(longest, 288003.0f);
    plugin->setTempo(40.0f);
    plugin->setSync(0, 17.0f);
    EXPECT_LT(inside(plugin).voice(0).delay.target, longest);
}

TEST(DelayTime, EngineSwitchRaisesTargetsByTheFrameDifference)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    plugin->setDelay(0, 100.0f);    // 4800 samples requested
    plugin->setDelay(1, 26.666666f); // exactly one normal frame
    plugin->setEconomy(1.0f);
    EXPECT_EQ(inside(plugin).voice(0).delay.target, 3520.0f) << "no change before the switch";
    inside(plugin).engineSwitch().gain = 0.0f;
    plugin->switchEngine();
    EXPECT_EQ(inside(plugin).engineSwitch().active, 1u);
    EXPECT_EQ(inside(plugin).voice(0).delay.target, 3776.0f);
    EXPECT_EQ(inside(plugin).voice(1).delay.target, 256.0f);
    EXPECT_EQ(inside(plugin).voice(2).delay.target, 0.0f);
    EXPECT_EQ(inside(plugin).engineSwitch().hold, 1024u);
}

TEST(DelayTime, SyncTableRowsAreNoteValues)
{
    // Triplets are two thirds and dotted values one and a half of the plain value.
    const auto& rows = velmora::kSyncDivisions;
    EXPECT_STREQ(rows[7].label, "1/8");
    EXPECT_EQ(rows[7].beats, 0.5);
    EXPECT_DOUBLE_EQ(rows[5].beats, rows[7].beats * 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(rows[9].beats, rows[7].beats * 1.5);
    EXPECT_EQ(rows[16].beats, 4.0);
    EXPECT_EQ(rows[22].beats, 16.0);
}
