// The harmony mapping: tracked note, key, scale, intervals and just intonation to the four
// voices' shift targets, and the memory of the last in-scale note.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "dsp/harmony/Harmony.h"
#include "dsp/harmony/HarmonyTables.h"
#include "plugin/HarmonizerPlugin.h"
#include "plugin/HarmonySettings.h"
#include "support/InstanceView.h"

using velmora::HarmonizerPlugin;

namespace {

struct HarmonyCase {
    std::string name;
    std::int32_t key;
    std::int32_t scale;
    std::int32_t stableNote;
    std::int32_t lastScaleNoteBefore;
    std::array<std::int32_t, 4> intervals;
    bool just;
    std::array<float, 4> targets;
    std::int32_t lastScaleNoteAfter;
};

void PrintTo(const HarmonyCase& c, std::ostream* os) { *os << c.name; }

const HarmonyCase kCases[] = {
    {"EInCMajor", 0, 0, 64, -1, {2, 4, -7, -3}, false, {3.0f, 7.0f, -12.0f, -5.0f}, 64},
    {"EInCMajorJust", 0, 0, 64, -1, {2, 4, -7, -3}, true, {3.1564128f, 7.0195498f, -12.0f, -4.9804502f}, 64},
    {"NoNoteCountsFromTonic", 0, 0, -1, -1, {2, 4, -7, -3}, false, {4.0f, 7.0f, -12.0f, -5.0f}, -1},
    {"OutOfScaleWithoutMemoryUsesTonic", 0, 0, 61, -1, {2, 4, -7, -3}, false, {4.0f, 7.0f, -12.0f, -5.0f}, -1},
    {"OutOfScaleKeepsLastInScaleNote", 0, 0, 61, 64, {2, 4, -7, -3}, false, {3.0f, 7.0f, -12.0f, -5.0f}, 64},
    {"AInANaturalMinor", 9, 1, 69, -1, {2, 4, -7, -3}, false, {3.0f, 7.0f, -12.0f, -5.0f}, 69},
    {"BOctaveAndNeighbours", 0, 0, 71, -1, {1, 7, -1, 0}, false, {1.0f, 12.0f, -2.0f, 0.0f}, 71},
    {"BJustSecondsAndThirds", 0, 0, 71, -1, {1, -1, 2, -2}, true, {1.1173129f, -2.0390999f, 3.1564128f, -3.8631372f}, 71},
    {"GInDMajorWrapsAcrossTheOctave", 2, 0, 67, -1, {2, -2, 6, -6}, false, {4.0f, -3.0f, 11.0f, -10.0f}, 67},
    {"MemoryThatNoLongerFitsFallsBackToTonic", 1, 0, 64, 64, {2, 4, -7, -3}, false, {4.0f, 7.0f, -12.0f, -5.0f}, 64},
    {"CInPhrygian", 0, 5, 60, -1, {1, 2, -1, -2}, false, {1.0f, 3.0f, -2.0f, -4.0f}, 60},
    {"IntervalsBeyondSevenDegreesClamp", 0, 0, 64, -1, {9, -9, 0, 0}, false, {12.0f, -12.0f, 0.0f, 0.0f}, 64},
    // A note below the key's pitch number: the remainder must not go negative (E0 in A minor).
    {"NoteBelowKeyNumberInAMinor", 9, 1, 4, -1, {2, 4, -7, -3}, false, {3.0f, 7.0f, -12.0f, -5.0f}, 4},
};

class HarmonyTable : public ::testing::TestWithParam<HarmonyCase> {};

// The mapping alone, as the panel's harmony map uses it: no instance needed.
TEST_P(HarmonyTable, ReferenceAndShifts)
{
    const HarmonyCase& c = GetParam();
    const velmora::HarmonyReference reference =
        velmora::harmonyReference(c.stableNote, c.lastScaleNoteBefore, c.key, c.scale);
    EXPECT_EQ(reference.lastScaleNote, c.lastScaleNoteAfter);
    const velmora::VoiceShifts shifts = velmora::voiceShifts(reference.note, c.key, c.scale, c.intervals, c.just);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(shifts[v], c.targets[v]) << "voice " << v;
}

// The instance's harmony settings give the same mapping and move the note memory on.
TEST_P(HarmonyTable, SettingsGiveTheShiftsAndKeepTheMemory)
{
    const HarmonyCase& c = GetParam();
    velmora::HarmonySettings settings;
    settings.key = c.key;
    settings.scale = c.scale;
    settings.intervals = c.intervals;
    settings.just = c.just ? 1 : 0;
    settings.lastScaleNote = c.lastScaleNoteBefore;
    const velmora::VoiceShifts shifts = settings.shiftsFor(c.stableNote);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(shifts[v], c.targets[v]) << "voice " << v;
    EXPECT_EQ(settings.lastScaleNote, c.lastScaleNoteAfter);
}

INSTANTIATE_TEST_SUITE_P(Harmony, HarmonyTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HarmonyCase>& info) { return info.param.name; });

TEST(Harmony, ResetCountsFromTheTonicWithDefaultIntervals)
{
    auto plugin = HarmonizerPlugin::create(48000.0);
    ASSERT_TRUE(plugin);
    const std::array<float, 4> expected{4.0f, 7.0f, -12.0f, -5.0f};
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(inside(plugin).voice(v).shift.target, expected[v]) << "voice " << v;
        EXPECT_EQ(inside(plugin).voice(v).shift.current, expected[v]) << "voice " << v;
    }

    // A tracked note moves every voice's target, the stopped voice 4's included; a reset
    // forgets both the note and the memory.
    inside(plugin).pitchTracker().stableNote = 64;
    for (auto& voice : inside(plugin).voices()) voice.shift.target = 99.0f;
    plugin->updateHarmony();
    const std::array<float, 4> onE{3.0f, 7.0f, -12.0f, -5.0f};
    for (std::size_t v = 0; v < 4; ++v) ASSERT_EQ(inside(plugin).voice(v).shift.target, onE[v]) << "voice " << v;
    EXPECT_EQ(inside(plugin).harmony().lastScaleNote, 64);
    plugin->reset();
    EXPECT_EQ(inside(plugin).harmony().lastScaleNote, -1);
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(inside(plugin).voice(v).shift.target, expected[v]) << "voice " << v;
        EXPECT_EQ(inside(plugin).voice(v).shift.current, expected[v]) << "voice " << v;
    }
}

TEST(Harmony, MemoryHoldsTheFullNoteNumberAcrossBlocks)
{
    using velmora::harmonyReference;
    const velmora::VoiceIntervals intervals{2, 4, -7, -3};
    auto first = harmonyReference(88, -1, 0, 0);  // E6
    EXPECT_EQ(first.lastScaleNote, 88);

    // An out-of-scale note on the next block keeps E as the reference and the memory as it was.
    auto second = harmonyReference(66, first.lastScaleNote, 0, 0);  // F sharp
    EXPECT_EQ(second.note, 88);
    EXPECT_EQ(second.lastScaleNote, 88);
    auto shifts = velmora::voiceShifts(second.note, 0, 0, intervals, false);
    EXPECT_EQ(shifts[0], 3.0f);
    EXPECT_EQ(shifts[1], 7.0f);

    // Moving to G major makes F sharp fit: it becomes the reference and the memory.
    auto third = harmonyReference(66, second.lastScaleNote, 7, 0);
    EXPECT_EQ(third.lastScaleNote, 66);
    shifts = velmora::voiceShifts(third.note, 7, 0, intervals, false);
    EXPECT_EQ(shifts[0], 3.0f);   // F sharp -> A
    EXPECT_EQ(shifts[1], 6.0f);   // F sharp -> C
    EXPECT_EQ(shifts[3], -6.0f);  // F sharp -> C below
}

}  // namespace

// Every just interval against its size in cents as music theory states it, so that a wrong
// ratio for any interval size shows, not only for the sizes the mapping cases reach.
TEST(Harmony, JustIntervalsHaveTheirPureSizes)
{
    const double cents[13] = {0.0,      111.7313, 203.9100, 315.6413, 386.3137,  498.0450, 590.2237,
                              701.9550, 813.6863, 884.3587, 1017.5963, 1088.2687, 1200.0};
    for (std::size_t semitones = 0; semitones <= 12; ++semitones) {
        EXPECT_NEAR(velmora::justSemitones(semitones), cents[semitones] / 100.0, 2.0e-5) << semitones << " semitones";
    }
}
