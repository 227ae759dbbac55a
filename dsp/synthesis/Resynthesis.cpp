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

}  // namespace velmora
