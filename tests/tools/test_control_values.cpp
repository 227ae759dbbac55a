// Control values as a user writes them: raw numbers, labels and their parts, signed
// interval numbers, switch words; and the refusals, which name the port and the value.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "ControlPorts.h"
#include "RenderError.h"

namespace {

using render::ControlPort;
using render::ControlPorts;
using render::ScalePoint;

// "+2 third", as the bundle labels the intervals, or in another wording "Third above (+2)".
std::vector<ScalePoint> intervalLabels(bool nameFirst)
{
    // Ordered from the widest interval down, so that 7 minus the size of the degree picks the
    // name: 2 and -2 take names[5], third, and 7 takes names[0], octave.
    const char* const names[] = {"octave", "seventh", "sixth", "fifth", "fourth", "third", "second"};
    std::vector<ScalePoint> points;
    for (int degree = -7; degree <= 7; ++degree) {
        const std::string sign = degree < 0 ? "\xE2\x88\x92" : degree > 0 ? "+" : "";  // U+2212 minus
        const std::string name = degree == 0 ? "unison" : names[7 - std::abs(degree)];
        // The sign is kept apart from the digits because std::to_string would write an ASCII
        // hyphen where the labels have U+2212.
        const std::string number = sign + std::to_string(std::abs(degree));
        std::string label = number + " " + name;
        if (nameFirst) {
            // For degree 2 this gives "third above (+2)" and for 0 "unison (0)"; the next line
            // makes the first letter a capital.
            label = name + (degree < 0 ? " below" : degree > 0 ? " above" : "") + " (" + number + ")";
            label[0] = static_cast<char>(std::toupper(label[0]));
        }
        // The port counts up from the lowest degree: -7 is 0, unison is 7, +2 is 9 and +7 is 14.
        // The interval values in the tables below follow from this.
        points.push_back({static_cast<float>(degree + 7), label});
    }
    return points;
}

// The ports as the bundle describes them, and a second interval and sync port in another
// wording, so that matching does not hang on one wording.
ControlPorts fixturePorts()
{
    // key, scale and the sync ports label part of their range; on1, dry and pan1 have no labels.
    // Value 16 is 1/16 on sync2 but 1/2 dotted on sync1, so a text has to be looked up in the
    // labels of its own port.
    return ControlPorts({
        {3, "key", "Key", 0, 11, 0, true, false,
         {{0, "C"}, {1, "C\xE2\x99\xAF/D\xE2\x99\xAD"}, {2, "D"}, {9, "A"}, {10, "A\xE2\x99\xAF/B\xE2\x99\xAD"}, {11, "B"}}},
        {4, "scale", "Scale", 0, 8, 0, true, false,
         {{0, "Major (Ionian)"}, {1, "Natural minor (Aeolian)"}, {2, "Harmonic minor"}, {3, "Melodic minor"},
          {4, "Dorian"}, {7, "Mixolydian"}}},
        {5, "interval1", "Voice 1 interval", 0, 14, 9, true, false, intervalLabels(false)},
        {6, "sync1", "Voice 1 tempo sync", 0, 17, 0, true, false,
         {{0, "Off"}, {1, "1/32 triplet"}, {6, "1/8 triplet"}, {8, "1/8 note"}, {10, "1/8 dotted"}, {15, "1/1 triplet"},
          {16, "1/2 dotted"}, {17, "1/1 note"}}},
        {7, "sync2", "Voice 2 tempo sync", 0, 17, 0, true, false,
         {{0, "Off"}, {6, "1/8 T"}, {8, "1/8"}, {10, "1/8 D"}, {16, "1/16"}}},
        {8, "on1", "Voice 1 on", 0, 1, 1, true, true, {}},
        {9, "dry", "Dry level", -60, 12, 0, false, false, {}},
        {10, "pan1", "Voice 1 pan", -100, 100, -60, false, false, {}},
        {11, "interval2", "Voice 2 interval", 0, 14, 9, true, false, intervalLabels(true)},
    });
}

struct ValueCase {
    const char* symbol;
    const char* text;
    float value;
};

// On the interval ports a sign changes the meaning: 2 is the raw value 2, but +2 is a degree and
// gives 2 + 7 = 9, whereas dry takes +3 as 3. Some texts occur in several labels and still have
// one answer: minor is Natural minor, and 1/1 is 1/1 note, not 1/1 triplet. The minus sign's bytes
// stand in a literal of their own because a hexadecimal escape would swallow a digit that follows
// it.
const ValueCase kValues[] = {
    // A bare number is the raw port value, on every port.
    {"key", "9", 9}, {"interval1", "2", 2}, {"interval1", "0", 0}, {"sync1", "8", 8}, {"on1", "0", 0},
    {"dry", "-6.5", -6.5f}, {"dry", "+3", 3}, {"pan1", "-100", -100}, {"dry", "1e1", 10}, {"key", "9.0", 9},
    // Whole labels and their parts, in any case, with ASCII for sharp, flat and minus.
    {"key", "A", 9}, {"key", "a", 9}, {"key", "C\xE2\x99\xAF/D\xE2\x99\xAD", 1}, {"key", "C#", 1}, {"key", "db", 1},
    {"key", "Bb", 10}, {"key", "b", 11},
    {"scale", "Harmonic minor", 2}, {"scale", "HARMONIC   MINOR", 2}, {"scale", "Major (Ionian)", 0},
    {"scale", "major", 0}, {"scale", "Ionian", 0}, {"scale", "minor", 1}, {"scale", "natural minor", 1},
    {"scale", "Aeolian", 1}, {"scale", "dorian", 4},
    {"interval1", "+2 third", 9}, {"interval1", "\xE2\x88\x92" "7 octave", 0}, {"interval1", "-2 third", 5},
    {"interval1", "unison", 7}, {"interval1", "0 unison", 7},
    // The intervals' former labels, whole, in part or abbreviated, name the same values.
    {"interval1", "+2: third above", 9}, {"interval1", "-2: third below", 5}, {"interval1", "third above", 9},
    {"interval1", "\xE2\x88\x92" "6: seventh below", 1}, {"interval1", "octave below", 0},
    {"interval1", "fifth ab", 11}, {"interval1", "0: unison", 7},
    // A signed number on the interval ports names the label of that many degrees.
    {"interval1", "+2", 9}, {"interval1", "-7", 0}, {"interval1", "\xE2\x88\x92" "3", 4}, {"interval1", "+7", 14},
    {"interval1", "+0", 7}, {"interval1", "-0", 7},
    {"interval2", "+2", 9}, {"interval2", "-7", 0}, {"interval2", "third above", 9}, {"interval2", "Unison (0)", 7},
    {"interval2", "unison", 7}, {"interval2", "2", 2},
    // Note values, spelled out or short.
    {"sync1", "1/8 note", 8}, {"sync1", "1/8", 8}, {"sync1", "1/8 triplet", 6}, {"sync1", "1/8 t", 6},
    {"sync1", "1/8 dot", 10}, {"sync1", "1/1", 17}, {"sync1", "off", 0},
    {"sync2", "1/8", 8}, {"sync2", "1/8 T", 6}, {"sync2", "1/8 d", 10}, {"sync2", "1/16", 16},
    // Abbreviations that fit one label only.
    {"scale", "harm", 2}, {"scale", "mel", 3}, {"scale", "mixo", 7},
    // Switch words.
    {"on1", "on", 1}, {"on1", "OFF", 0}, {"on1", "true", 1}, {"on1", "no", 0}, {"on1", "1", 1},
};

TEST(ControlValue, NumbersAndLabelsGiveThePortValue)
{
    const ControlPorts ports = fixturePorts();
    for (const ValueCase& c : kValues) {
        const ControlPort& port = ports.bySymbol(c.symbol);
        try {
            // The expected values are whole numbers or -6.5, which a float holds exactly, so no
            // tolerance is needed.
            EXPECT_EQ(ControlPorts::valueOf(port, c.text), c.value) << c.symbol << "=" << c.text;
        } catch (const render::RenderError& error) {
            // Caught inside the loop, so that a refusal is reported with its row and the later
            // rows still run.
            ADD_FAILURE() << c.symbol << "=" << c.text << " refused: " << error.what();
        }
    }
}

struct RefusedCase {
    const char* symbol;
    const char* text;
    const char* message;  // the whole message, or its beginning where it lists labels
};

// A C conversion such as strtof accepts nan and inf, so a parser built on one has to refuse them
// itself. fifth and third each name two labels, one on either side of unison, and need a sign or a
// direction. For m the list runs from Natural minor straight to Melodic minor: Harmonic minor must
// not be among the fits, although its second word starts with m.
const RefusedCase kRefused[] = {
    {"key", "2.5", "value 2.5 for key is not a whole number; key takes whole numbers only"},
    {"on1", "0.5", "value 0.5 for on1 is not a whole number"},
    {"key", "12", "value 12 for key is out of range; its range is 0 to 11"},
    {"dry", "-61", "value -61 for dry is out of range; its range is -60 to 12"},
    {"dry", "nan", "value 'nan' for dry is not a number"},
    {"dry", "inf", "value 'inf' for dry is not a number"},
    {"dry", "loud", "value 'loud' for dry is not a number"},
    {"dry", "", "value '' for dry is not a number"},
    {"key", "H", "value 'H' for key is neither a number nor one of its labels: C, C\xE2\x99\xAF/D\xE2\x99\xAD, D, A,"},
    {"key", "A major", "value 'A major' for key is neither a number nor one of its labels"},
    {"interval1", "+8", "value '+8' for interval1 names none of its labels"},
    {"interval1", "+2.5", "value '+2.5' for interval1 names none of its labels"},
    {"interval1", "fifth", "value 'fifth' for interval1 fits several labels: \xE2\x88\x92" "4 fifth, +4 fifth"},
    {"interval1", "third", "value 'third' for interval1 fits several labels: \xE2\x88\x92" "2 third, +2 third"},
    {"on1", "maybe", "value 'maybe' for on1 is neither a number nor on or off"},
    {"scale", "m", "value 'm' for scale fits several labels: Major (Ionian), Natural minor (Aeolian), Melodic minor, "
                   "Mixolydian"},
};

TEST(ControlValue, OtherTextIsRefusedNamingThePortAndTheValue)
{
    const ControlPorts ports = fixturePorts();
    for (const RefusedCase& c : kRefused) {
        const ControlPort& port = ports.bySymbol(c.symbol);
        try {
            const float value = ControlPorts::valueOf(port, c.text);
            // Reached when the text was accepted; the value tells which label or number it was
            // taken for.
            ADD_FAILURE() << c.symbol << "=" << c.text << " accepted as " << value;
        } catch (const render::RenderError& error) {
            // With position 0, rfind can match at the start of the message and nowhere else, so
            // this is a starts-with test.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.symbol << "=" << c.text << ": " << error.what();
        }
    }
}

TEST(ControlValue, SettingsNameAControlInputAndTheirValue)
{
    const ControlPorts ports = fixturePorts();
    // +4 is the label "+4 fifth", so the value is 4 + 7 = 11.
    const render::Setting setting = render::parseSetting(ports, "interval1=+4");
    EXPECT_EQ(setting.port->index, 5u);
    EXPECT_EQ(setting.value, 11.0f);
    // Without an = there is no value to set, which counts as a mistake in the command line.
    EXPECT_THROW(render::parseSetting(ports, "dry"), render::UsageError);
    try {
        render::parseSetting(ports, "in=1");
        FAIL() << "an audio port was taken for a control";
    } catch (const render::RenderError& error) {
        // The symbols come in the order in which fixturePorts lists them, so a port added or moved
        // there changes this text.
        EXPECT_STREQ(error.what(), "unknown control symbol 'in'; valid symbols: key scale interval1 sync1 sync2 on1 dry pan1 interval2");
    }
}

}  // namespace
