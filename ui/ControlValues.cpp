// Values, steps and text of one control, from its port facts.

#include "ui/ControlValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::ui {

namespace {

// Works out the numbers and text of one control from its port facts. Gestures converge on
// writableValue: steppedValue and draggedValue compute a raw target and hand it over, and
// writableValue runs usedValue for the range and rounding, then snaps continuous values to the
// fine grid from stepsOf. formatValue is a separate path for display and does not snap what it is
// given. Nothing is stored between calls, so their order does not matter.
constexpr const char* kMinus = "\xe2\x88\x92";  // U+2212, the typographic minus

bool isWhole(const PortFacts& facts) { return facts.kind != PortKind::Continuous; }

float clampToRange(const PortFacts& facts, float value)
{
    return std::min(std::max(value, facts.minimum), facts.maximum);
}

// `magnitude` with `decimals` places, a typographic minus for negative values and, with
// `plus`, a plus sign for positive ones.
std::string signedNumber(float value, int decimals, bool plus)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.*f", decimals, static_cast<double>(std::fabs(value)));
    // A value that rounds to zero reads as 0, unsigned.
    bool zero = true;
    for (const char* c = digits; *c != '\0'; ++c) zero = zero && (*c == '0' || *c == '.');
    std::string text;
    if (!zero && value < 0.0f) text = kMinus;
    if (!zero && value > 0.0f && plus) text = "+";
    return text + digits;
}

// The 0.05 matches one-decimal rounding: 12.96 is 0.04 from 13 and reads "13", while 12.3 keeps
// its decimal.
int decimalsFor(float value) { return std::fabs(value - std::round(value)) < 0.05f ? 0 : 1; }

}  // namespace

float usedValue(const PortFacts& facts, float value, float previous)
{
    // Tested first because NaN compares false with both limits and would pass through the clamp
    // unchanged.
    if (std::isnan(value)) return previous;
    const float clamped = clampToRange(facts, value);
    switch (facts.kind) {
    case PortKind::Toggle: return clamped > 0.5f ? 1.0f : 0.0f;
    // Clamped again because rounding can step past a limit that is not whole.
    case PortKind::Enumeration: return clampToRange(facts, std::round(clamped));
    case PortKind::Continuous: break;
    }
    return clamped;
}

ControlSteps stepsOf(const PortFacts& facts)
{
    if (isWhole(facts)) return {1.0f, 1.0f};
    switch (facts.unit) {
    case PortUnit::Decibels: return {1.0f, 0.1f};
    case PortUnit::Percent: return {5.0f, 1.0f};
    case PortUnit::Milliseconds: return {10.0f, 1.0f};
    case PortUnit::BeatsPerMinute: return {1.0f, 0.1f};
    case PortUnit::None: break;
    }
    const float range = facts.maximum - facts.minimum;
    // A range of 2 gives steps of 0.02 and 0.002.
    return {range / 100.0f, range / 1000.0f};
}

float writableValue(const PortFacts& facts, float value)
{
    float v = usedValue(facts, value, facts.defaultValue);
    if (!isWhole(facts)) {
        // On the fine grid, so that repeated steps do not gather rounding errors.
        const float grid = stepsOf(facts).fine;
        // The grid counts from zero, not from the minimum: with a 0.1 step, -6.04 becomes -60
        // steps, so -6.0. The clamp comes last because a limit off the grid could be overshot.
        v = clampToRange(facts, std::round(v / grid) * grid);
    }
    return v + 0.0f;  // -0 becomes +0
}

float steppedValue(const PortFacts& facts, float value, int count, bool fine)
{
    const ControlSteps steps = stepsOf(facts);
    const float step = fine ? steps.fine : steps.coarse;
    return writableValue(facts, value + step * static_cast<float>(count));
}

float draggedValue(const PortFacts& facts, float start, double upPixels, double scale, bool fine)
{
    const double logical = upPixels / (scale > 0.0 ? scale : 1.0);
    if (isWhole(facts)) {
        const double perStep = fine ? 36.0 : 12.0;
        // Truncation keeps both directions alike: 11 pixels either way move nothing, 30 upwards
        // give 2 steps.
        const auto steps = static_cast<int>(std::trunc(logical / perStep));
        return steppedValue(facts, start, steps, false);
    }
    const double range = static_cast<double>(facts.maximum - facts.minimum);
    const double span = fine ? 2000.0 : 200.0;
    // With a range of 100, 50 logical pixels up add 25, or 2.5 in a fine drag.
    return writableValue(facts, static_cast<float>(static_cast<double>(start) + logical * range / span));
}

std::string formatValue(const PortFacts& facts, float value)
{
    if (facts.kind == PortKind::Toggle) return value > 0.5f ? "on" : "off";
    if (facts.kind == PortKind::Enumeration && facts.labels.count > 0) {
        const auto index = static_cast<long>(std::lround(clampToRange(facts, value) - facts.minimum));
        const auto last = static_cast<long>(facts.labels.count) - 1;
        // Keeps the index inside the labels even if the range has more values than there are
        // labels.
        return facts.labels.labels[std::clamp(index, 0L, last)];
    }
    switch (facts.unit) {
    case PortUnit::Decibels:
        if (value <= -60.0f) return "off";
        return signedNumber(value, 1, true) + " dB";
    case PortUnit::Percent:
        if (std::fabs(value) < 0.05f) return "centre";
        // The letter carries the side, so the number is given without its sign.
        return std::string(value < 0.0f ? "L " : "R ") + signedNumber(std::fabs(value), decimalsFor(value), false) +
               "%";
    case PortUnit::Milliseconds: return signedNumber(value, decimalsFor(value), false) + " ms";
    case PortUnit::BeatsPerMinute: return signedNumber(value, 1, false) + " BPM";
    case PortUnit::None: break;
    }
    return signedNumber(value, decimalsFor(value), false);
}

}  // namespace velmora::ui
