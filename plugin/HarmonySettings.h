#pragma once
// The harmony controls of an instance (key, scale, the four intervals, just intonation) and the
// harmony's memory of the last in-scale note, with the block step that turns the tracked note
// into each voice's shift. Setters and the block processor, on the audio thread or in
// activate; never allocates.

#include <cstdint>

#include "dsp/harmony/Harmony.h"

namespace velmora {

struct HarmonySettings {
    VoiceIntervals intervals{};       // scale steps, -7 ... +7 (the mapping limits them)
    std::int32_t key = 0;             // pitch class of the tonic, 0 = C
    std::int32_t scale = 0;           // mode, row of the scale table
    std::uint8_t just = 0;            // just intonation
    std::int32_t lastScaleNote = -1;  // last tracked note that fitted the scale

    // Each voice's shift for this block from the tracked note (-1 for none), moving the
    // memory of the last in-scale note on.
    VoiceShifts shiftsFor(std::int32_t trackedNote)
    {
        const HarmonyReference reference = harmonyReference(trackedNote, lastScaleNote, key, scale);
        lastScaleNote = reference.lastScaleNote;
        return voiceShifts(reference.note, key, scale, intervals, just != 0);
    }

    void forgetNote() { lastScaleNote = -1; }
};

}  // namespace velmora
