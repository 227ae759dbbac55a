#pragma once
// Constant tables of the harmony mapping: the nine modes as semitone distances from the
// tonic, and the just-intonation frequency ratios by interval size. Read-only; safe on any
// thread.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velmora {

constexpr std::size_t kScaleCount = 9;
constexpr std::size_t kDegreesPerScale = 7;
constexpr std::int32_t kSemitonesPerOctave = 12;

// One row per scale setting, degrees in rising order, semitones above the tonic.
constexpr std::array<std::array<std::int32_t, kDegreesPerScale>, kScaleCount> kScaleDegrees = {{
    {0, 2, 4, 5, 7, 9, 11},  // 0 major (Ionian)
    {0, 2, 3, 5, 7, 8, 10},  // 1 natural minor (Aeolian)
    {0, 2, 3, 5, 7, 8, 11},  // 2 harmonic minor
    {0, 2, 3, 5, 7, 9, 11},  // 3 melodic minor
    {0, 2, 3, 5, 7, 9, 10},  // 4 Dorian
    {0, 1, 3, 5, 7, 8, 10},  // 5 Phrygian
    {0, 2, 4, 6, 7, 9, 11},  // 6 Lydian
    {0, 2, 4, 5, 7, 9, 10},  // 7 Mixolydian
    {0, 1, 3, 5, 6, 8, 10},  // 8 Locrian
}};

// Just frequency ratio of an interval of 0 ... 12 semitones.
constexpr std::array<double, 13> kJustRatios = {
    1.0 / 1.0,  16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0,  4.0 / 3.0,  45.0 / 32.0,
    3.0 / 2.0,  8.0 / 5.0,   5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0, 2.0 / 1.0,
};

// Size in semitones of the just interval for an equal-tempered size of 0 ... 12 semitones:
// 12 log2(ratio) in double, rounded once to single precision. One double logarithm per call,
// computed on the spot so the audio thread needs no lazily built (guarded) table.
inline float justSemitones(std::size_t equalTemperedSemitones)
{
    return static_cast<float>(12.0 * std::log2(kJustRatios[equalTemperedSemitones]));
}

}  // namespace velmora
