#pragma once
// The harmony map the panel shows: for each of the seven notes of the chosen key and mode as
// the sung note, the note each voice sings over it. Computed with the plugin's own mapping
// (dsp/harmony), so the map is what is heard. Pure; never allocates.

#include <array>
#include <cstdint>

#include "dsp/common/Constants.h"
#include "dsp/harmony/Harmony.h"
#include "ui/ControlPorts.h"

namespace velmora::ui {

struct HarmonyMapCell {
    bool on;                  // the voice is switched on (the map greys the others out)
    std::int32_t semitones;   // equal-tempered distance from the sung note
    float shift;              // the shift the plugin applies, in semitones
    std::int32_t pitchClass;  // of the note sung by the voice, 0 = C
    std::int32_t octave;      // octaves above (negative: below) the sung note's octave
    std::int32_t cents;       // the just shift's distance from equal temperament, rounded
};

struct HarmonyMapRow {
    std::int32_t degree;      // 0 ... 6 in the mode
    std::int32_t pitchClass;  // of the sung note
    std::int32_t note;        // the sung note the row is computed for (MIDI, octave 4)
    std::array<HarmonyMapCell, kVoiceCount> voices;
};

using HarmonyMap = std::array<HarmonyMapRow, 7>;

namespace detail {
constexpr std::int32_t defaultInterval(std::size_t voice)
{
    return static_cast<std::int32_t>(portDefault(kIntervalPorts[voice])) - kIntervalPortOffset;
}
constexpr bool defaultOn(std::size_t voice) { return portDefault(kOnPorts[voice]) > 0.5f; }
}  // namespace detail

// The settings the map is drawn for; they start as the plugin's port defaults.
struct HarmonySettings {
    std::int32_t key = static_cast<std::int32_t>(portDefault(kKeyPort));      // 0 ... 11
    std::int32_t scale = static_cast<std::int32_t>(portDefault(kScalePort));  // 0 ... 8
    VoiceIntervals intervals{detail::defaultInterval(0), detail::defaultInterval(1), detail::defaultInterval(2),
                             detail::defaultInterval(3)};
    std::array<bool, kVoiceCount> on{detail::defaultOn(0), detail::defaultOn(1), detail::defaultOn(2),
                                     detail::defaultOn(3)};
    bool just = portDefault(kJustPort) > 0.5f;
};

HarmonyMap harmonyMap(const HarmonySettings& settings);

// Whether pitch class `pitchClass` (0 ... 11) belongs to the mode of `key` and `scale`.
bool inMode(std::int32_t pitchClass, std::int32_t key, std::int32_t scale);

// The name of a pitch class (0 = C) as written in the key signature of `key` and `scale`:
// with flats where that signature has flats (F major, D minor, ...), else with sharps.
const char* pitchName(std::int32_t pitchClass, std::int32_t key, std::int32_t scale);

}  // namespace velmora::ui
