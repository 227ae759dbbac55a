#pragma once
// Rounding helpers: to the nearest integer, halves away from zero.

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora {

// Rounds and converts, saturating at the int32 range so that no value is undefined to convert.
inline std::int32_t roundToInt(float value)
{
    const float rounded = std::round(value);
    if (!(rounded > -2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// Switch law of the toggle ports: strictly above one half is on.
inline bool switchOn(float value) { return value > 0.5f; }

}  // namespace velmora
