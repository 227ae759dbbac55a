// The harmony mapping: reference note, key, scale, intervals and just intonation to shifts in
// semitones. Pure functions; any thread; never allocates.

#include "dsp/harmony/Harmony.h"

#include <algorithm>
#include <cstdlib>

#include "dsp/harmony/HarmonyTables.h"

namespace velmora {

namespace {

using ScaleRow = std::array<std::int32_t, kDegreesPerScale>;

const ScaleRow& rowOf(std::int32_t scale) { return kScaleDegrees[static_cast<std::size_t>(scale)]; }

// Pitch class of `note` counted from the tonic, always 0 ... 11.
std::int32_t relativeToKey(std::int32_t note, std::int32_t key)
{
    return ((note - key) % kSemitonesPerOctave + kSemitonesPerOctave) % kSemitonesPerOctave;
}

// Position of `pitchClass` in the row, or -1 when the row does not contain it.
std::int32_t degreeOf(const ScaleRow& row, std::int32_t pitchClass)
{
    for (std::size_t d = 0; d < row.size(); ++d) {
        if (row[d] == pitchClass) return static_cast<std::int32_t>(d);
    }
    return -1;
}

// Semitones from the reference degree `degree` to `interval` degrees away (up to an octave
// either way); a degree past the top of the row lands in the octave above, a negative one
// in the octave below.
std::int32_t degreeShift(const ScaleRow& row, std::int32_t degree, std::int32_t interval)
{
    const std::int32_t t = std::clamp(interval, -7, 7) + degree;
    const std::int32_t degreeCount = static_cast<std::int32_t>(kDegreesPerScale);
    std::int32_t index = 0;
    std::int32_t octave = 0;
    if (t < 0) {
        index = t + degreeCount;
        octave = -kSemitonesPerOctave;
    } else {
        index = t % degreeCount;
        octave = kSemitonesPerOctave * (t / degreeCount);
    }
    return octave + row[static_cast<std::size_t>(index)] - row[static_cast<std::size_t>(degree)];
}

// Scale degree of the reference note; the tonic's when it does not fit.
std::int32_t referenceDegree(std::int32_t referenceNote, std::int32_t key, const ScaleRow& row)
{
    if (referenceNote < 0) return 0;
    return std::max(degreeOf(row, relativeToKey(referenceNote, key)), 0);
}

}  // namespace

bool fitsScale(std::int32_t note, std::int32_t key, std::int32_t scale)
{
    return note >= 0 && degreeOf(rowOf(scale), relativeToKey(note, key)) >= 0;
}

HarmonyReference harmonyReference(std::int32_t sungNote, std::int32_t lastScaleNote, std::int32_t key,
                                  std::int32_t scale)
{
    // An out-of-scale note leans on the last one that fitted, and with neither the voices
    // count from the tonic; the memory changes only when a sung note fits.
    if (sungNote != -1 && fitsScale(sungNote, key, scale)) return {sungNote, sungNote};
    if (lastScaleNote != -1 && fitsScale(lastScaleNote, key, scale)) return {lastScaleNote, lastScaleNote};
    return {-1, lastScaleNote};
}

std::int32_t intervalSemitones(std::int32_t referenceNote, std::int32_t key, std::int32_t scale,
                               std::int32_t interval)
{
    const ScaleRow& row = rowOf(scale);
    return degreeShift(row, referenceDegree(referenceNote, key, row), interval);
}

float tunedShift(std::int32_t semitones, bool just)
{
    float shift = static_cast<float>(semitones);
    if (just) {
        const std::size_t size = static_cast<std::size_t>(std::min(std::abs(semitones), kSemitonesPerOctave));
        const float justShift = justSemitones(size);
        shift = semitones < 0 ? -justShift : justShift;
    }
    return std::clamp(shift, -12.0f, 12.0f);
}

VoiceShifts voiceShifts(std::int32_t referenceNote, std::int32_t key, std::int32_t scale,
                        const VoiceIntervals& intervals, bool just)
{
    VoiceShifts shifts{};
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        shifts[v] = tunedShift(intervalSemitones(referenceNote, key, scale, intervals[v]), just);
    }
    return shifts;
}

}  // namespace velmora
