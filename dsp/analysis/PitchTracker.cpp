// Fundamental-frequency estimate from the spectral peaks and the note tracker.
// Audio thread; never allocates.

#include "dsp/analysis/PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/common/Angles.h"
#include "dsp/common/Rounding.h"
#include "dsp/common/EightLanes.h"
#include "dsp/engine/PeakList.h"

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

// The number of peaks, from the start of the list, among which every peak that can pass a
// test of the passes lies: each test asks for a frequency of at most `highestHz`. A peak's
// omega lies within pi/128 radians per sample (0.0245, roundings included) of its bin's
// centre, and the bins rise along the list, so no peak from the first bin whose centre lies
// 0.03 above highestHz on can pass. At a rate below about 6 Hz the margin would be lost in
// the roundings of the frequencies: every peak is taken.
std::size_t peaksUpTo(const PeakList& peaks, std::size_t frameSize, float hzPerRadian, float highestHz)
{
    constexpr double kCentreMargin = 0.03;  // radians per sample
    if (!(hzPerRadian >= 1.0f)) return peaks.size();
    const double highestCentre = static_cast<double>(highestHz) / static_cast<double>(hzPerRadian) + kCentreMargin;
    const double firstBeyond = highestCentre * static_cast<double>(frameSize) / kTwoPiDouble;
    // Written so that a NaN takes every peak.
    if (!(firstBeyond < static_cast<double>(frameSize / 2))) return peaks.size();
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(firstBeyond, 0.0)) + 1;
    const std::uint32_t* bins = peaks.bins.data();
    return static_cast<std::size_t>(std::lower_bound(bins, bins + peaks.size(), limit) - bins);
}

// The passes' lanes: eight where a vector of eight is one register (AVX), four on NEON,
// where eight would be two registers whose masks and selections the compiler takes apart
// lane by lane. Each lane's running value is exact whatever the width (see estimatePitch).
#if defined(__aarch64__)
using PeakLanes = FloatLanes;
using PeakMasks = IndexLanes;
inline constexpr PeakMasks kLaneNumbers = {0, 1, 2, 3};
#else
using PeakLanes = EightFloats;
using PeakMasks = EightInts;
inline constexpr PeakMasks kLaneNumbers = {0, 1, 2, 3, 4, 5, 6, 7};
#endif
constexpr std::size_t kPeakLaneCount = sizeof(PeakLanes) / sizeof(float);

// Calls `visit(hz, power, first)` for the first `count` peaks a vector of lanes at a time:
// their frequencies in Hz, their scaled powers and the list index of the first of them. Past
// `count` the lanes hold a NaN frequency, which every test of the passes rejects, so the
// passes need no branch.
template <typename Visit>
void forEachLanes(const PeakList& peaks, std::size_t frameSize, std::size_t count, float hzPerRadian, Visit visit)
{
    const float scale = powerScale(frameSize);
    std::size_t first = 0;
    for (; first + kPeakLaneCount <= count; first += kPeakLaneCount) {
        visit(loadAs<PeakLanes>(peaks.omegas.data() + first) * hzPerRadian,
              loadAs<PeakLanes>(peaks.powers.data() + first) * scale, first);
    }
    if (first == count) return;
    // The last, partial vector, read whole and the lanes past `count` replaced in registers,
    // so that no wide load waits on single-lane stores. The arrays' capacity, binCount, is a
    // multiple of eight: the lanes from `first` on lie within them.
    const PeakMasks inList = kLaneNumbers < static_cast<std::int32_t>(count - first);
    const PeakLanes omegas = inList ? loadAs<PeakLanes>(peaks.omegas.data() + first)
                                    : lanesOf<PeakLanes>(std::numeric_limits<float>::quiet_NaN());
    const PeakLanes powers = inList ? loadAs<PeakLanes>(peaks.powers.data() + first) : lanesOf<PeakLanes>(0.0f);
    visit(omegas * hzPerRadian, powers * scale, first);
}

}  // namespace

// Each pass keeps one running value per lane. A running maximum or minimum is exact, and the
// earliest index among equal maxima is kept, so folding the lanes gives the very values of one
// pass in list order.
std::optional<float> PitchTracker::estimatePitch(const PeakList& peaks, std::size_t frameSize) const
{
    // The passes ask for frequencies up to maxFrequency, and the last one below the octave
    // above a fundamental of at most maxFundamental and maxFrequency.
    const float octaveLimit = std::min(maxFundamental, maxFrequency) * kOctaveHigh;
    const std::size_t count = peaksUpTo(peaks, frameSize, hzPerRadian, std::max(maxFrequency, octaveLimit));

    // The strongest peak within the frequency range.
    PeakLanes strongest = {};
    forEachLanes(peaks, frameSize, count, hzPerRadian, [&](PeakLanes f, PeakLanes a, std::size_t) {
        strongest = (f >= minFrequency) & (f <= maxFrequency) & (a > strongest) ? a : strongest;
    });
    float maxPower = 0.0f;
    for (std::size_t l = 0; l < kPeakLaneCount; ++l) maxPower = strongest[l] > maxPower ? strongest[l] : maxPower;
    if (maxPower < powerFloor) return std::nullopt;

    // The lowest peak within 10 dB of the strongest is the fundamental candidate.
    const float threshold = relativePower * maxPower;
    PeakLanes lowest = lanesOf<PeakLanes>(maxFrequency);
    forEachLanes(peaks, frameSize, count, hzPerRadian, [&](PeakLanes f, PeakLanes a, std::size_t) {
        lowest = (f < lowest) & (f >= minFrequency) & (a >= threshold) ? f : lowest;
    });
    float fundamental = maxFrequency;
    for (std::size_t l = 0; l < kPeakLaneCount; ++l) fundamental = lowest[l] < fundamental ? lowest[l] : fundamental;
    if (fundamental > maxFundamental) return std::nullopt;

    // A stronger peak near the octave above takes over, the candidate then being only a weak
    // lower partial; on equal power the earlier, lower peak stays chosen.
    const float octaveLow = fundamental * kOctaveLow;
    const float octaveHigh = fundamental * kOctaveHigh;
    PeakLanes best = {};
    PeakMasks bestAt = {};
    forEachLanes(peaks, frameSize, count, hzPerRadian, [&](PeakLanes f, PeakLanes a, std::size_t first) {
        const PeakMasks stronger = (((f > octaveLow) & (f < octaveHigh)) | (f == fundamental)) & (a > best);
        const PeakMasks at = kLaneNumbers + static_cast<std::int32_t>(first);
        best = stronger ? a : best;
        bestAt = stronger ? at : bestAt;
    });
    float bestPower = 0.0f;
    std::int32_t at = 0;
    for (std::size_t l = 0; l < kPeakLaneCount; ++l) {
        if (best[l] > bestPower || (best[l] == bestPower && best[l] > 0.0f && bestAt[l] < at)) {
            bestPower = best[l];
            at = bestAt[l];
        }
    }
    return bestPower > 0.0f ? peaks.omegas[static_cast<std::size_t>(at)] * hzPerRadian : fundamental;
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
