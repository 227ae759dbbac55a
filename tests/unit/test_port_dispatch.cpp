#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/PortTable.h"
#include "support/InstanceDriver.h"

using velmora::HarmonizerPlugin;
using velmora::kPortTable;
using velmora::test::InstanceDriver;

TEST(PortTable, RowsAreInPortOrderAndDefaultsAreInRange)
{
    for (std::size_t r = 0; r < kPortTable.size(); ++r) {
        EXPECT_EQ(kPortTable[r].index, r + 3);
        EXPECT_LE(kPortTable[r].minimum, kPortTable[r].defaultValue) << kPortTable[r].symbol;
        EXPECT_GE(kPortTable[r].maximum, kPortTable[r].defaultValue) << kPortTable[r].symbol;
    }
}

// An instance polled with every port at its default is the instance as built.
TEST(PortTable, DefaultsThroughTheSettersGiveTheBuiltState)
{
    InstanceDriver polled;
    polled.plugin->activate();
    auto built = HarmonizerPlugin::create(48000.0);
    const HarmonizerPlugin& a = *polled.plugin;
    const HarmonizerPlugin& b = *built;
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(a.voices[v].on, b.voices[v].on);
        EXPECT_EQ(a.voices[v].wet.target, b.voices[v].wet.target);
        EXPECT_EQ(a.voices[v].pan.target, b.voices[v].pan.target);
        EXPECT_EQ(a.voices[v].delay.target, b.voices[v].delay.target);
        EXPECT_EQ(a.voices[v].shift.target, b.voices[v].shift.target);
        EXPECT_EQ(a.voices[v].syncIndex, b.voices[v].syncIndex);
    }
    EXPECT_EQ(a.intervals, b.intervals);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.dry.target, b.dry.target);
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.requestedEngine, b.requestedEngine);
}

namespace {

// Counts the calls of the key setter through a key port value sequence.
struct KeyProbe {
    InstanceDriver driver;
    std::vector<std::int32_t> seen;
    void poll(float value)
    {
        driver.control("key") = value;
        driver.plugin->key = -100;  // marks whether the setter ran
        driver.plugin->updateControls();
        if (driver.plugin->key != -100) seen.push_back(driver.plugin->key);
    }
};

}  // namespace

TEST(PortDispatch, SetterRunsOnlyWhenTheClampedValueChanges)
{
    KeyProbe probe;
    probe.driver.plugin->activate();
    probe.poll(0.0f);    // same as at activation: no call
    probe.poll(4.2f);
    probe.poll(4.3f);    // below the port's resolution, still a change
    probe.poll(12.7f);   // clamped to 11
    probe.poll(15.0f);   // also 11: no call
    probe.poll(std::numeric_limits<float>::quiet_NaN());  // ignored
    probe.poll(-std::numeric_limits<float>::infinity());  // clamped to 0
    EXPECT_EQ(probe.seen, (std::vector<std::int32_t>{4, 4, 11, 0}));
    EXPECT_EQ(probe.driver.plugin->cachedValues[0], 0.0f);
}

TEST(PortDispatch, NegativeZeroIsNoChangeAndNanKeepsTheCache)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("delay1") = -0.0f;
    p.voices[0].delayMs = 55.0f;  // would be overwritten if the setter ran
    p.updateControls();
    EXPECT_EQ(p.voices[0].delayMs, 55.0f);

    driver.control("tempo") = 90.0f;
    p.updateControls();
    driver.control("tempo") = std::nanf("");
    p.updateControls();
    EXPECT_EQ(p.tempo, 90.0f);
    EXPECT_EQ(p.cachedValues[29], 90.0f);
    const float negativeNan = -std::numeric_limits<float>::quiet_NaN();
    driver.control("tempo") = negativeNan;
    p.updateControls();
    EXPECT_EQ(p.tempo, 90.0f);
    driver.control("tempo") = 90.0f;
    p.tempo = 1.0f;
    p.updateControls();
    EXPECT_EQ(p.tempo, 1.0f) << "the same value as cached before the NaN is no change";
}

TEST(PortDispatch, TempoIsAppliedAfterTheDelayPortsOfTheSamePass)
{
    InstanceDriver driver;
    driver.plugin->activate();
    driver.control("sync1") = 8.0f;  // 1/8
    driver.control("tempo") = 60.0f;
    driver.plugin->updateControls();
    EXPECT_EQ(driver.plugin->voices[0].delay.target, 24000.0f - 1280.0f);
}

TEST(PortDispatch, UnconnectedPortsKeepTheirSetting)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("scale") = 5.0f;
    p.updateControls();
    p.connectPort(4, nullptr);
    driver.control("scale") = 2.0f;
    p.updateControls();
    EXPECT_EQ(p.scale, 5);
    p.connectPort(4, &driver.control("scale"));
    p.updateControls();
    EXPECT_EQ(p.scale, 2);
}

TEST(PortDispatch, ActivationCallsEverySetterAgain)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    p.key = 9;
    p.tempo = 200.0f;
    p.activate();
    EXPECT_EQ(p.key, 0);
    EXPECT_EQ(p.tempo, 120.0f);
}
