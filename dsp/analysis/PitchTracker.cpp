// Fundamental-frequency estimate from the spectral peaks and the note tracker.
// Audio thread; never allocates.

#include "dsp/analysis/PitchTracker.h"

#include <cmath>

#include "dsp/common/Rounding.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

constexpr float kOctaveLow = 1.782f;   // about 2^(10/12)
constexpr float kOctaveHigh = 2.245f;  // about 2^(14/12)
constexpr float kInverseA4 = 0.0022727272f;  // 1 / 440 Hz
constexpr float kLowestNoteLog = -5.75f;     // log2 of MIDI note 0 relative to A4

// Scales raw power so that a full-scale sinusoid centred on a bin reads 1: the Hann window's
// coherent gain is 1/2, so the peak magnitude is N/4.
float powerScale(std::uint64_t frameSize)
{
    const float amplitude = (1.0f / static_cast<float>(frameSize)) * 4.0f;
    return amplitude * amplitude;
}

}  // namespace

std::optional<float> PitchTracker::estimatePitch(const ShiftEngine& engine) const
{
    const float scale = powerScale(engine.frameSize);
    const PeakList& peaks = engine.peaks;
    const std::size_t count = peaks.size();
    const float* __restrict omegas = peaks.omegas.data();
    const std::uint32_t* __restrict bins = peaks.bins.data();
    const float* __restrict power = engine.power.data();
    const auto frequencyOf = [&](std::size_t i) { return omegas[i] * hzPerRadian; };
    const auto powerOf = [&](std::size_t i) { return power[bins[i]] * scale; };

    float maxPower = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float f = frequencyOf(i);
        const float a = powerOf(i);
        if (f >= minFrequency && f <= maxFrequency && a > maxPower) maxPower = a;
    }
    if (maxPower < powerFloor) return std::nullopt;

    // The lowest peak within 10 dB of the strongest is the fundamental candidate.
    const float threshold = relativePower * maxPower;
    float fundamental = maxFrequency;
    for (std::size_t i = 0; i < count; ++i) {
        const float f = frequencyOf(i);
        if (f < fundamental && f >= minFrequency && powerOf(i) >= threshold) fundamental = f;
    }
    if (fundamental > maxFundamental) return std::nullopt;

    // A stronger peak near the octave above takes over, the candidate then being only a weak
    // lower partial; on equal power the earlier, lower peak stays chosen.
    const float octaveLow = fundamental * kOctaveLow;
    const float octaveHigh = fundamental * kOctaveHigh;
    float best = 0.0f;
    float pitch = fundamental;
    for (std::size_t i = 0; i < count; ++i) {
        const float f = frequencyOf(i);
        if (!((f > octaveLow && f < octaveHigh) || f == fundamental)) continue;
        const float a = powerOf(i);
        if (a > best) {
            best = a;
            pitch = f;
        }
    }
    return pitch;
}

void PitchTracker::update(std::optional<float> pitchHz)
{
    if (!pitchHz) {
        candidateCount = 0;
        return;
    }
    const float octaves = std::log2(*pitchHz * kInverseA4);
    const float note = std::fma(octaves, 12.0f, 69.0f);

    // Written as a negated >= so that a NaN pitch is ignored like one below MIDI note 0.
    const bool belowNoteZero = !(octaves >= kLowestNoteLog);
    const bool insideBand =
        stableNote != -1 && std::fabs(note - static_cast<float>(stableNote)) <= hysteresis;
    if (belowNoteZero || insideBand) {
        candidateCount = 0;
        return;
    }

    const std::int32_t rounded = roundToInt(note);
    candidateCount = rounded == candidateNote ? candidateCount + 1 : 1;
    candidateNote = rounded;
    if (candidateCount >= confirmBlocks) {
        stableNote = rounded;
        candidateCount = 0;
    }
}

}  // namespace velmora
