// Conversion of port values into settings and smoother targets. Setters never move a
// smoother or touch audio state; the run loop and the block processor pick the values up.

#include <algorithm>
#include <cmath>

#include "dsp/common/Rounding.h"
#include "plugin/Conversions.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

namespace {

std::int32_t roundedWithin(float value, std::int32_t lowest, std::int32_t highest)
{
    return std::clamp(roundToInt(value), lowest, highest);
}

}  // namespace

void HarmonizerPlugin::setKey(float value) { harmony.key = roundedWithin(value, 0, 11); }

void HarmonizerPlugin::setScale(float value) { harmony.scale = roundedWithin(value, 0, 8); }

// Port steps 0 ... 14 are intervals of -7 ... +7 scale degrees; the harmony limits them.
void HarmonizerPlugin::setInterval(std::size_t voice, float value)
{
    harmony.intervals[voice] = roundToInt(value) - kIntervalPortOffset;
}

void HarmonizerPlugin::setOn(std::size_t voice, float value) { voices[voice].on = switchOn(value); }

void HarmonizerPlugin::setWet(std::size_t voice, float value)
{
    voices[voice].wet.target = decibelsToGain(value);
}

void HarmonizerPlugin::setPan(std::size_t voice, float value)
{
    voices[voice].pan.target = panPosition(value);
}

void HarmonizerPlugin::setJust(float value) { harmony.just = switchOn(value); }

void HarmonizerPlugin::setDry(float value) { dry.target = decibelsToGain(value); }

// Only records the wish: the run loop fades the voices out and the block processor
// changes engines at a block boundary.
void HarmonizerPlugin::setEconomy(float value) { engineSwitch.requested = switchOn(value) ? 1 : 0; }

}  // namespace velmora
