// Peak-locked phase-vocoder resynthesis of each voice: the frame's spectrum is rotated region
// by region, transformed back, overlap-added with a hop stretched by the pitch ratio and read
// back at that ratio. Audio thread; never allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/common/Angles.h"
#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/ShiftEngine.h"
#include "dsp/synthesis/FastSinCos.h"

namespace velmora {

namespace {

constexpr double kHop = 128.0;

Stretch stretchFor(float shiftSemitones)
{
    // Past an octave either way the limits hold exactly, whatever the caller passed.
    if (shiftSemitones < -12.0f) return {64.0, 0.5f, 170.66667f};
    if (shiftSemitones > 12.0f) return {256.0, 2.0f, 682.6667f};
    const double hop = std::exp2(static_cast<double>(shiftSemitones) * 0.08333333333333333) * kHop;
    return {hop, static_cast<float>(hop * 0.0078125), static_cast<float>(hop) * 2.6666667f};
}

// Bins one rotation of a region covers at once: four (one vector of pairs) for most regions,
// eight for the few longer ones. On a harmonic tone nine regions in ten have at most four bins.
constexpr std::size_t kShortSpan = 4;
constexpr std::size_t kSpan = 8;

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
// Four bins to a vector of eight floats.
template <std::size_t Bins>
struct SpanOfBins {
    static constexpr int kVectors = static_cast<int>(Bins / 4);
    EightFloats pairs[kVectors];    // (re, im) of four bins
    EightFloats swapped[kVectors];  // (im, re) of the same bins
};

template <std::size_t Bins>
SpanOfBins<Bins> loadSpan(const float* __restrict spectrum, std::size_t bin)
{
    SpanOfBins<Bins> span;
    for (int half = 0; half < span.kVectors; ++half) {
        span.pairs[half] = loadEight(spectrum + 2 * bin + 8 * half);
        span.swapped[half] = __builtin_shufflevector(span.pairs[half], span.pairs[half], 1, 0, 3, 2, 5, 4, 7, 6);
    }
    return span;
}

// c * (re, im) + (-d, d) * (im, re); the negation is a flip of the sign bit, as the scalar -d.
template <std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, EightFloats cosines,
                      EightFloats sines)
{
    const EightInts evenSigns = {INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0};
    const EightFloats signedSines = reinterpret_cast<EightFloats>(reinterpret_cast<EightInts>(sines) ^ evenSigns);
    for (int half = 0; half < span.kVectors; ++half) {
        storeEight(pairs + 2 * bin + 8 * half, cosines * span.pairs[half] + signedSines * span.swapped[half]);
    }
}

template <std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, float c, float d)
{
    storeRotatedSpan(pairs, bin, span, eightOf(c), eightOf(d));
}

// The four voices' cosines and sines at one peak, twice over, voice k in elements k and k + 4.
struct PeakTurns {
    EightFloats cosines;
    EightFloats sines;
};

EightFloats loadLanesTwice(const float* lanes)
{
    float twice[8];
    std::memcpy(twice, lanes, 4 * sizeof(float));
    std::memcpy(twice + 4, lanes, 4 * sizeof(float));
    return loadEight(twice);
}

PeakTurns loadPeakTurns(const float* cosines, const float* sines)
{
    return {loadLanesTwice(cosines), loadLanesTwice(sines)};
}

// Voice Lane's value in every element.
template <int Lane>
EightFloats laneOf(EightFloats lanesTwice)
{
    return __builtin_shufflevector(lanesTwice, lanesTwice, Lane, Lane, Lane, Lane, Lane + 4, Lane + 4, Lane + 4,
                                   Lane + 4);
}

template <int Lane, std::size_t Bins>
void storeRotatedSpan(float* __restrict pairs, std::size_t bin, const SpanOfBins<Bins>& span, const PeakTurns& turns)
{
    storeRotatedSpan(pairs, bin, span, laneOf<Lane>(turns.cosines), laneOf<Lane>(turns.sines));
}
#endif

void storeRotatedBin(float* __restrict pairs, std::size_t bin, const float* __restrict spectrum, float c, float d)
{
    const float re = spectrum[2 * bin];
    const float im = spectrum[2 * bin + 1];
    pairs[2 * bin] = c * re + -d * im;
    pairs[2 * bin + 1] = d * re + c * im;
}

// Bins lower ... upper of a region too long for one span, or too near the top for its
// spill, below the voice's limit: whole spans, then single bins, each write inside the region.
void rotateLongRegion(const float* __restrict spectrum, const RegionVoice& voice, std::size_t lower,
                      std::size_t upper, std::size_t peak)
{
    const float c = voice.cosines[kVoiceCount * peak];
    const float d = voice.sines[kVoiceCount * peak];
    const std::size_t end = std::min(upper + 1, voice.limit);
    std::size_t b = lower;
    for (; b + kSpan <= end; b += kSpan) storeRotatedSpan(voice.pairs, b, loadSpan<kSpan>(spectrum, b), c, d);
    for (; b < end; ++b) storeRotatedBin(voice.pairs, b, spectrum, c, d);
}

// One voice's part of a short region, its cosine and sine in lane `Lane`.
template <bool CheckLimits, std::size_t Bins, int Lane>
void rotateLane(const SpanOfBins<Bins>& span, const RegionVoice& voice, std::size_t lower, const PeakTurns& turns)
{
    if (!CheckLimits || lower < voice.limit) storeRotatedSpan<Lane>(voice.pairs, lower, span, turns);
}

// One region whose bins from `lower` on fit in one span of `Bins`, for every voice: one
// span from its first bin, the spill beyond its end being overwritten by the regions after
// it (or cut at the voice's limit), so there is no branch per bin.
template <std::size_t Voices, bool CheckLimits, std::size_t Bins>
void rotateShortRegion(const float* __restrict spectrum, const RegionVoice* voices, std::size_t lower, std::size_t peak)
{
    const SpanOfBins<Bins> span = loadSpan<Bins>(spectrum, lower);
    if constexpr (Voices == kVoiceCount) {
        // All four voices rendering, so voices[k] is voice k with lane k: one load of the
        // peak's four cosines and four sines, each voice's taken from its lane.
        const PeakTurns turns =
            loadPeakTurns(voices[0].cosines + kVoiceCount * peak, voices[0].sines + kVoiceCount * peak);
        rotateLane<CheckLimits, Bins, 0>(span, voices[0], lower, turns);
        rotateLane<CheckLimits, Bins, 1>(span, voices[1], lower, turns);
        rotateLane<CheckLimits, Bins, 2>(span, voices[2], lower, turns);
        rotateLane<CheckLimits, Bins, 3>(span, voices[3], lower, turns);
        return;
    }
    for (std::size_t v = 0; v < Voices; ++v) {
        const RegionVoice& voice = voices[v];
        if (!CheckLimits || lower < voice.limit) {
            storeRotatedSpan(voice.pairs, lower, span, voice.cosines[kVoiceCount * peak],
                             voice.sines[kVoiceCount * peak]);
        }
    }
}

// Where the pass over the regions stands: the next peak and its region's first bin.
struct RegionCursor {
    std::size_t peak;
    std::size_t lower;
};

// Stores `value` into the four integers at `to` (no alignment required).
void storeFourIndices(std::uint32_t* to, std::uint32_t value)
{
    using FourIndices = std::uint32_t __attribute__((vector_size(16)));
    const FourIndices four = {value, value, value, value};
    std::memcpy(to, &four, sizeof four);
}

// The engine's region map takes each region's index for its bins, as the rotations: stores of
// four from the first bin, the next region overwriting the spill.
template <std::size_t Bins>
void mapShortRegion(std::uint32_t* __restrict map, std::size_t lower, std::size_t peak)
{
    for (std::size_t b = 0; b < Bins; b += 4) storeFourIndices(map + lower + b, static_cast<std::uint32_t>(peak));
}

void mapLongRegion(std::uint32_t* __restrict map, std::size_t lower, std::size_t upper, std::size_t peak)
{
    for (std::size_t b = lower; b <= upper; ++b) map[b] = static_cast<std::uint32_t>(peak);
}

// The regions from `at` on whose first bin lies below `stop`, for `Voices` shifters at once,
// so that each region's bins are loaded once, and each region mapped; with Voices 0 they are
// only mapped (the regions above every voice's limit). Below every voice's limit no voice
// needs a check (CheckLimits false). Returns where it stopped.
template <std::size_t Voices, bool CheckLimits>
RegionCursor rotateRegionsBelow(ShiftEngine& engine, const RegionVoice* voices, RegionCursor at, std::size_t stop)
{
    const std::size_t count = engine.peaks.size();
    const std::size_t binCount = engine.binCount;
    const std::uint32_t* __restrict regionEnds = engine.peaks.regionEnds.data();
    const float* __restrict spectrum = engine.spectrum.data();
    std::uint32_t* __restrict map = engine.regionOfBin.data();
    std::size_t lower = at.lower;
    std::size_t i = at.peak;
    for (; i < count && lower < stop; ++i) {
        const std::size_t upper = regionEnds[i];
        if (upper < lower) continue;
        const std::size_t length = upper - lower + 1;
        if (length <= kShortSpan && lower + kShortSpan <= binCount) {
            mapShortRegion<kShortSpan>(map, lower, i);
            if constexpr (Voices > 0) rotateShortRegion<Voices, CheckLimits, kShortSpan>(spectrum, voices, lower, i);
        } else if (length <= kSpan && lower + kSpan <= binCount) {
            mapShortRegion<kSpan>(map, lower, i);
            if constexpr (Voices > 0) rotateShortRegion<Voices, CheckLimits, kSpan>(spectrum, voices, lower, i);
        } else {
            mapLongRegion(map, lower, upper, i);
            for (std::size_t v = 0; v < Voices; ++v) rotateLongRegion(spectrum, voices[v], lower, upper, i);
        }
        lower = upper + 1;
    }
    return {i, lower};
}

// Every region in three stretches: below every voice's limit, below the highest limit, and
// above it (mapped only).
template <std::size_t Voices>
void rotateRegionsOf(ShiftEngine& engine, const RegionVoice* voices)
{
    std::size_t lowest = voices[0].limit;
    std::size_t highest = voices[0].limit;
    for (std::size_t v = 1; v < Voices; ++v) {
        lowest = std::min(lowest, voices[v].limit);
        highest = std::max(highest, voices[v].limit);
    }
    const RegionCursor middle = rotateRegionsBelow<Voices, false>(engine, voices, {0, 1}, lowest);
    const RegionCursor above = rotateRegionsBelow<Voices, true>(engine, voices, middle, highest);
    rotateRegionsBelow<0, false>(engine, voices, above, engine.binCount);
}

// 128 samples of the time line `line` read from `start` in steps of `step`, each between its
// two neighbours: fma(weight, right - left, left). The positions and weights go in lanes
// first; then each sample's two neighbours come with one load of the pair, four samples'
// pairs making the lanes. Positions lie in [0, 2^31), where the signed conversion truncates
// exactly as the unsigned one.
void readOut(const float* __restrict line, float start, float step, float* __restrict out)
{
#if defined(__aarch64__)
    // NEON: four samples at a time from their positions to their values, the indices never
    // leaving the registers but to address the pairs.
    const FloatLanes starts = broadcast(start);
    const FloatLanes steps = broadcast(step);
    IndexLanes at = {0, 1, 2, 3};
    for (std::size_t i = 0; i < kBlockSize; i += 4, at += 4) {
        const FloatLanes position = fusedMultiplyAdd(toFloat(at), steps, starts);
        const IndexLanes j = truncateToIndex(position);
        const FloatLanes weights = position - toFloat(j);
        // (left, right) of samples i, i + 1 in one vector and of i + 2, i + 3 in the other.
        const FloatLanes low = vcombine_f32(vld1_f32(line + j[0]), vld1_f32(line + j[1]));
        const FloatLanes high = vcombine_f32(vld1_f32(line + j[2]), vld1_f32(line + j[3]));
        const FloatLanes left = vuzp1q_f32(low, high);
        const FloatLanes right = vuzp2q_f32(low, high);
        storeLanes(out + i, fusedMultiplyAdd(weights, right - left, left));
    }
#else
    std::int32_t index[kBlockSize];
    float weight[kBlockSize];
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kBlockSize); ++i) {
        const float position = std::fma(static_cast<float>(i), step, start);
        const std::int32_t j = static_cast<std::int32_t>(position);
        index[i] = j;
        weight[i] = position - static_cast<float>(j);
    }
    for (std::size_t i = 0; i < kBlockSize; i += 4) {
        float pairs[8];  // (left, right) of samples i ... i + 3
        for (std::size_t k = 0; k < 4; ++k) std::memcpy(pairs + 2 * k, line + index[i + k], 2 * sizeof(float));
        FloatLanes low, high;
        std::memcpy(&low, pairs, sizeof low);
        std::memcpy(&high, pairs + 4, sizeof high);
        const FloatLanes left = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        const FloatLanes right = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        FloatLanes weights;
        std::memcpy(&weights, weight + i, sizeof weights);
        const FloatLanes value = fusedMultiplyAdd(weights, right - left, left);
        std::memcpy(out + i, &value, sizeof value);
    }
#endif
}

// frame[i] = fma(gain, window[i] * synthesised[i], frame[i]) for i = begin ... end - 1, or with
// 0 for frame[i] where the time line holds no contribution yet (Add false).
template <bool Add>
void overlapAdd(float* __restrict frame, const float* __restrict window, const float* __restrict synthesised,
                float gain, std::size_t begin, std::size_t end)
{
    std::size_t i = begin;
#if defined(__aarch64__)
    // Sixteen samples to one load of each array; four stores, so that the sums stay in the
    // registers they were loaded into.
    for (; i + 16 <= end; i += 16) {
        const float32x4x4_t w = vld1q_f32_x4(window + i);
        const float32x4x4_t s = vld1q_f32_x4(synthesised + i);
        const float32x4x4_t sum = Add ? vld1q_f32_x4(frame + i) : float32x4x4_t{};
        for (int l = 0; l < 4; ++l) {
            storeLanes(frame + i + 4 * l, vfmaq_n_f32(sum.val[l], vmulq_f32(w.val[l], s.val[l]), gain));
        }
    }
#endif
    for (; i < end; ++i) frame[i] = std::fma(gain, window[i] * synthesised[i], Add ? frame[i] : 0.0f);
}

}  // namespace

void ShiftEngine::renderVoices()
{
    std::size_t rendering[kVoiceCount];
    std::size_t count = 0;
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
        if (voiceActive[k] != 0) {
            rendering[count++] = k;
        } else {
            voiceOut[k].fill(0.0f);
        }
    }
    if (count == 0) return;
    for (std::size_t v = 0; v < count; ++v) shifters[rendering[v]]->beginFrame(voiceShift[rendering[v]]);
    if (peaks.empty()) {
        for (std::size_t v = 0; v < count; ++v) {
            VoiceShifter& shifter = *shifters[rendering[v]];
            std::fill(shifter.fftIn.data(), shifter.fftIn.data() + frameSize, 0.0f);
        }
    } else {
        // Every voice's rotations in one set of passes, the voices side by side in lanes: the
        // peaks and regions are the same for all of them.
        keepHistoriesOfVoicesLeftOut(rendering, count);
        gatherLastRotations(rendering, count);
        advanceRotations(rendering, count);
        fastSinCosArray(kVoiceCount * peaks.size(), laneRotation.data(), laneCos.data(), laneSin.data());
        recordHistories(rendering, count);
        VoiceShifter::rotateRegions(*this, rendering, count);
    }
    for (std::size_t v = 0; v < count; ++v) shifters[rendering[v]]->finishFrame(*this, voiceOut[rendering[v]].data());
}

// A voice left out of a mapped frame whose rotations are in the lanes would lose them when
// the lanes take this frame's: they move to the voice's own arrays with their regions.
void ShiftEngine::keepHistoriesOfVoicesLeftOut(const std::size_t* voices, std::size_t count)
{
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
        VoiceShifter& shifter = *shifters[k];
        if (!shifter.historyInLanes || std::find(voices, voices + count, k) != voices + count) continue;
        for (std::size_t i = 0; i < mapCount; ++i) shifter.historyRotation[i] = laneHistory[kVoiceCount * i + k];
        std::copy(mapEnds.begin(), mapEnds.begin() + mapCount, shifter.historyEnds.begin());
        shifter.historyCount = mapCount;
        shifter.historyInLanes = false;
    }
}

// laneLast: each voice's last rotation at each peak's bin. The regions tile bins 1 ... N/2 - 1
// in rising order, so the region of a bin is the first whose end is not below it.
void ShiftEngine::gatherLastRotations(const std::size_t* voices, std::size_t count)
{
    const std::size_t peakCount = peaks.size();
    const std::uint32_t* __restrict bins = peaks.bins.data();
    float* __restrict last = laneLast.data();
    bool anyInLanes = false;
    for (std::size_t v = 0; v < count; ++v) anyInLanes = anyInLanes || shifters[voices[v]]->historyInLanes;
    if (anyInLanes) {
        // Voices rendered in the previous mapped frame, whose regions the map still holds:
        // all lanes at once.
        const std::uint32_t* __restrict map = regionOfBin.data();
        const float* __restrict history = laneHistory.data();
        for (std::size_t i = 0; i < peakCount; ++i) {
            std::memcpy(last + kVoiceCount * i, history + kVoiceCount * map[bins[i]], kVoiceCount * sizeof(float));
        }
    }
    for (std::size_t v = 0; v < count; ++v) {
        const std::size_t k = voices[v];
        const VoiceShifter& shifter = *shifters[k];
        if (shifter.historyInLanes) continue;
        if (shifter.historyMap == 0) {
            for (std::size_t i = 0; i < peakCount; ++i) last[kVoiceCount * i + k] = 0.0f;
            continue;
        }
        std::size_t region = 0;
        for (std::size_t i = 0; i < peakCount; ++i) {
            while (shifter.historyEnds[region] < bins[i]) ++region;
            last[kVoiceCount * i + k] = shifter.historyRotation[region];
        }
    }
}

// laneRotation: each voice's rotation at each peak, advanced from the last one over the hop
// since the voice's previous frame at the peak's frequency, then wrapped. Lanes of voices
// not rendered hold finite values that nothing uses.
void ShiftEngine::advanceRotations(const std::size_t* voices, std::size_t count)
{
    float hops[kVoiceCount] = {};
    for (std::size_t v = 0; v < count; ++v) hops[voices[v]] = static_cast<float>(shifters[voices[v]]->previousHop());
    FloatLanes hopLanes;
    std::memcpy(&hopLanes, hops, sizeof hopLanes);
    const std::size_t peakCount = peaks.size();
    const float* __restrict omegas = peaks.omegas.data();
    const float* __restrict phaseDeltas = peaks.phaseDeltas.data();
    const float* __restrict last = laneLast.data();
    float* __restrict rotation = laneRotation.data();
    for (std::size_t i = 0; i < peakCount; ++i) {
        const FloatLanes advanced =
            fusedMultiplyAdd(broadcast(omegas[i]), hopLanes, broadcast(-phaseDeltas[i])) + loadLanes(last + kVoiceCount * i);
#if defined(__aarch64__)
        // wrapPhaseNearest in the lanes at once: NEON rounds halves away from zero as
        // std::round does, and x - r 2 pi fused is fma(-r, 2 pi, x).
        const FloatLanes turns = vrndaq_f32(advanced * kInverseTwoPi);
        storeLanes(rotation + kVoiceCount * i, vfmsq_f32(advanced, turns, broadcast(kTwoPi)));
#else
        storeLanes(rotation + kVoiceCount * i, advanced);
#endif
    }
#if !defined(__aarch64__)
    // A pass of its own, which the compiler takes eight lanes wide.
    for (std::size_t j = 0; j < kVoiceCount * peakCount; ++j) rotation[j] = wrapPhaseNearest(rotation[j]);
#endif
}

// The rendered voices' rotations become their histories: the lanes trade places, the old
// ones becoming scratch (every voice with a history there was just rendered or moved out).
void ShiftEngine::recordHistories(const std::size_t* voices, std::size_t count)
{
    ++regionMap;  // the region pass maps this frame's regions
    std::swap(laneRotation, laneHistory);
    mapCount = peaks.size();
    std::copy(peaks.regionEnds.begin(), peaks.regionEnds.begin() + mapCount, mapEnds.begin());
    for (std::size_t v = 0; v < count; ++v) {
        VoiceShifter& shifter = *shifters[voices[v]];
        shifter.historyMap = regionMap;
        shifter.historyInLanes = true;
    }
}

float ShiftEngine::lastRotationAt(std::size_t voice, std::size_t bin) const
{
    const VoiceShifter& shifter = *shifters[voice];
    if (shifter.historyMap == 0) return 0.0f;
    const bool inLanes = shifter.historyInLanes;
    const std::uint32_t* ends = inLanes ? mapEnds.data() : shifter.historyEnds.data();
    const std::size_t regions = inLanes ? mapCount : shifter.historyCount;
    std::size_t region = 0;
    while (region + 1 < regions && ends[region] < bin) ++region;
    return inLanes ? laneHistory[kVoiceCount * region + voice] : shifter.historyRotation[region];
}

void VoiceShifter::beginFrame(float shiftSemitones)
{
    const std::size_t n = hopHistory.size();
    // A settled shift gives the same stretch and limit block after block.
    if (!(shiftSemitones == stretchShift)) {
        stretchShift = shiftSemitones;
        stretch = stretchFor(shiftSemitones);
        // Bins that would land above Nyquist after the pitch change are dropped.
        const double limitBins = std::ceil(static_cast<double>(binCount * kBlockSize) / stretch.hop);
        limit = std::min<std::size_t>(binCount, static_cast<std::size_t>(limitBins));
    }

    // Hop history: the remainder keeps the integer hops' running sum within half a sample of
    // the running sum of H, and is also the fractional part of the read position.
    plan.previousHop = hopHistory.back();
    const float fraction = static_cast<float>(hopRemainder);
    const double stretched = hopRemainder + stretch.hop;
    const double roundedHop = std::round(stretched);
    const std::uint64_t newHop = static_cast<std::uint64_t>(roundedHop);
    hopRemainder = stretched - roundedHop;
    for (std::size_t i = 0; i + 1 < n; ++i) hopHistory[i] = hopHistory[i + 1];
    hopHistory.back() = newHop;
    std::uint64_t frameStart = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) frameStart += hopHistory[i];
    plan.frameStart = frameStart;
    plan.readStart = fraction + static_cast<float>(frameStart);
}

void VoiceShifter::finishFrame(ShiftEngine& engine, float* __restrict out)
{
    // The voices are finished one after another, so they share the transform's output and
    // work area: fewer buffers for the cache to hold.
    pffft_transform_ordered(fftSetup.get(), fftIn.data(), engine.synthesised.data(), engine.fftWork.data(),
                            PFFFT_BACKWARD);

    // The new frame overlaps the previous one for N - previousHop samples; behind that the
    // time line holds no contribution yet, so those samples are written, not added (an
    // addition onto the zero they stand for gives the same bits).
    const std::size_t frameStart = plan.frameStart;
    const std::size_t overlap = frameSize - plan.previousHop;
    makeRoomForFrame(frameStart + frameSize, frameStart + overlap);

    // 1/N for the unscaled transform pair, times the window-overlap normalisation.
    const float size = static_cast<float>(frameSize);
    const float gain = stretch.gainBase / (size * size);
    const float* __restrict window = engine.window.data();
    const float* __restrict synthesised = engine.synthesised.data();
    float* __restrict frame = olaBuffer.data() + olaBase + frameStart;
    overlapAdd<true>(frame, window, synthesised, gain, 0, overlap);
    overlapAdd<false>(frame, window, synthesised, gain, overlap, frameSize);

    readOut(olaBuffer.data() + olaBase, plan.readStart, stretch.ratio, out);

    // The oldest frame shares nothing with any later read: the time line now starts at the
    // next oldest frame.
    olaBase += hopHistory.front();
}

void VoiceShifter::rotateRegions(ShiftEngine& engine, const std::size_t* rendering, std::size_t count)
{
    RegionVoice voices[kVoiceCount];
    for (std::size_t v = 0; v < count; ++v) {
        const std::size_t k = rendering[v];
        VoiceShifter& s = *engine.shifters[k];
        voices[v] = {s.fftIn.data(), engine.laneCos.data() + k, engine.laneSin.data() + k, s.limit};
    }
    // One instance per voice count, so that the loop over the voices is unrolled.
    switch (count) {
    case 1: rotateRegionsOf<1>(engine, voices); break;
    case 2: rotateRegionsOf<2>(engine, voices); break;
    case 3: rotateRegionsOf<3>(engine, voices); break;
    default: rotateRegionsOf<4>(engine, voices); break;
    }
    for (std::size_t v = 0; v < count; ++v) {
        // DC and Nyquist stay empty, and so do the bins cut at the limit.
        float* pairs = voices[v].pairs;
        pairs[0] = 0.0f;
        pairs[1] = 0.0f;
        std::fill(pairs + 2 * voices[v].limit, pairs + engine.frameSize, 0.0f);
    }
}

// Before a frame ending at `frameEnd` on the time line is added: when it would run past the
// buffer, the first `liveLength` samples of the time line (all that any frame still adds to
// or reads) move to the front. Happens once every few blocks.
void VoiceShifter::makeRoomForFrame(std::size_t frameEnd, std::size_t liveLength)
{
    if (olaBase + frameEnd <= olaBuffer.size()) return;
    std::memmove(olaBuffer.data(), olaBuffer.data() + olaBase, liveLength * sizeof(float));
    olaBase = 0;
}

}  // namespace velmora
