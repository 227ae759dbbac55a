// One voice's frame of the resynthesis around the region pass: the stretched hop and the
// read position (beginFrame), then the inverse transform, the overlap-add onto the stretched
// time line and the read-out of 128 samples at the pitch ratio (finishFrame). Audio thread;
// never allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/common/Constants.h"
#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/VoiceShifter.h"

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

#if defined(__AVX__) && !defined(__aarch64__)
// The (left, right) pairs at `line + a` and `line + b` in one vector, for the two indices that
// share the 64 bits `indices` (a in the low half): taken out of the lanes two at a time and
// zero-extended by the halves' own moves, so that no index is extracted or widened on its own.
inline __m128 pairsAt(const float* line, std::uint64_t indices)
{
    const std::uint32_t a = static_cast<std::uint32_t>(indices);
    const std::uint32_t b = static_cast<std::uint32_t>(indices >> 32);
    const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(line + a)));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(line + b));
}
#endif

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
    for (std::size_t n = 0; n < kBlockSize; n += 4, at += 4) {
        const FloatLanes position = fusedMultiplyAdd(toFloat(at), steps, starts);
        const IndexLanes whole = truncateToIndex(position);
        const FloatLanes weights = position - toFloat(whole);
        // (left, right) of samples n, n + 1 in one vector and of n + 2, n + 3 in the other,
        // addressed by byte offsets made in the lanes (the time line is far shorter than
        // 2^29 samples), so that no index is scaled on its own.
        const uint32x4_t offsets = vshlq_n_u32(vreinterpretq_u32_s32(whole), 2);
        const char* const bytes = reinterpret_cast<const char*>(line);
        const auto pairAt = [&](int lane) { return vld1_f32(reinterpret_cast<const float*>(bytes + offsets[lane])); };
        const FloatLanes low = vcombine_f32(pairAt(0), pairAt(1));
        const FloatLanes high = vcombine_f32(pairAt(2), pairAt(3));
        const FloatLanes left = vuzp1q_f32(low, high);
        const FloatLanes right = vuzp2q_f32(low, high);
        storeLanes(out + n, fusedMultiplyAdd(weights, right - left, left));
    }
#elif defined(__AVX__)
    // Eight samples at a time, their positions, indices and weights in the lanes; the pairs
    // of samples n, n + 1, n + 4, n + 5 in one vector and of n + 2, n + 3, n + 6, n + 7 in the
    // other, so that one in-lane shuffle each parts the left and the right neighbours in order.
    const EightFloats starts = eightOf(start);
    const EightFloats steps = eightOf(step);
    EightFloats at = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    for (std::size_t n = 0; n < kBlockSize; n += 8, at += 8.0f) {
        const EightFloats position = fusedMultiplyAdd(at, steps, starts);
        const EightInts whole = __builtin_convertvector(position, EightInts);
        const EightFloats weights = position - __builtin_convertvector(whole, EightFloats);
        std::uint64_t indexPairs[4];  // samples n + 2 m (low half) and n + 2 m + 1
        std::memcpy(indexPairs, &whole, sizeof indexPairs);
        const EightFloats first = _mm256_insertf128_ps(_mm256_castps128_ps256(pairsAt(line, indexPairs[0])),
                                                       pairsAt(line, indexPairs[2]), 1);
        const EightFloats second = _mm256_insertf128_ps(_mm256_castps128_ps256(pairsAt(line, indexPairs[1])),
                                                        pairsAt(line, indexPairs[3]), 1);
        const EightFloats left = __builtin_shufflevector(first, second, 0, 2, 8, 10, 4, 6, 12, 14);
        const EightFloats right = __builtin_shufflevector(first, second, 1, 3, 9, 11, 5, 7, 13, 15);
        storeEight(out + n, fusedMultiplyAdd(weights, right - left, left));
    }
#else
    std::int32_t index[kBlockSize];
    float weight[kBlockSize];
    for (std::int32_t n = 0; n < static_cast<std::int32_t>(kBlockSize); ++n) {
        const float position = std::fma(static_cast<float>(n), step, start);
        const std::int32_t whole = static_cast<std::int32_t>(position);
        index[n] = whole;
        weight[n] = position - static_cast<float>(whole);
    }
    for (std::size_t n = 0; n < kBlockSize; n += 4) {
        float pairs[8];  // (left, right) of samples n ... n + 3
        for (std::size_t l = 0; l < 4; ++l) std::memcpy(pairs + 2 * l, line + index[n + l], 2 * sizeof(float));
        FloatLanes low, high;
        std::memcpy(&low, pairs, sizeof low);
        std::memcpy(&high, pairs + 4, sizeof high);
        const FloatLanes left = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        const FloatLanes right = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        FloatLanes weights;
        std::memcpy(&weights, weight + n, sizeof weights);
        const FloatLanes value = fusedMultiplyAdd(weights, right - left, left);
        std::memcpy(out + n, &value, sizeof value);
    }
#endif
}

// frame[n] = fma(gain, window[n] * synthesised[n], frame[n]) for n = begin ... end - 1, or with
// 0 for frame[n] where the time line holds no contribution yet (Add false).
template <bool Add>
void overlapAdd(float* __restrict frame, const float* __restrict window, const float* __restrict synthesised,
                float gain, std::size_t begin, std::size_t end)
{
    std::size_t n = begin;
#if defined(__aarch64__)
    // Sixteen samples to one load of the window's and one of the voice's; the products first,
    // then each sum onto the frame's value in the register it was loaded into.
    const FloatLanes gains = broadcast(gain);
    for (; n + 16 <= end; n += 16) {
        const float32x4x4_t w = vld1q_f32_x4(window + n);
        const float32x4x4_t s = vld1q_f32_x4(synthesised + n);
        FloatLanes sums[4];
        for (int l = 0; l < 4; ++l) sums[l] = Add ? loadLanes(frame + n + 4 * l) : FloatLanes{};
        for (int l = 0; l < 4; ++l) sums[l] = vfmaq_f32(sums[l], w.val[l] * s.val[l], gains);
        for (int l = 0; l < 4; ++l) storeLanes(frame + n + 4 * l, sums[l]);
    }
#endif
    for (; n < end; ++n) frame[n] = std::fma(gain, window[n] * synthesised[n], Add ? frame[n] : 0.0f);
}

}  // namespace

void VoiceShifter::beginFrame(float shiftSemitones)
{
    const std::size_t frames = hopHistory.size();
    // A settled shift gives the same stretch and limit block after block.
    if (!(shiftSemitones == stretchShift)) {
        stretchShift = shiftSemitones;
        stretch = stretchFor(shiftSemitones);
        // Bins that would land above Nyquist after the pitch change are dropped.
        const double limitBins = std::ceil(static_cast<double>(binCount * kBlockSize) / stretch.hop);
        limitBin = std::min<std::size_t>(binCount, static_cast<std::size_t>(limitBins));
    }

    // Hop history: the remainder keeps the integer hops' running sum within half a sample of
    // the running sum of H, and is also the fractional part of the read position.
    plan.previousHop = hopHistory.back();
    const float fraction = static_cast<float>(hopRemainder);
    const double stretched = hopRemainder + stretch.hop;
    const double roundedHop = std::round(stretched);
    const std::uint64_t newHop = static_cast<std::uint64_t>(roundedHop);
    hopRemainder = stretched - roundedHop;
    // The hops move down one place and the new frame goes behind all but the new one: their
    // sum, taken as they move (one pass, rather than a move and then a second pass reading
    // back what it just wrote).
    std::uint64_t frameStart = 0;
    for (std::size_t entry = 0; entry + 1 < frames; ++entry) {
        const std::uint64_t hop = hopHistory[entry + 1];
        hopHistory[entry] = hop;
        frameStart += hop;
    }
    hopHistory.back() = newHop;
    plan.frameStart = frameStart;
    plan.readStart = fraction + static_cast<float>(frameStart);
}

void VoiceShifter::finishFrame(const SharedSynthesis& shared, float* __restrict out)
{
    // The voices are finished one after another, so they share the transform's output and
    // work area: fewer buffers for the cache to hold. The region pass wrote the spectrum in
    // the transform's own layout, so it needs no reordering.
    pffft_transform(fftSetup.get(), fftIn.data(), shared.synthesised, shared.work, PFFFT_BACKWARD);

    // The new frame overlaps the previous one for N - previousHop samples; behind that the
    // time line holds no contribution yet, so those samples are written, not added (an
    // addition onto the zero they stand for gives the same bits).
    const std::size_t frameStart = plan.frameStart;
    const std::size_t overlap = frameSize - plan.previousHop;
    makeRoomForFrame(frameStart, overlap);

    // 1/N for the unscaled transform pair, times the window-overlap normalisation.
    const float size = static_cast<float>(frameSize);
    const float gain = stretch.gainBase / (size * size);
    const float* __restrict window = shared.window;
    const float* __restrict synthesised = shared.synthesised;
    float* __restrict frame = olaBuffer.data() + olaBase + frameStart;
    overlapAdd<true>(frame, window, synthesised, gain, 0, overlap);
    overlapAdd<false>(frame, window, synthesised, gain, overlap, frameSize);

    readOut(olaBuffer.data() + olaBase, plan.readStart, stretch.ratio, out);

    // The oldest frame shares nothing with any later read: the time line now starts at the
    // next oldest frame.
    olaBase += hopHistory.front();
}

// Before the frame at `frameStart` on the time line is added: when it would run past the
// buffer, the samples that any frame still adds to or reads move back to where they would be
// with the base at the front. Those are the `overlap` samples of the previous frame under the
// new one and the sample before the new frame's start, which the read-out reaches with a
// carried fraction below zero (it is never below -1/2). Everything before them has been read
// for the last time and is left behind. Happens once every few blocks.
void VoiceShifter::makeRoomForFrame(std::size_t frameStart, std::size_t overlap)
{
    if (olaBase + frameStart + frameSize <= olaBuffer.size()) return;
    const std::size_t kept = frameStart - 1;
    const std::size_t count = overlap + 1;
#if defined(__AVX__) && !defined(__aarch64__)
    // A plain forward copy in wide vectors: the library's move takes a string instruction for
    // this size, which is slower here. Forward is safe, the samples moving down by olaBase.
    float* to = olaBuffer.data() + kept;
    const float* from = to + olaBase;
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) storeEight(to + n, loadEight(from + n));
    for (; n < count; ++n) to[n] = from[n];
#else
    std::memmove(olaBuffer.data() + kept, olaBuffer.data() + olaBase + kept, count * sizeof(float));
#endif
    olaBase = 0;
}

}  // namespace velmora
