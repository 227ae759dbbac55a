#pragma once
// The panel's knowledge of one control's values: the value the plugin makes of whatever a
// host sends, the steps a gesture moves by, and how a value reads in the control's unit.
// Plain functions of the port facts; no state.

#include <cstdint>
#include <string>

#include "plugin/PortFacts.h"

namespace velmora::ui {

// The value the plugin works with for `value` arriving on the port: NaN keeps `previous`
// (the plugin ignores it), anything else is clamped to the range (infinities included);
// enumerations are rounded to the nearest whole number, halves away from zero, and
// switches are 1 above 0.5 and 0 otherwise.
float usedValue(const PortFacts& facts, float value, float previous);

// Steps of a gesture: `coarse` for a wheel notch, an arrow key or a click on a stepper,
// `fine` with Shift or Ctrl held; continuous values move on the grid of `fine`.
struct ControlSteps {
    float coarse;
    float fine;
};
ControlSteps stepsOf(const PortFacts& facts);

// `value` moved by `count` steps (negative: down), kept in range and on the step grid.
float steppedValue(const PortFacts& facts, float value, int count, bool fine);

// The value a drag reaches after `upPixels` pixels upwards (negative: down) from a drag that
// started at `start`, at the panel's scale: the whole range of a continuous control in
// 200 logical pixels (2000 for a fine drag), one enumeration step per 12 (fine: 36).
float draggedValue(const PortFacts& facts, float start, double upPixels, double scale, bool fine);

// A value written to the port: in range, whole for enumerations and switches, never -0.
float writableValue(const PortFacts& facts, float value);

// The value as the panel shows it, in the control's unit ("−6.0 dB", "off", "L 60%",
// "120 ms", "120.0 BPM", or the enumeration's label).
std::string formatValue(const PortFacts& facts, float value);

}  // namespace velmora::ui
