/*
 * Checks how control port values reach the plugin's settings: a pass over the ports clamps each
 * value, compares it with the cached one and calls the setter on a difference. The tests write
 * port values through the driver, call activate or updateControls, and read the resulting state
 * through inside(). Several first plant a value directly in that state, so that a setter call
 * shows as an overwrite. The order matters: activate applies the ports unconditionally, and later
 * passes are compared with what it cached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/PortTable.h"
#include "support/InstanceDriver.h"
#include "support/InstanceView.h"

using velmora::HarmonizerPlugin;
using velmora::kPortTable;
using velmora::test::InstanceDriver;

TEST(PortTable, RowsAreInPortOrderAndDefaultsAreInRange)
{
    // Ports 0 to 2 carry audio, so row 0 is port 3 and row 29 is port 32.
    for (std::size_t r = 0; r < kPortTable.size(); ++r) {
        EXPECT_EQ(kPortTable[r].index, r + 3);
        EXPECT_LE(kPortTable[r].minimum, kPortTable[r].defaultValue) << kPortTable[r].symbol;
        EXPECT_GE(kPortTable[r].maximum, kPortTable[r].defaultValue) << kPortTable[r].symbol;
    }
}

// An instance polled with every port at its default is the instance as built.
TEST(PortTable, DefaultsThroughTheSettersGiveTheBuiltState)
{
    // No updateControls call is needed, because activate already runs the setters with the port
    // values.
    InstanceDriver polled;
    polled.plugin->activate();
    auto built = HarmonizerPlugin::create(48000.0);
    HarmonizerPlugin& a = *polled.plugin;
    HarmonizerPlugin& b = *built;
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(inside(a).voice(v).on, inside(b).voice(v).on);
        EXPECT_EQ(inside(a).voice(v).wet.target, inside(b).voice(v).wet.target);
        EXPECT_EQ(inside(a).voice(v).pan.target, inside(b).voice(v).pan.target);
        EXPECT_EQ(inside(a).voice(v).delay.target, inside(b).voice(v).delay.target);
        EXPECT_EQ(inside(a).voice(v).shift.target, inside(b).voice(v).shift.target);
        EXPECT_EQ(inside(a).voice(v).syncIndex, inside(b).voice(v).syncIndex);
    }
    EXPECT_EQ(inside(a).harmony().intervals, inside(b).harmony().intervals);
    EXPECT_EQ(inside(a).harmony().key, inside(b).harmony().key);
    EXPECT_EQ(inside(a).harmony().scale, inside(b).harmony().scale);
    EXPECT_EQ(inside(a).dry().target, inside(b).dry().target);
    EXPECT_EQ(inside(a).tempo(), inside(b).tempo());
    EXPECT_EQ(inside(a).engineSwitch().requested, inside(b).engineSwitch().requested);
}

namespace {

// Counts the calls of the key setter through a key port value sequence.
struct KeyProbe {
    InstanceDriver driver;
    std::vector<std::int32_t> seen;
    void poll(float value)
    {
        driver.control("key") = value;
        // The key is clamped to 0 to 11, so no setter can produce -100 itself.
        inside(driver.plugin).harmony().key = -100;  // marks whether the setter ran
        driver.plugin->updateControls();
        if (inside(driver.plugin).harmony().key != -100) seen.push_back(inside(driver.plugin).harmony().key);
    }
};

}  // namespace

TEST(PortDispatch, SetterRunsOnlyWhenTheClampedValueChanges)
{
    KeyProbe probe;
    probe.driver.plugin->activate();
    probe.poll(0.0f);    // same as at activation: no call
    // 4.2 and 4.3 both become key 4, yet both calls are recorded: the comparison is made on the
    // clamped float, before the setter reduces it to a whole key.
    probe.poll(4.2f);
    probe.poll(4.3f);    // below the port's resolution, still a change
    probe.poll(12.7f);   // clamped to 11
    probe.poll(15.0f);   // also 11: no call
    probe.poll(std::numeric_limits<float>::quiet_NaN());  // ignored
    probe.poll(-std::numeric_limits<float>::infinity());  // clamped to 0
    EXPECT_EQ(probe.seen, (std::vector<std::int32_t>{4, 4, 11, 0}));
    // The cache holds the clamped 0, not the raw infinity; otherwise a later 0 would count as a
    // change.
    EXPECT_EQ(inside(probe.driver.plugin).controls().cachedValues[0], 0.0f);
}

TEST(PortDispatch, NegativeZeroIsNoChangeAndNanKeepsTheCache)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("delay1") = -0.0f;
    inside(p).voice(0).delayMs = 55.0f;  // would be overwritten if the setter ran
    p.updateControls();
    EXPECT_EQ(inside(p).voice(0).delayMs, 55.0f);

    driver.control("tempo") = 90.0f;
    p.updateControls();
    // NaN compares unequal to everything, so a plain inequality test against the cache would call
    // the setter here.
    driver.control("tempo") = std::nanf("");
    p.updateControls();
    EXPECT_EQ(inside(p).tempo(), 90.0f);
    EXPECT_EQ(inside(p).controls().cachedValues[29], 90.0f);
    const float negativeNan = -std::numeric_limits<float>::quiet_NaN();
    driver.control("tempo") = negativeNan;
    p.updateControls();
    EXPECT_EQ(inside(p).tempo(), 90.0f);
    driver.control("tempo") = 90.0f;
    // Planted behind the cache's back: had a NaN replaced the cached 90, the next pass would see a
    // change and write 90 over this 1.
    inside(p).tempo() = 1.0f;
    p.updateControls();
    EXPECT_EQ(inside(p).tempo(), 1.0f) << "the same value as cached before the NaN is no change";
}

TEST(PortDispatch, TempoIsAppliedAfterTheDelayPortsOfTheSamePass)
{
    InstanceDriver driver;
    driver.plugin->activate();
    driver.control("sync1") = 8.0f;  // 1/8
    driver.control("tempo") = 60.0f;
    // At 60 BPM an eighth note lasts half a second, 24000 samples, less the 1280-sample frame.
    // Tempo is the last row, so its setter must recompute delays already set in this pass; with
    // the old 120 BPM the result would be 12000 - 1280.
    driver.plugin->updateControls();
    EXPECT_EQ(inside(driver.plugin).voice(0).delay.target, 24000.0f - 1280.0f);
}

TEST(PortDispatch, UnconnectedPortsKeepTheirSetting)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    driver.control("scale") = 5.0f;
    p.updateControls();
    // Port 4 is the scale. A null pointer makes the pass skip the row and leave its cached 5
    // alone, so reconnecting with 2 is seen as a change.
    p.connectPort(4, nullptr);
    driver.control("scale") = 2.0f;
    p.updateControls();
    EXPECT_EQ(inside(p).harmony().scale, 5);
    p.connectPort(4, &driver.control("scale"));
    p.updateControls();
    EXPECT_EQ(inside(p).harmony().scale, 2);
}

TEST(PortDispatch, ActivationCallsEverySetterAgain)
{
    InstanceDriver driver;
    driver.plugin->activate();
    HarmonizerPlugin& p = *driver.plugin;
    // The ports still hold the cached defaults, so a pass that looked for changes would leave
    // these two values standing.
    inside(p).harmony().key = 9;
    inside(p).tempo() = 200.0f;
    p.activate();
    EXPECT_EQ(inside(p).harmony().key, 0);
    EXPECT_EQ(inside(p).tempo(), 120.0f);
}
