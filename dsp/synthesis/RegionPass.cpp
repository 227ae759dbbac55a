// The region pass of the resynthesis: every region of the frame's spectrum rotated by its
// peak's rotation, for all the voices rendering at once, into each voice's synthesis
// spectrum, and the engine's region map of the frame. Audio thread; never allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

// Bins one rotation of a region covers at once: four (one vector of pairs); on a harmonic tone
// nine regions in ten have at most four bins. The exact path of the regions at the top of the
// spectrum, which may not spill, goes eight at a time.
constexpr std::size_t kShortSpan = 4;
constexpr std::size_t kSpan = 8;

// The frame the region pass works through: its spectrum, its peaks with their regions, its
// bin count, and the rotation history, whose region map takes the frame's regions.
struct RegionFrame {
    const float* spectrum;  // ordered real layout
    const PeakList& peaks;
    std::size_t binCount;
    RotationHistory& rotations;
    // The end of the bins the regions cover, within the spectrum: a span's spill below it
    // lands in a later region, which overwrites it.
    std::size_t spanTop;
};

// One shifter's part in the region pass: where its rotated bins go and its peaks' rotations.
struct RegionVoice {
    float* pairs;            // synthesis spectrum, ordered real layout
    const float* cosines;    // per peak, every kVoiceCount-th value (the voice's lane)
    const float* sines;
    std::size_t limit;       // bins from here up are cut afterwards, so need no rotation
};

// A bin (re, im) rotated by (c, d) is (c re - d im, d re + c im), each product rounded and
// then added. The spans below compute c * (re, im) + d * (-im, re) lane by lane: the same
// roundings, since d * -im is exactly -(d im) = -d * im and the order of the two terms of a
// sum does not change its bits, so a span gives the scalar form's bits.
#if defined(__aarch64__)
// NEON: two bins to a vector of four floats. Each voice's cosine and sine multiply straight
// from their lane of the peak's four (a multiply by element), so no lane is copied out.
template <std::size_t Bins>
struct SpanOfBins {
    static constexpr int kVectors = static_cast<int>(Bins / 2);
    FloatLanes pairs[kVectors];   // (re, im) of two bins
    FloatLanes turned[kVectors];  // (-im, re) of the same bins
};

template <std::size_t Bins>
SpanOfBins<Bins> loadSpan(const float* __restrict spectrum, std::size_t bin)
{
    const IndexLanes evenSigns = {INT32_MIN, 0, INT32_MIN, 0};
    SpanOfBins<Bins> span;
    for (int half = 0; half < span.kVectors; half += 2) {
        const float32x4x2_t two = vld1q_f32_x2(spectrum + 2 * bin + 4 * half);
        span.pairs[half] = two.val[0];
        span.pairs[half + 1] = two.val[1];
    }
    for (int half = 0; half < span.kVectors; ++half) {
        // The negation is a flip of the sign bit, as the scalar -d.
        span.turned[half] = reinterpret_cast<FloatLanes>(
            reinterpret_cast<IndexLanes>(vrev64q_f32(span.pairs[half])) ^ evenSigns);
    }
    return span;
}

// Two vectors of rotated pairs with one store.
inline void storePairOfLanes(float* to, FloatLanes first, FloatLanes second)
{
    vst1q_f32_x2(to, float32x4x2_t{{first, second}});
}

template <std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, float c, float d)
{
    for (int half = 0; half < span.kVectors; half += 2) {
        storePairOfLanes(pairs + 2 * bin + 4 * half,
                         vmulq_n_f32(span.pairs[half], c) + vmulq_n_f32(span.turned[half], d),
                         vmulq_n_f32(span.pairs[half + 1], c) + vmulq_n_f32(span.turned[half + 1], d));
    }
}

// The four voices' cosines and sines at one peak, voice k in lane k.
struct PeakTurns {
    FloatLanes cosines;
    FloatLanes sines;
};

PeakTurns loadPeakTurns(const float* cosines, const float* sines) { return {loadLanes(cosines), loadLanes(sines)}; }

template <int Lane, std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, const PeakTurns& turns)
{
    for (int half = 0; half < span.kVectors; half += 2) {
        storePairOfLanes(pairs + 2 * bin + 4 * half,
                         vmulq_laneq_f32(span.pairs[half], turns.cosines, Lane) +
                             vmulq_laneq_f32(span.turned[half], turns.sines, Lane),
                         vmulq_laneq_f32(span.pairs[half + 1], turns.cosines, Lane) +
                             vmulq_laneq_f32(span.turned[half + 1], turns.sines, Lane));
    }
}
#else
// Four bins to a vector of eight floats. The sign flip goes on the span's turned copy, once
// for every voice, so that a voice's cosine and sine are each one broadcast from memory.
template <std::size_t Bins>
struct SpanOfBins {
    static constexpr int kVectors = static_cast<int>(Bins / 4);
    EightFloats pairs[kVectors];   // (re, im) of four bins
    EightFloats turned[kVectors];  // (-im, re) of the same bins
};

template <std::size_t Bins>
SpanOfBins<Bins> loadSpan(const float* __restrict spectrum, std::size_t bin)
{
    const EightInts evenSigns = {INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0};
    SpanOfBins<Bins> span;
    for (int half = 0; half < span.kVectors; ++half) {
        span.pairs[half] = loadEight(spectrum + 2 * bin + 8 * half);
        // The negation is a flip of the sign bit: d * -im is exactly -(d im), as the scalar -d * im.
        const EightFloats swapped = __builtin_shufflevector(span.pairs[half], span.pairs[half], 1, 0, 3, 2, 5, 4, 7, 6);
        span.turned[half] = reinterpret_cast<EightFloats>(reinterpret_cast<EightInts>(swapped) ^ evenSigns);
    }
    return span;
}

// c * (re, im) + d * (-im, re).
template <std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, float c, float d)
{
    const EightFloats cosines = eightOf(c);
    const EightFloats sines = eightOf(d);
    for (int half = 0; half < span.kVectors; ++half) {
        storeEight(pairs + 2 * bin + 8 * half, cosines * span.pairs[half] + sines * span.turned[half]);
    }
}

// The four voices' cosines and sines at one peak, voice k's at element k.
struct PeakTurns {
    const float* cosines;
    const float* sines;
};

PeakTurns loadPeakTurns(const float* cosines, const float* sines) { return {cosines, sines}; }

template <int Lane, std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, const PeakTurns& turns)
{
    storeRotatedSpan(pairs, bin, span, turns.cosines[Lane], turns.sines[Lane]);
}
#endif

void storeRotatedBin(float* __restrict pairs, std::size_t bin, const float* __restrict spectrum, float c, float d)
{
    const float re = spectrum[2 * bin];
    const float im = spectrum[2 * bin + 1];
    pairs[2 * bin] = c * re + -d * im;
    pairs[2 * bin + 1] = d * re + c * im;
}

// Bins lower ... upper of a region, below the voice's limit, each write inside the region
// (for the regions near the top, where a span may not spill): spans, or single bins where
// the region has fewer than a span of four.
void rotateLongRegion(const float* __restrict spectrum, const RegionVoice& voice, std::size_t lower,
                      std::size_t upper, std::size_t peak)
{
    const float c = voice.cosines[laneIndex(peak)];
    const float d = voice.sines[laneIndex(peak)];
    const std::size_t end = std::min(upper + 1, voice.limit);
    if (end < lower + kShortSpan) {
        for (std::size_t k = lower; k < end; ++k) storeRotatedBin(voice.pairs, k, spectrum, c, d);
        return;
    }
    // Whole spans, then what is left in spans of four, the last one ending at `end`: the bins
    // it takes again get the same values once more.
    std::size_t k = lower;
    for (; k + kSpan <= end; k += kSpan) storeRotatedSpan(voice.pairs, k, loadSpan<kSpan>(spectrum, k), c, d);
    if (k + kShortSpan < end) {
        storeRotatedSpan(voice.pairs, k, loadSpan<kShortSpan>(spectrum, k), c, d);
        k += kShortSpan;
    }
    if (k < end) storeRotatedSpan(voice.pairs, end - kShortSpan, loadSpan<kShortSpan>(spectrum, end - kShortSpan), c, d);
}

// The voices of a stretch of regions, their pointers in values of the pass's own: a span's
// stores could write over anything in memory as far as the compiler knows, which would have
// it read them again at every region.
template <std::size_t Voices>
struct StretchVoices {
    float* pairs[Voices];
    const float* cosines[Voices];
    const float* sines[Voices];

    explicit StretchVoices(const RegionVoice* voices)
    {
        for (std::size_t r = 0; r < Voices; ++r) {
            pairs[r] = voices[r].pairs;
            cosines[r] = voices[r].cosines;
            sines[r] = voices[r].sines;
        }
    }
};

template <>
struct StretchVoices<0> {
    explicit StretchVoices(const RegionVoice*) {}
};

// One region whose bins from `lower` on fit in one span of `Bins`, for every voice: one
// span from its first bin, the spill beyond its end being overwritten by the regions after
// it (or zeroed with the bins above the voice's limit), so there is no branch per bin.
template <std::size_t Voices, std::size_t Bins>
void rotateShortRegion(const float* __restrict spectrum, const StretchVoices<Voices>& voices, std::size_t lower,
                       std::size_t peak)
{
    const SpanOfBins<Bins> span = loadSpan<Bins>(spectrum, lower);
    if constexpr (Voices == kVoiceCount) {
        // All four voices rendering, so voice k is in lane k: one load of the peak's four
        // cosines and four sines, each voice's taken from its lane.
        const PeakTurns turns =
            loadPeakTurns(voices.cosines[0] + laneIndex(peak), voices.sines[0] + laneIndex(peak));
        storeRotatedSpan<0>(voices.pairs[0], lower, span, turns);
        storeRotatedSpan<1>(voices.pairs[1], lower, span, turns);
        storeRotatedSpan<2>(voices.pairs[2], lower, span, turns);
        storeRotatedSpan<3>(voices.pairs[3], lower, span, turns);
        return;
    }
    for (std::size_t r = 0; r < Voices; ++r) {
        storeRotatedSpan(voices.pairs[r], lower, span, voices.cosines[r][laneIndex(peak)],
                         voices.sines[r][laneIndex(peak)]);
    }
}

// Where the pass over the regions stands: the next peak and its region's first bin.
struct RegionCursor {
    std::size_t peak;
    std::size_t lower;
};

// A region's index four times, as the region map takes it for a span's bins.
using FourIndices = std::uint32_t __attribute__((vector_size(16)));

// Stores `indices` into the four integers at `to` (no alignment required).
void storeFourIndices(std::uint32_t* to, FourIndices indices) { std::memcpy(to, &indices, sizeof indices); }

void mapLongRegion(std::uint32_t* __restrict map, std::size_t lower, std::size_t upper, std::size_t peak)
{
    for (std::size_t k = lower; k <= upper; ++k) map[k] = static_cast<std::uint32_t>(peak);
}

// A region exactly, bin by bin within it, for `count` voices (each cut at its limit).
void rotateExactRegion(const RegionFrame& frame, const RegionVoice* voices, std::size_t count, std::size_t lower,
                       std::size_t upper, std::size_t peak)
{
    mapLongRegion(frame.rotations.regionMapOfBins(), lower, upper, peak);
    for (std::size_t r = 0; r < count; ++r) rotateLongRegion(frame.spectrum, voices[r], lower, upper, peak);
}

// The regions from `at` on whose first bin lies below `stop`, for `Voices` shifters at once,
// so that each region's bins are loaded once, and each region mapped; with Voices 0 they are
// only mapped (the regions above every voice's limit). Each region takes spans of four from
// its first bin on, the last one spilling into the regions after it, which overwrite it; a
// voice's spans above its limit need no test either, since those bins are zeroed after the
// pass. The caller keeps `stop` low enough that a span from any first bin below it stays
// within the spectrum, and that the regions from `at` on reach it. Returns where it stopped:
// at `stop`, or at a region without bins or too near the top for its spans, which the caller
// takes. Never inlined, and without a call inside, so that its loop keeps every pointer in a
// register.
template <std::size_t Voices>
__attribute__((noinline)) RegionCursor rotateShortRegionsBelow(const RegionFrame& frame, const RegionVoice* voices,
                                                               RegionCursor at, std::size_t stop)
{
    const StretchVoices<Voices> own(voices);
    const std::uint32_t* __restrict regionEnds = frame.peaks.regionEnds.data();
    const float* __restrict spectrum = frame.spectrum;
    std::uint32_t* __restrict map = frame.rotations.regionMapOfBins();
    // Regions ending below `spannedEnd` take their spans whole.
    const std::size_t spannedEnd = frame.spanTop - kShortSpan + 1;
    std::size_t lower = at.lower;
    std::size_t i = at.peak;
    // The region's index for the map, counted along with i.
    FourIndices index = static_cast<std::uint32_t>(i) + FourIndices{};
    for (; lower < stop; ++i, index += 1) {
        const std::size_t upper = regionEnds[i];
        if (__builtin_expect(upper - lower >= kShortSpan, 0)) {
            // More than one span, or no bins at all (upper below lower wraps).
            if (upper < lower || upper >= spannedEnd) break;
            for (std::size_t k = lower + kShortSpan; k <= upper; k += kShortSpan) {
                storeFourIndices(map + k, index);
                if constexpr (Voices > 0) rotateShortRegion<Voices, kShortSpan>(spectrum, own, k, i);
            }
        }
        storeFourIndices(map + lower, index);
        if constexpr (Voices > 0) rotateShortRegion<Voices, kShortSpan>(spectrum, own, lower, i);
        lower = upper + 1;
    }
    return {i, lower};
}

// The regions from `at` on whose first bin lies below `stop`, as rotateShortRegionsBelow,
// those that reach the top exactly.
template <std::size_t Voices>
RegionCursor rotateRegionsBelow(const RegionFrame& frame, const RegionVoice* voices, RegionCursor at, std::size_t stop)
{
    for (;;) {
        at = rotateShortRegionsBelow<Voices>(frame, voices, at, stop);
        if (at.lower >= stop) return at;
        const std::size_t upper = frame.peaks.regionEnds[at.peak];
        if (upper >= at.lower) {
            rotateExactRegion(frame, voices, Voices, at.lower, upper, at.peak);
            at.lower = upper + 1;
        }
        ++at.peak;
    }
}

// Every region: below the highest limit for all the voices at once, then above it mapped
// only, and the last few regions near the top exactly.
template <std::size_t Voices>
void rotateRegionsOf(const RegionFrame& frame, const RegionVoice* voices)
{
    const std::size_t count = frame.peaks.size();
    const std::uint32_t* regionEnds = frame.peaks.regionEnds.data();
    // Spans from first bins below `spanned` stay below the top, and the regions reach it.
    const std::size_t spanned = frame.spanTop - kShortSpan + 1;
    std::size_t highest = voices[0].limit;
    for (std::size_t r = 1; r < Voices; ++r) highest = std::max(highest, voices[r].limit);
    RegionCursor at = rotateRegionsBelow<Voices>(frame, voices, {0, 1}, std::min(highest, spanned));
    at = rotateRegionsBelow<0>(frame, voices, at, spanned);
    for (std::size_t i = at.peak, lower = at.lower; i < count && lower < frame.binCount; ++i) {
        const std::size_t upper = regionEnds[i];
        if (upper < lower) continue;
        rotateExactRegion(frame, voices, Voices, lower, upper, i);
        lower = upper + 1;
    }
}

}  // namespace

void ShiftEngine::rotateRegions(const std::size_t* rendering, std::size_t count)
{
    RegionVoice voices[kVoiceCount];
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t voice = rendering[r];
        VoiceShifter& shifter = *shifters_[voice];
        voices[r] = {shifter.spectrum(), laneCos_.data() + laneIndex(0, voice), laneSin_.data() + laneIndex(0, voice),
                     shifter.limit()};
    }
    const std::size_t covered =
        peaks_.empty() ? 0 : std::min<std::size_t>(binCount_, peaks_.regionEnds[peaks_.size() - 1] + std::size_t{1});
    // At least a span less one, so that no span starts below it (spanned is then 0).
    const RegionFrame frame{spectrum_.data(), peaks_, binCount_, rotations_, std::max(covered, kShortSpan - 1)};
    // One instance per voice count, so that the loop over the voices is unrolled.
    switch (count) {
    case 1: rotateRegionsOf<1>(frame, voices); break;
    case 2: rotateRegionsOf<2>(frame, voices); break;
    case 3: rotateRegionsOf<3>(frame, voices); break;
    default: rotateRegionsOf<4>(frame, voices); break;
    }
    for (std::size_t r = 0; r < count; ++r) {
        // DC and Nyquist stay empty, and so do the bins cut at the limit.
        float* pairs = voices[r].pairs;
        pairs[0] = 0.0f;
        pairs[1] = 0.0f;
        std::fill(pairs + 2 * voices[r].limit, pairs + frameSize_, 0.0f);
    }
}

}  // namespace velmora
