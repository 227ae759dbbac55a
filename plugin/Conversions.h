#pragma once
// Port units to processing units, shared by the setters and the instance's initial values
// (which must equal what the setters make of the port defaults).

#include <cmath>

namespace velmora {

// Decibels to linear gain; -60 dB and below is silence. 0.115129255 is ln(10) / 20.
inline float decibelsToGain(float decibels)
{
    return decibels <= -60.0f ? 0.0f : std::exp(decibels * 0.115129255f);
}

// Pan percent (-100 left ... 100 right) to position -1 ... 1.
inline float panPosition(float percent)
{
    if (percent < -100.0f) return -1.0f;
    if (percent > 100.0f) return 1.0f;
    return percent * 0.01f;
}

}  // namespace velmora
