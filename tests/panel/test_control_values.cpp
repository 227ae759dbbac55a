// One control's values as the panel handles them: what the plugin makes of a host's value,
// steps, drags, the values written, and the text in the control's unit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/ControlPorts.h"
#include "ui/ControlValues.h"

namespace velmora::ui {
namespace {

// Feeds the panel's value functions fixed inputs and compares the results with values worked out
// by hand. A host's value goes through usedValue, a step through steppedValue, a drag through
// draggedValue, and formatValue turns a value into text. Each call gets the port's facts and the
// current value as arguments, so the cases need no panel or plugin and do not depend on one
// another. facts dereferences the looked-up entry at once, so it must be given only port numbers
// that exist.
const PortFacts& facts(std::uint32_t port) { return *portFactsAt(port); }

// previous is what the control held before, and the NaN rows expect it back. In the two rows
// around the 0.5 threshold it is the opposite of used, so a function that merely kept the old
// value would fail there.
struct UsedCase {
    const char* what;
    std::uint32_t port;
    float value;
    float previous;
    float used;
};

TEST(ControlValues, HostValuesBecomeWhatThePluginUses)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const UsedCase cases[] = {
        {"key rounds halves away from zero", kKeyPort, 10.5f, 0.0f, 11.0f},
        {"key rounds down below the half", kKeyPort, 4.49f, 0.0f, 4.0f},
        {"key above the range", kKeyPort, 12.7f, 0.0f, 11.0f},
        {"scale 7.5", kScalePort, 7.5f, 0.0f, 8.0f},
        {"interval 6.5", kIntervalPorts[0], 6.5f, 0.0f, 7.0f},
        {"switch at 0.5 is off", kOnPorts[0], 0.5f, 1.0f, 0.0f},
        {"switch just above 0.5 is on", kOnPorts[0], 0.5000001f, 0.0f, 1.0f},
        {"NaN keeps the previous value", kWetPorts[1], nan, -12.5f, -12.5f},
        {"NaN on a switch", kJustPort, nan, 1.0f, 1.0f},
        {"+inf clamps to the top", kTempoPort, inf, 120.0f, 300.0f},
        {"-inf clamps to the bottom", kDryPort, -inf, 0.0f, -60.0f},
        {"a continuous value stays as it is", kPanPorts[2], 33.3f, 0.0f, 33.3f},
        {"delay below the range", kDelayPorts[3], -5.0f, 0.0f, 0.0f},
    };
    for (const UsedCase& c : cases) {
        // Exact comparison works for the NaN rows too, because the expected result is the previous
        // number and not NaN, which never equals itself.
        EXPECT_EQ(usedValue(facts(c.port), c.value, c.previous), c.used) << c.what;
    }
}

TEST(ControlValues, StepsStayInRangeOnTheGridAndWhole)
{
    EXPECT_EQ(steppedValue(facts(kWetPorts[0]), -6.0f, 1, false), -5.0f);
    // A fine step is a tenth of the coarse one, here 0.1 dB against 1 dB. Tenths have no exact
    // binary form, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(steppedValue(facts(kWetPorts[0]), -6.0f, 1, true), -5.9f);
    // 11.5 plus a whole step would be 12.5, so the result is held at the top of the range, 12.
    EXPECT_EQ(steppedValue(facts(kWetPorts[0]), 11.5f, 1, false), 12.0f);
    EXPECT_EQ(steppedValue(facts(kPanPorts[0]), -60.0f, -1, false), -65.0f);
    EXPECT_EQ(steppedValue(facts(kDelayPorts[0]), 995.0f, 1, false), 1000.0f);
    EXPECT_FLOAT_EQ(steppedValue(facts(kTempoPort), 120.0f, -3, true), 119.7f);
    EXPECT_EQ(steppedValue(facts(kKeyPort), 11.0f, 1, false), 11.0f);
    EXPECT_EQ(steppedValue(facts(kSyncPorts[1]), 3.0f, -1, true), 2.0f);  // fine is still one value
    EXPECT_EQ(steppedValue(facts(kOnPorts[0]), 0.0f, 1, false), 1.0f);
    // Ten fine steps land on the coarse grid again, not beside it.
    float v = -6.0f;
    // Each result is the next input, so an error left by one step would carry through all ten on
    // the way from -6 to -5.
    for (int i = 0; i < 10; ++i) v = steppedValue(facts(kDryPort), v, 1, true);
    EXPECT_FLOAT_EQ(v, -5.0f);
    // Pan through the centre is +0, never -0.
    const float centre = steppedValue(facts(kPanPorts[0]), -5.0f, 1, false);
    EXPECT_EQ(centre, 0.0f);
    // -0 compares equal to 0, so the line above cannot tell them apart and the sign bit is checked
    // by itself.
    EXPECT_FALSE(std::signbit(centre));
}

TEST(ControlValues, DragsCoverTheRangeInTwoHundredPixelsAndFineTenTimesSlower)
{
    const PortFacts& wet = facts(kWetPorts[0]);
    // The range of 72 dB over 200 pixels makes 0.36 dB per pixel.
    EXPECT_EQ(draggedValue(wet, -60.0f, 200.0, 1.0, false), 12.0f);
    EXPECT_EQ(draggedValue(wet, -60.0f, 400.0, 2.0, false), 12.0f);  // the same at scale 2
    EXPECT_EQ(draggedValue(wet, -6.0f, 100.0, 1.0, false), 12.0f);  // -6 + 36, held at the top
    // 50 pixels down is 50 * 0.36 = 18 dB, from -6 to -24; the fine drag below moves a tenth of
    // that, 1.8 dB, to -7.8.
    EXPECT_FLOAT_EQ(draggedValue(wet, -6.0f, -50.0, 1.0, false), -24.0f);
    EXPECT_FLOAT_EQ(draggedValue(wet, -6.0f, -50.0, 1.0, true), -7.8f);
    EXPECT_EQ(draggedValue(wet, -6.0f, -1000.0, 1.0, false), -60.0f);
    // Enumerations: one value per 12 pixels, whole numbers only.
    const PortFacts& interval = facts(kIntervalPorts[0]);
    EXPECT_EQ(draggedValue(interval, 9.0f, 11.0, 1.0, false), 9.0f);
    // 25 pixels hold two whole steps of 12, so 9 becomes 11 and the last pixel has no effect.
    EXPECT_EQ(draggedValue(interval, 9.0f, 25.0, 1.0, false), 11.0f);
    // Fine drags are ten times slower here as well: 25 pixels count as 2.5, short of one step.
    EXPECT_EQ(draggedValue(interval, 9.0f, -25.0, 1.0, true), 9.0f);
    EXPECT_EQ(draggedValue(interval, 9.0f, -1000.0, 1.0, false), 0.0f);
}

struct TextCase {
    std::uint32_t port;
    float value;
    const char* text;
};

TEST(ControlValues, TextInTheControlsUnit)
{
    // The split literal ends the hex escape before the 6, which is itself a hex digit and would be
    // read as part of it. The rows include the edge cases of the text: the bottom of a level reads
    // as off, -0.04 rounds to zero and must lose its sign, and a pan shows a decimal only when it
    // has one.
    const TextCase cases[] = {
        {kWetPorts[0], -6.0f, "\xe2\x88\x92" "6.0 dB"},
        {kWetPorts[0], -60.0f, "off"},
        {kDryPort, 0.0f, "0.0 dB"},
        {kDryPort, -0.04f, "0.0 dB"},
        {kDryPort, 3.5f, "+3.5 dB"},
        {kPanPorts[0], -60.0f, "L 60%"},
        {kPanPorts[0], 20.0f, "R 20%"},
        {kPanPorts[0], 0.0f, "centre"},
        {kPanPorts[0], 12.5f, "R 12.5%"},
        {kDelayPorts[0], 250.0f, "250 ms"},
        {kTempoPort, 120.0f, "120.0 BPM"},
        {kOnPorts[0], 1.0f, "on"},
        {kEconomyPort, 0.0f, "off"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(formatValue(facts(c.port), c.value), c.text) << c.value;
    // Enumerations read as the port's own labels, whatever they say.
    for (std::uint32_t port : {kKeyPort, kScalePort, kIntervalPorts[2], kSyncPorts[3]}) {
        const PortFacts& f = facts(port);
        // Label i belongs to the value minimum + i, so the labels must stay in the order of the
        // port's values.
        for (std::size_t i = 0; i < f.labels.count; ++i) {
            EXPECT_EQ(formatValue(f, f.minimum + static_cast<float>(i)), f.labels.labels[i]) << f.symbol << " " << i;
        }
    }
}

}  // namespace
}  // namespace velmora::ui
