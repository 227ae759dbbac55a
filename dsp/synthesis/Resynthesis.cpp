// Peak-locked phase-vocoder resynthesis of each voice: the frame's spectrum is rotated region
// by region (RegionPass.cpp), transformed back, overlap-added with a hop stretched by the
// pitch ratio and read back at that ratio (VoiceFrame.cpp). Here: the order of the steps and
// the per-peak rotations of all the voices side by side in lanes. Audio thread; never
// allocates.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/common/Angles.h"
#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/ShiftEngine.h"
#include "dsp/synthesis/FastSinCos.h"

namespace velmora {

#if !defined(__aarch64__)
namespace {

// The lanes of the pass's voices, four to a peak: lane r takes voice passOrder[r]'s.
#if defined(__AVX__)
using PassOrderLanes = __m256i;
PassOrderLanes passOrderLanes(const std::array<std::size_t, kVoiceCount>& passOrder)
{
    const auto lane = [&](std::size_t r) { return static_cast<int>(passOrder[r]); };
    return _mm256_setr_epi32(lane(0), lane(1), lane(2), lane(3), lane(0), lane(1), lane(2), lane(3));
}
EightFloats inPassOrder(EightFloats lanes, PassOrderLanes order) { return _mm256_permutevar_ps(lanes, order); }
#else
using PassOrderLanes = std::array<std::size_t, kVoiceCount>;
PassOrderLanes passOrderLanes(const std::array<std::size_t, kVoiceCount>& passOrder) { return passOrder; }
EightFloats inPassOrder(EightFloats lanes, const PassOrderLanes& order)
{
    return EightFloats{lanes[order[0]],     lanes[order[1]],     lanes[order[2]],     lanes[order[3]],
                       lanes[4 + order[0]], lanes[4 + order[1]], lanes[4 + order[2]], lanes[4 + order[3]]};
}
#endif

// values[0] in the lower four lanes and values[1] in the upper four: with AVX one 64-bit
// broadcast of the pair and one permute within each half.
EightFloats eachOfTwo(const float* values)
{
#if defined(__AVX__)
    double pair;
    std::memcpy(&pair, values, sizeof pair);
    return _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_set1_pd(pair)), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
#else
    return joinHalves(broadcast(values[0]), broadcast(values[1]));
#endif
}

}  // namespace
#endif

void ShiftEngine::renderVoices()
{
    std::size_t rendering[kVoiceCount];
    std::size_t count = 0;
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) {
        if (voiceActive_[voice] != 0) {
            rendering[count++] = voice;
        } else {
            voiceOut_[voice].fill(0.0f);
        }
    }
    if (count == 0) return;
    for (std::size_t r = 0; r < count; ++r) shifters_[rendering[r]]->beginFrame(voiceShift_[rendering[r]]);
    if (peaks_.empty()) {
        for (std::size_t r = 0; r < count; ++r) {
            float* spectrum = shifters_[rendering[r]]->spectrum();
            std::fill(spectrum, spectrum + frameSize_, 0.0f);
        }
    } else {
        // Every voice's rotations in one set of passes, the voices side by side in lanes: the
        // peaks and regions are the same for all of them.
        orderByLimit(rendering, count);
        rotations_.keepVoicesLeftOut(rendering, count);
        // advanceRotations reads them in place when the lanes hold every voice's.
        if (!rotations_.lastInHistory(rendering, count))
            rotations_.gatherLastRotations(peaks_.bins.data(), peaks_.size(), rendering, count);
        advanceRotations(rendering, count);
        rotations_.recordFrame(peaks_.regionEnds.data(), peaks_.size(), rendering, count);
        rotateRegions(count);
    }
    const SharedSynthesis shared{window_.data(), synthesised_.data(), fftWork_.data()};
    for (std::size_t r = 0; r < count; ++r) shifters_[rendering[r]]->finishFrame(shared, voiceOut_[rendering[r]].data());
}

// passOrder_: the voices rendering, in falling order of their limits.
void ShiftEngine::orderByLimit(const std::size_t* rendering, std::size_t count)
{
    // An insertion sort, stable, which never allocates.
    std::copy(rendering, rendering + count, passOrder_.begin());
    for (std::size_t r = 1; r < count; ++r) {
        const auto limitAt = [&](std::size_t q) { return shifters_[passOrder_[q]]->limit(); };
        for (std::size_t q = r; q > 0 && limitAt(q) > limitAt(q - 1); --q) std::swap(passOrder_[q], passOrder_[q - 1]);
    }
}

// The rotation history's next lanes: each voice's rotation at each peak, advanced from its
// last one over the hop since the voice's previous frame at the peak's frequency, then
// wrapped; and their cosines and sines, the turns, by voice (the region pass picks each
// voice's turns of a few consecutive peaks at once). Lanes of voices not rendered hold
// finite values that nothing uses.
void ShiftEngine::advanceRotations(const std::size_t* voices, std::size_t count)
{
    float hops[kVoiceCount] = {};
    for (std::size_t r = 0; r < count; ++r) hops[voices[r]] = static_cast<float>(shifters_[voices[r]]->previousHop());
    FloatLanes hopLanes;
    std::memcpy(&hopLanes, hops, sizeof hopLanes);
    const std::size_t peakCount = peaks_.size();
    const float* __restrict omegas = peaks_.omegas.data();
    const float* __restrict phaseDeltas = peaks_.phaseDeltas.data();
    const float* __restrict last = rotations_.lastLanes();
    float* __restrict rotation = rotations_.nextLanes();
#if defined(__aarch64__)
    // Where each voice's turns go: the rendered ones in the pass's order, the others (whose
    // lanes are computed all the same) in the places after them.
    float* turnsOfVoice[kVoiceCount];
    {
        std::size_t spare = count;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            std::size_t r = 0;
            while (r < count && passOrder_[r] != v) ++r;
            turnsOfVoice[v] = peakCos(r < count ? r : spare++);
        }
    }
    // Peak i's rotations advanced over the hop from the last ones, `from`, wrapped and kept;
    // and their cosines and sines while they are in registers.
    const auto turnPeak = [&](std::size_t i, const float* from) {
        const FloatLanes advanced =
            fusedMultiplyAdd(broadcast(omegas[i]), hopLanes, broadcast(-phaseDeltas[i])) + loadLanes(from);
        // wrapPhaseNearest in the lanes at once: NEON rounds halves away from zero as
        // std::round does, and x - r 2 pi fused is fma(-r, 2 pi, x).
        const FloatLanes turns = vrndaq_f32(advanced * kInverseTwoPi);
        const FloatLanes wrapped = vfmsq_f32(advanced, turns, broadcast(kTwoPi));
        storeLanes(rotation + laneIndex(i), wrapped);
        return fastSinCosLanes(wrapped);
    };
    // Four peaks' turns (voice v in lane v) transposed, so that each voice's four are one
    // vector, and stored at `offset` into each voice's turns.
    const auto storeByVoice = [&](const FloatLanes* peaks, std::size_t at) {
        const float32x4_t even01 = vtrn1q_f32(peaks[0], peaks[1]);
        const float32x4_t odd01 = vtrn2q_f32(peaks[0], peaks[1]);
        const float32x4_t even23 = vtrn1q_f32(peaks[2], peaks[3]);
        const float32x4_t odd23 = vtrn2q_f32(peaks[2], peaks[3]);
        const auto low = [](float32x4_t a, float32x4_t b) {
            return vreinterpretq_f32_f64(vzip1q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(b)));
        };
        const auto high = [](float32x4_t a, float32x4_t b) {
            return vreinterpretq_f32_f64(vzip2q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(b)));
        };
        storeLanes(turnsOfVoice[0] + at, low(even01, even23));
        storeLanes(turnsOfVoice[1] + at, low(odd01, odd23));
        storeLanes(turnsOfVoice[2] + at, high(even01, even23));
        storeLanes(turnsOfVoice[3] + at, high(odd01, odd23));
    };
    const auto advanceFrom = [&](auto lastOf) {
        std::size_t i = 0;
        for (; i + 4 <= peakCount; i += 4) {
            FloatLanes cosines[4];
            FloatLanes sines[4];
            for (std::size_t j = 0; j < 4; ++j) {
                const CosSinLanes<FloatLanes> turned = turnPeak(i + j, lastOf(i + j));
                cosines[j] = turned.cosine;
                sines[j] = turned.sine;
            }
            storeByVoice(cosines, i);
            storeByVoice(sines, kTurnStride + i);
        }
        for (; i < peakCount; ++i) {
            const CosSinLanes<FloatLanes> turned = turnPeak(i, lastOf(i));
            for (std::size_t v = 0; v < kVoiceCount; ++v) {
                turnsOfVoice[v][i] = turned.cosine[v];
                turnsOfVoice[v][kTurnStride + i] = turned.sine[v];
            }
        }
    };
#else
    // Two peaks side by side in eight lanes, advanced and wrapped in one pass. The cosines
    // and sines get a pass of their own afterwards: in this one their long chains of fused
    // multiply-adds would fill the processor's window and keep the peaks from overlapping.
    const EightFloats hopPair = joinHalves(hopLanes, hopLanes);
    const auto advanceFrom = [&](auto lastOf) {
        // Two peaks' rotations from their frequencies and phase advances, each in four lanes,
        // and their last rotations.
        const auto wrappedPair = [&](EightFloats omega, EightFloats delta, const float* from, const float* nextFrom) {
            const EightFloats lastPair = joinHalves(loadLanes(from), loadLanes(nextFrom));
            return wrapPhaseNearest(fusedMultiplyAdd(omega, hopPair, -delta) + lastPair);
        };
        std::size_t i = 0;
        for (; i + 1 < peakCount; i += 2) {
            storeEight(rotation + laneIndex(i),
                       wrappedPair(eachOfTwo(omegas + i), eachOfTwo(phaseDeltas + i), lastOf(i), lastOf(i + 1)));
        }
        if (i < peakCount) {
            // The last of an odd count: its lanes twice, the upper four not stored.
            const EightFloats wrapped = wrappedPair(eightOf(omegas[i]), eightOf(phaseDeltas[i]), lastOf(i), lastOf(i));
            storeLanes(rotation + laneIndex(i), lowHalf(wrapped));
        }
    };
#endif
    if (rotations_.lastInHistory(voices, count)) {
        // renderVoices gathered nothing: the last rotations are read where they lie, in the
        // history's lanes of each peak's region in the last mapped frame.
        const float* __restrict history = rotations_.historyLanes().data();
        const std::uint32_t* __restrict map = rotations_.regionMapOfBins();
        const std::uint32_t* __restrict bins = peaks_.bins.data();
        advanceFrom([&](std::size_t i) { return history + laneIndex(map[bins[i]]); });
    } else {
        advanceFrom([&](std::size_t i) { return last + laneIndex(i); });
    }
#if !defined(__aarch64__)
    turnsByVoice(rotation, peakCount, count);
#endif
}

#if !defined(__aarch64__)
// The turns of the peaks' rotations (lanes by peak, the voices side by side) by voice: eight
// peaks at a time, their lanes transposed so that each voice's eight rotations are one
// vector, the cosines and sines of the voices rendered made from it. The lanes past the last
// peak (up to seven of them) are finite values too, and their turns are never picked; a frame
// has at most N/4 peaks, so they lie well within the lanes and the turns' rows.
void ShiftEngine::turnsByVoice(const float* rotation, std::size_t peakCount, std::size_t count)
{
    // First the rotations by voice, eight peaks at a time: each peak's four lanes put in the
    // pass's order, then transposed, so that each voice's eight rotations are one vector.
    // They wait in the voices' cosine places.
    const PassOrderLanes order = passOrderLanes(passOrder_);
    float* __restrict turns = peakCos(0);
    for (std::size_t i = 0; i < peakCount; i += 8) {
        const float* at = rotation + laneIndex(i);
        // Peaks i + j and i + j + 4 in one vector each.
        const auto peaksAt = [&](std::size_t j) {
            return inPassOrder(joinHalves(loadLanes(at + 4 * j), loadLanes(at + 4 * j + 16)), order);
        };
        const EightFloats r0 = peaksAt(0);
        const EightFloats r1 = peaksAt(1);
        const EightFloats r2 = peaksAt(2);
        const EightFloats r3 = peaksAt(3);
        const EightFloats t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
        const EightFloats t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
        const EightFloats t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
        const EightFloats t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
        storeEight(turns + i, __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13));
        storeEight(turns + 2 * kTurnStride + i, __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15));
        storeEight(turns + 4 * kTurnStride + i, __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13));
        storeEight(turns + 6 * kTurnStride + i, __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15));
    }
    // Then each voice's cosines and sines in a pass of its own, the cosines over the
    // rotations they are made from.
    for (std::size_t r = 0; r < count; ++r) {
        float* cosines = turns + 2 * kTurnStride * r;
        float* sines = cosines + kTurnStride;
        for (std::size_t i = 0; i < peakCount; i += 8) {
            const CosSinLanes<EightFloats> turned = fastSinCosLanes(loadEight(cosines + i));
            storeEight(cosines + i, turned.cosine);
            storeEight(sines + i, turned.sine);
        }
    }
}
#endif

}  // namespace velmora
