#pragma once
// The harmony mapping as plain functions: the note the voices count from, key, scale, the
// four intervals and just intonation to each voice's shift in semitones. No state of its
// own, so the plugin's block step and the panel's harmony map compute with the very same
// code. Safe on any thread; never allocates.

#include <array>
#include <cstdint>

#include "dsp/common/Constants.h"

namespace velmora {

using VoiceIntervals = std::array<std::int32_t, kVoiceCount>;  // scale degrees, -7 ... +7
using VoiceShifts = std::array<float, kVoiceCount>;            // semitones, -12 ... +12

// Whether `note` (MIDI number, negative for none) has its pitch class in the scale of `key`
// (0 = C ... 11) and `scale` (row of kScaleDegrees, 0 ... 8).
bool fitsScale(std::int32_t note, std::int32_t key, std::int32_t scale);

// The note the voices count from and the memory of the last in-scale note after this block:
// the sung note while it fits the scale, else the remembered one while it still fits, else
// none (-1), which counts from the tonic.
struct HarmonyReference {
    std::int32_t note;           // reference note, -1 for the tonic
    std::int32_t lastScaleNote;  // memory to keep for the next block
};
HarmonyReference harmonyReference(std::int32_t sungNote, std::int32_t lastScaleNote, std::int32_t key,
                                  std::int32_t scale);

// Equal-tempered semitones from `referenceNote` to the degree `interval` steps away
// (clamped to -7 ... +7); a reference that does not fit the scale counts from the tonic.
std::int32_t intervalSemitones(std::int32_t referenceNote, std::int32_t key, std::int32_t scale,
                               std::int32_t interval);

// The shift that `semitones` sounds as: itself, or with `just` the just interval of its size.
float tunedShift(std::int32_t semitones, bool just);

// Every voice's shift for one reference note, switched on or not.
VoiceShifts voiceShifts(std::int32_t referenceNote, std::int32_t key, std::int32_t scale,
                        const VoiceIntervals& intervals, bool just);

}  // namespace velmora
