// The harmony map from the plugin's mapping functions.

#include "ui/HarmonyMap.h"

#include <algorithm>
#include <cmath>

#include "dsp/harmony/HarmonyTables.h"

namespace velmora::ui {

namespace {

constexpr std::int32_t kMiddleOctaveC = 60;

std::int32_t floorDiv(std::int32_t a, std::int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

HarmonyMap harmonyMap(const HarmonySettings& settings)
{
    HarmonyMap map{};
    const auto& degrees = kScaleDegrees[static_cast<std::size_t>(settings.scale)];
    for (std::size_t d = 0; d < map.size(); ++d) {
        HarmonyMapRow& row = map[d];
        row.degree = static_cast<std::int32_t>(d);
        row.pitchClass = (settings.key + degrees[d]) % kSemitonesPerOctave;
        row.note = kMiddleOctaveC + row.pitchClass;
        // The plugin's own path from a sung note: its reference (it fits, so it is itself)
        // and every voice's shift.
        const HarmonyReference reference = harmonyReference(row.note, -1, settings.key, settings.scale);
        const VoiceShifts shifts =
            voiceShifts(reference.note, settings.key, settings.scale, settings.intervals, settings.just);
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            HarmonyMapCell& cell = row.voices[v];
            cell.on = settings.on[v];
            cell.semitones = intervalSemitones(reference.note, settings.key, settings.scale, settings.intervals[v]);
            cell.shift = shifts[v];
            const std::int32_t target = row.note + cell.semitones;
            cell.pitchClass = target % kSemitonesPerOctave;
            cell.octave = floorDiv(target, kSemitonesPerOctave) - floorDiv(row.note, kSemitonesPerOctave);
            cell.cents = static_cast<std::int32_t>(
                std::lround((static_cast<double>(cell.shift) - static_cast<double>(cell.semitones)) * 100.0));
        }
    }
    return map;
}

bool inMode(std::int32_t pitchClass, std::int32_t key, std::int32_t scale)
{
    return fitsScale(kMiddleOctaveC + pitchClass, key, scale);
}

const char* pitchName(std::int32_t pitchClass, std::int32_t key, std::int32_t scale)
{
    static constexpr const char* kSharps[] = {"C", "C\xe2\x99\xaf", "D", "D\xe2\x99\xaf", "E", "F",
                                              "F\xe2\x99\xaf", "G", "G\xe2\x99\xaf", "A", "A\xe2\x99\xaf", "B"};
    static constexpr const char* kFlats[] = {"C", "D\xe2\x99\xad", "D", "E\xe2\x99\xad", "E", "F",
                                             "G\xe2\x99\xad", "G", "A\xe2\x99\xad", "A", "B\xe2\x99\xad", "B"};
    // Each mode's tonic above the tonic of the major scale whose signature it shares; the
    // harmonic and melodic minors are written in the natural minor's.
    static constexpr std::int32_t kAboveMajorTonic[] = {0, 9, 9, 9, 2, 4, 5, 7, 11};
    const auto index = static_cast<std::size_t>(std::clamp(scale, 0, 8));
    const std::int32_t majorTonic = ((key - kAboveMajorTonic[index]) % 12 + 12) % 12;
    // F, B flat, E flat, A flat and D flat major are written with flats.
    const bool flats = majorTonic == 5 || majorTonic == 10 || majorTonic == 3 || majorTonic == 8 || majorTonic == 1;
    return (flats ? kFlats : kSharps)[((pitchClass % 12) + 12) % 12];
}

}  // namespace velmora::ui
