#pragma once
// How a voice's delay settings become samples: milliseconds or a tempo-synced note value, the
// settings' limits, and the delay-line length that is left once the spectral path's one-frame
// lag is taken off. Plain functions of their arguments, with no instance state, so that the
// render tool computes its tail with the very rule the plugin delays its voices by.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "plugin/PortFacts.h"

namespace velmora {

struct SyncDivision {
    const char* label;  // "1/8", "1/8 T" (triplet), "1/8 D" (dotted)
    double beats;       // length in quarter-note beats
};

// Tempo-sync note values. Sync setting s = 1 ... kHighestSyncIndex selects row s - 1; 0 means
// milliseconds. The rows past the highest setting cannot be selected.
inline constexpr std::array<SyncDivision, 23> kSyncDivisions = {{
    {"1/32 T", 0.08333333333333333},
    {"1/32", 0.125},
    {"1/16 T", 0.16666666666666666},
    {"1/32 D", 0.1875},
    {"1/16", 0.25},
    {"1/8 T", 0.3333333333333333},
    {"1/16 D", 0.375},
    {"1/8", 0.5},
    {"1/4 T", 0.6666666666666666},
    {"1/8 D", 0.75},
    {"1/4", 1.0},
    {"1/2 T", 1.3333333333333333},
    {"1/4 D", 1.5},
    {"1/2", 2.0},
    {"1/1 T", 2.6666666666666665},
    {"1/2 D", 3.0},
    {"1/1", 4.0},
    {"2/1 T", 5.333333333333333},
    {"1/1 D", 6.0},
    {"2/1", 8.0},
    {"4/1 T", 10.666666666666666},
    {"2/1 D", 12.0},
    {"4/1", 16.0},
}};

constexpr std::uint64_t kHighestSyncIndex = kHighestSyncSetting;
static_assert(kHighestSyncIndex <= kSyncDivisions.size(), "every sync setting selects a note value");

// The settings' limits: a millisecond delay of 0 ... 1000, a tempo of 40 ... 300 beats per minute.
inline float limitDelayMs(float value) { return value < 0.0f ? 0.0f : std::min(value, 1000.0f); }
inline float limitTempo(float value) { return value < 40.0f ? 40.0f : std::min(value, 300.0f); }

// The sync setting a port value selects: rounded to the nearest, halves away from zero;
// anything below 1 is the millisecond setting, anything above the highest is the highest.
inline std::uint64_t syncIndexOf(float value)
{
    const float index = std::round(value);
    if (index <= 0.0f) return 0;
    if (index > static_cast<float>(kHighestSyncIndex)) return kHighestSyncIndex;
    return static_cast<std::uint64_t>(index);
}

// Samples of a millisecond delay, in single precision with the product formed as
// (rate x 0.001) x ms, rounded to the nearest.
inline float millisecondDelaySamples(float sampleRate, float delayMs)
{
    return std::round((sampleRate * 0.001f) * delayMs);
}

// The same with the product formed as (ms x rate) x 0.001, as a voice whose sync setting
// returns to milliseconds takes it; the two orders differ by a sample where the product lies
// within a rounding of a half.
inline float millisecondDelaySamplesOnSyncOff(float sampleRate, float delayMs)
{
    return std::round((delayMs * sampleRate) * 0.001f);
}

// Samples of `beats` quarter notes at `tempo`, in double precision, the multiply-add fused and
// rounded by truncating after adding one half.
inline float syncedDelaySamples(float sampleRate, float tempo, double beats)
{
    const double secondsPerRun = (beats * 60.0) / static_cast<double>(tempo);
    const double samples = std::fma(static_cast<double>(sampleRate), secondsPerRun, 0.5);
    return static_cast<float>(static_cast<std::uint64_t>(samples));
}

// Samples of sync setting `syncIndex` (1 or more) at `tempo`.
inline float syncSettingSamples(float sampleRate, float tempo, std::uint64_t syncIndex)
{
    const std::uint64_t row = std::min<std::uint64_t>(syncIndex - 1, kSyncDivisions.size() - 1);
    return syncedDelaySamples(sampleRate, tempo, kSyncDivisions[row].beats);
}

// The delay a voice asks for in samples, before the frame is taken off.
inline float requestedDelaySamples(float sampleRate, float tempo, float delayMs, std::uint64_t syncIndex)
{
    return syncIndex == 0 ? millisecondDelaySamples(sampleRate, delayMs)
                          : syncSettingSamples(sampleRate, tempo, syncIndex);
}

// The delay-line length for a request: the request less the frame by which the spectral path
// already lags, never below 0 and never beyond the line's last readable sample.
inline float delayLineTarget(float requestedSamples, float frameSize, float lineLength)
{
    const float target = requestedSamples - frameSize;
    const float longest = lineLength > 2.0f ? lineLength - 2.0f : 0.0f;
    if (target < 0.0f) return 0.0f;
    if (target > longest) return longest;
    return target;
}

}  // namespace velmora
