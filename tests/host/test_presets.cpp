// The factory presets, loaded through lilv's state API as a host loads them: each one has a
// label, applies to the plugin and sets every control port to a value inside its range.

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "plugin/PortTable.h"
#include "support/PresetLoader.h"

namespace {

using velmora::kPortTable;
using velmora::test::bundlePresets;
using velmora::test::Preset;
using velmora::test::PresetPortValue;
using velmora::test::presetUrid;

bool isStepped(const velmora::PortSpec& port)
{
    static const std::set<std::string> continuous = {"delay1", "delay2", "delay3", "delay4", "wet1", "wet2", "wet3",
                                                     "wet4",   "pan1",   "pan2",   "pan3",   "pan4", "dry", "tempo"};
    return continuous.count(port.symbol) == 0;
}

TEST(Presets, TheBundleShipsAtLeastSixNamedPresetsForThePlugin)
{
    ASSERT_GE(bundlePresets().size(), 6u);
    std::set<std::string> labels;
    for (const Preset& preset : bundlePresets()) {
        SCOPED_TRACE(preset.uri);
        EXPECT_EQ(preset.uri.rfind(std::string(VELMORA_URI) + "/presets#", 0), 0u);
        EXPECT_FALSE(preset.label.empty()) << "no label, or the preset did not load";
        EXPECT_TRUE(labels.insert(preset.label).second) << "label repeats: " << preset.label;
        EXPECT_EQ(preset.appliesTo, VELMORA_URI);
    }
}

// Every control port exactly once, as a float (the value type every host applies), inside
// the port's range, and a whole number where the port takes steps.
TEST(Presets, EachSetsEveryControlPortToAValueInsideItsRange)
{
    for (const Preset& preset : bundlePresets()) {
        SCOPED_TRACE(preset.label);
        std::map<std::string, int> seen;
        for (const PresetPortValue& v : preset.values) ++seen[v.symbol];
        for (const velmora::PortSpec& port : kPortTable) {
            SCOPED_TRACE(port.symbol);
            ASSERT_EQ(seen[port.symbol], 1);
            const auto it = std::find_if(preset.values.begin(), preset.values.end(),
                                         [&](const PresetPortValue& v) { return v.symbol == port.symbol; });
            EXPECT_EQ(it->type, presetUrid(LV2_ATOM__Float));
            EXPECT_GE(it->value, port.minimum);
            EXPECT_LE(it->value, port.maximum);
            if (isStepped(port)) EXPECT_EQ(it->value, std::round(it->value));
        }
        EXPECT_EQ(preset.values.size(), kPortTable.size()) << "sets a port the plugin does not have";
    }
}

}  // namespace
