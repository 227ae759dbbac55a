// The harmony step: the tracked note, key, scale, intervals and just-intonation switch become
// each voice's shift target in semitones. Audio thread (once per block) and reset; never
// allocates.

#include <algorithm>
#include <cstdlib>

#include "dsp/harmony/HarmonyTables.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

namespace {

using ScaleRow = std::array<std::int32_t, kDegreesPerScale>;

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

bool fitsScale(std::int32_t note, std::int32_t key, const ScaleRow& row)
{
    return note >= 0 && degreeOf(row, relativeToKey(note, key)) >= 0;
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

// The shift in semitones that an integer interval of `semitones` sounds as.
float tunedShift(std::int32_t semitones, bool justIntonation)
{
    float shift = static_cast<float>(semitones);
    if (justIntonation) {
        const std::size_t size = static_cast<std::size_t>(std::min(std::abs(semitones), kSemitonesPerOctave));
        const float just = justSemitones(size);
        shift = semitones < 0 ? -just : just;
    }
    return std::clamp(shift, -12.0f, 12.0f);
}

}  // namespace

void HarmonizerPlugin::updateHarmony()
{
    const ScaleRow& row = kScaleDegrees[static_cast<std::size_t>(scale)];

    // The sung note is the reference while it fits the scale; an out-of-scale note leans on
    // the last one that did, and with neither the voices count from the tonic.
    std::int32_t pitchClass = 0;
    const std::int32_t sung = pitchTracker.stableNote;
    if (sung != -1 && fitsScale(sung, key, row)) {
        pitchClass = relativeToKey(sung, key);
        lastScaleNote = sung;
    } else if (lastScaleNote != -1 && fitsScale(lastScaleNote, key, row)) {
        pitchClass = relativeToKey(lastScaleNote, key);
    }
    const std::int32_t degree = degreeOf(row, pitchClass);

    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        voices[v].shift.target = tunedShift(degreeShift(row, degree, intervals[v]), just != 0);
    }
}

}  // namespace velmora
