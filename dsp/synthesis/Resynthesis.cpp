// Peak-locked phase-vocoder resynthesis of each voice: the frame's spectrum is rotated region
// by region (RegionPass.cpp), transformed back, overlap-added with a hop stretched by the
// pitch ratio and read back at that ratio (VoiceFrame.cpp). Here: the order of the steps and
// the per-peak rotations of all the voices side by side in lanes. Audio thread; never
// allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/common/Angles.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/ShiftEngine.h"
#include "dsp/synthesis/FastSinCos.h"

namespace velmora {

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
        rotations.keepVoicesLeftOut(rendering, count);
        rotations.gatherLastRotations(peaks.bins.data(), peaks.size(), rendering, count);
        advanceRotations(rendering, count);
        fastSinCosArray(laneCount(peaks.size()), rotations.nextLanes(), laneCos.data(), laneSin.data());
        rotations.recordFrame(peaks.regionEnds.data(), peaks.size(), rendering, count);
        rotateRegions(rendering, count);
    }
    for (std::size_t v = 0; v < count; ++v) shifters[rendering[v]]->finishFrame(*this, voiceOut[rendering[v]].data());
}

// The rotation history's next lanes: each voice's rotation at each peak, advanced from its
// last one over the hop since the voice's previous frame at the peak's frequency, then
// wrapped. Lanes of voices not rendered hold finite values that nothing uses.
void ShiftEngine::advanceRotations(const std::size_t* voices, std::size_t count)
{
    float hops[kVoiceCount] = {};
    for (std::size_t v = 0; v < count; ++v) hops[voices[v]] = static_cast<float>(shifters[voices[v]]->previousHop());
    FloatLanes hopLanes;
    std::memcpy(&hopLanes, hops, sizeof hopLanes);
    const std::size_t peakCount = peaks.size();
    const float* __restrict omegas = peaks.omegas.data();
    const float* __restrict phaseDeltas = peaks.phaseDeltas.data();
    const float* __restrict last = rotations.lastLanes();
    float* __restrict rotation = rotations.nextLanes();
    for (std::size_t i = 0; i < peakCount; ++i) {
        const FloatLanes advanced =
            fusedMultiplyAdd(broadcast(omegas[i]), hopLanes, broadcast(-phaseDeltas[i])) + loadLanes(last + laneIndex(i));
#if defined(__aarch64__)
        // wrapPhaseNearest in the lanes at once: NEON rounds halves away from zero as
        // std::round does, and x - r 2 pi fused is fma(-r, 2 pi, x).
        const FloatLanes turns = vrndaq_f32(advanced * kInverseTwoPi);
        storeLanes(rotation + laneIndex(i), vfmsq_f32(advanced, turns, broadcast(kTwoPi)));
#else
        storeLanes(rotation + laneIndex(i), advanced);
#endif
    }
#if !defined(__aarch64__)
    // A pass of its own, which the compiler takes eight lanes wide.
    for (std::size_t j = 0; j < laneCount(peakCount); ++j) rotation[j] = wrapPhaseNearest(rotation[j]);
#endif
}

}  // namespace velmora
