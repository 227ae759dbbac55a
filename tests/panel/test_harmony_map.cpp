// The panel's harmony map against the plugin: the shift the map shows for every key, mode,
// interval, just setting and sung scale note is the shift the plugin's block step computes
// from the same port values. And what the map says of each note: name, octave, cents.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugin/HarmonizerPlugin.h"
#include "support/InstanceView.h"
#include "ui/ControlPorts.h"
#include "ui/HarmonyMap.h"
#include "ui/PanelModel.h"

namespace velmora::ui {
namespace {

// Port values through the panel's model and through the plugin's setters; then every sung
// note of the mode through both.
void expectAgreement(HarmonizerPlugin& plugin, float key, float scale, float interval, float just)
{
    PanelModel model;
    model.setFromHost(kKeyPort, key);
    model.setFromHost(kScalePort, scale);
    model.setFromHost(kJustPort, just);
    plugin.setKey(key);
    plugin.setScale(scale);
    plugin.setJust(just);
    // The four voices take four different intervals, the one under test first.
    const float intervals[4] = {interval, std::fmod(interval + 5.0f, 15.0f), std::fmod(interval + 9.0f, 15.0f),
                                14.0f - interval};
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        model.setFromHost(kIntervalPorts[v], intervals[v]);
        plugin.setInterval(v, intervals[v]);
    }
    const HarmonyMap map = harmonyMap(model.harmony());
    for (const HarmonyMapRow& row : map) {
        inside(plugin).pitchTracker().stableNote = row.note;
        inside(plugin).harmony().lastScaleNote = -1;
        plugin.updateHarmony();
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            ASSERT_EQ(row.voices[v].shift, inside(plugin).voice(v).shift.target)
                << "key " << key << " scale " << scale << " interval port " << intervals[v] << " just " << just
                << " sung " << row.note << " voice " << v;
        }
        // The octave of the sung note plays no part: the note an octave down sings the same.
        inside(plugin).pitchTracker().stableNote = row.note - 12;
        plugin.updateHarmony();
        ASSERT_EQ(row.voices[0].shift, inside(plugin).voice(0).shift.target) << "sung " << row.note - 12;
    }
}

TEST(HarmonyMapAgreement, EveryKeyModeIntervalAndJustSettingGivesThePluginsShift)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    ASSERT_TRUE(plugin);
    for (int key = 0; key < 12; ++key) {
        for (int scale = 0; scale < 9; ++scale) {
            for (int interval = 0; interval <= 14; ++interval) {
                for (int just = 0; just <= 1; ++just) {
                    expectAgreement(*plugin, static_cast<float>(key), static_cast<float>(scale),
                                    static_cast<float>(interval), static_cast<float>(just));
                }
            }
        }
    }
}

// Values a host may send that are not whole or not in range: the panel rounds and clamps
// them exactly as the plugin's port polling and setters do.
TEST(HarmonyMapAgreement, OffGridAndOutOfRangePortValues)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    ASSERT_TRUE(plugin);
    struct Case {
        float key, scale, interval, just;
    };
    const Case cases[] = {{10.5f, 7.5f, 6.5f, 0.5f},  {11.4f, 0.49f, 7.5f, 0.5000001f}, {2.5f, 3.5f, 13.5f, 1.0f},
                          {4.49f, 8.0f, 0.5f, 0.0f},  {1.5f, 5.5f, 9.49f, 0.7f}};
    for (const Case& c : cases) expectAgreement(*plugin, c.key, c.scale, c.interval, c.just);

    // Out of range and infinite values reach the plugin clamped by its port polling.
    PanelModel model;
    model.setFromHost(kKeyPort, 15.0f);
    model.setFromHost(kScalePort, -INFINITY);
    model.setFromHost(kIntervalPorts[0], INFINITY);
    EXPECT_EQ(model.value(kKeyPort), 11.0f);
    EXPECT_EQ(model.value(kScalePort), 0.0f);
    EXPECT_EQ(model.harmony().intervals[0], 7);
    // NaN is ignored by the plugin: the panel keeps what it showed.
    model.setFromHost(kKeyPort, NAN);
    EXPECT_EQ(model.value(kKeyPort), 11.0f);
}

struct CellCase {
    std::string name;
    HarmonySettings settings;
    std::size_t row;  // degree of the sung note
    std::size_t voice;
    const char* note;
    std::int32_t octave;
    std::int32_t cents;
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

HarmonySettings settings(std::int32_t key, std::int32_t scale, VoiceIntervals intervals, bool just)
{
    HarmonySettings s;
    s.key = key;
    s.scale = scale;
    s.intervals = intervals;
    s.just = just;
    return s;
}

const CellCase kCellCases[] = {
    {"ThirdAboveCIsE", settings(0, 0, {2, 4, -7, -3}, false), 0, 0, "E", 0, 0},
    {"ThirdAboveBCrossesIntoTheNextOctave", settings(0, 0, {2, 4, -7, -3}, false), 6, 0, "D", 1, 0},
    {"OctaveBelowIsTheOctaveUnder", settings(0, 0, {2, 4, -7, -3}, false), 3, 2, "F", -1, 0},
    {"FourthBelowCIsG", settings(0, 0, {2, 4, -7, -3}, false), 0, 3, "G", -1, 0},
    {"JustMajorThirdIsFourteenCentsFlat", settings(0, 0, {2, 4, -7, -3}, true), 0, 0, "E", 0, -14},
    {"JustMinorThirdIsSixteenCentsSharp", settings(0, 0, {2, 4, -7, -3}, true), 1, 0, "F", 0, 16},
    {"JustFifthIsTwoCentsSharp", settings(0, 0, {2, 4, -7, -3}, true), 0, 1, "G", 0, 2},
    {"JustOctaveIsPure", settings(0, 0, {2, 4, -7, -3}, true), 0, 2, "C", -1, 0},
    {"FlatKeysAreSpelledWithFlats", settings(5, 0, {3, 4, -7, -3}, false), 0, 0, "B\xe2\x99\xad", 0, 0},
    {"DMinorHasBFlat", settings(2, 1, {5, 4, -7, -3}, false), 0, 0, "B\xe2\x99\xad", 0, 0},
    {"EMajorIsSpelledWithSharps", settings(4, 0, {2, 4, -7, -3}, false), 0, 0, "G\xe2\x99\xaf", 0, 0},
    // Octaves are counted as note names count them, from C: G sharp under A is in A's octave,
    // B under C in the one below.
    {"HarmonicMinorLeadingTone", settings(9, 2, {-1, 4, -7, -3}, false), 0, 0, "G\xe2\x99\xaf", 0, 0},
    {"SecondBelowCIsInTheOctaveBelow", settings(0, 0, {-1, 4, -7, -3}, false), 0, 0, "B", -1, 0},
};

class HarmonyMapCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(HarmonyMapCells, NoteOctaveAndCents)
{
    const CellCase& c = GetParam();
    const HarmonyMap map = harmonyMap(c.settings);
    const HarmonyMapCell& cell = map[c.row].voices[c.voice];
    EXPECT_STREQ(pitchName(cell.pitchClass, c.settings.key, c.settings.scale), c.note);
    EXPECT_EQ(cell.octave, c.octave);
    EXPECT_EQ(cell.cents, c.cents);
}

INSTANTIATE_TEST_SUITE_P(Panel, HarmonyMapCells, ::testing::ValuesIn(kCellCases),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

TEST(HarmonyMap, RowsAreTheModesNotesFromTheTonic)
{
    const HarmonyMap map = harmonyMap(settings(9, 1, {2, 4, -7, -3}, false));  // A natural minor
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G"};
    for (std::size_t d = 0; d < 7; ++d) {
        EXPECT_STREQ(pitchName(map[d].pitchClass, 9, 1), names[d]) << "degree " << d;
        EXPECT_EQ(map[d].degree, static_cast<std::int32_t>(d));
    }
    // Which keys the keyboard lights: the seven of the mode and no other.
    int lit = 0;
    for (int pc = 0; pc < 12; ++pc) lit += inMode(pc, 9, 1) ? 1 : 0;
    EXPECT_EQ(lit, 7);
    EXPECT_FALSE(inMode(1, 9, 1));   // C sharp
    EXPECT_TRUE(inMode(0, 9, 1));    // C
}

TEST(HarmonyMap, FollowsTheVoicesSwitches)
{
    HarmonySettings s = settings(0, 0, {2, 4, -7, -3}, false);
    s.on = {true, false, true, false};
    const HarmonyMap map = harmonyMap(s);
    for (const HarmonyMapRow& row : map) {
        EXPECT_TRUE(row.voices[0].on);
        EXPECT_FALSE(row.voices[1].on);
        EXPECT_TRUE(row.voices[2].on);
        EXPECT_FALSE(row.voices[3].on);
    }
}

}  // namespace
}  // namespace velmora::ui
