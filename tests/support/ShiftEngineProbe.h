#pragma once
// The one way tests look inside a ShiftEngine and its VoiceShifters: references to the state
// the engine keeps private, so that a test can arrange an analysis result or read an
// intermediate one directly. Tests only; the engine never uses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "dsp/engine/ShiftEngine.h"

namespace velmora {

// Read and write through a shifter, read only through a const one.
template <bool ReadOnly>
struct VoiceShifterProbeOf {
    template <class T> using Ref = std::conditional_t<ReadOnly, const T&, T&>;
    Ref<VoiceShifter> shifter;

    std::size_t frameSize() const { return shifter.frameSize; }
    Ref<std::vector<std::uint64_t>> hopHistory() const { return shifter.hopHistory; }
    Ref<double> hopRemainder() const { return shifter.hopRemainder; }
    Ref<AlignedFloats> spectrum() const { return shifter.fftIn; }
    const float* stretched() const { return shifter.stretched(); }
};

// Read and write through an engine, read only through a const one.
template <bool ReadOnly>
struct ShiftEngineProbeOf {
    template <class T> using Ref = std::conditional_t<ReadOnly, const T&, T&>;
    Ref<ShiftEngine> engine;

    Ref<AlignedFloats> inputFrame() const { return engine.inputFrame_; }
    Ref<AlignedFloats> window() const { return engine.window_; }
    Ref<AlignedFloats> spectrum() const { return engine.spectrum_; }
    Ref<AlignedFloats> prevSpectrum() const { return engine.prevSpectrum_; }
    Ref<AlignedFloats> power() const { return engine.power_; }
    Ref<std::vector<float>> peakCross() const { return engine.peakCross_; }
    Ref<PeakList> peaks() const { return engine.peaks_; }
    Ref<RotationHistory> rotations() const { return engine.rotations_; }
    // Voice `voice`'s cosine and sine of its rotation at peak `peak` this frame (a voice
    // rendered in it; the engine keeps them in the region pass's order of the voices).
    float peakCos(std::size_t voice, std::size_t peak) const { return engine.peakCos(passPlace(voice))[peak]; }
    float peakSin(std::size_t voice, std::size_t peak) const { return engine.peakSin(passPlace(voice))[peak]; }
    std::size_t passPlace(std::size_t voice) const
    {
        std::size_t r = 0;
        while (r + 1 < kVoiceCount && engine.passOrder_[r] != voice) ++r;
        return r;
    }
    Ref<AlignedFloats> synthesised() const { return engine.synthesised_; }
    Ref<VoiceBlocks> voiceOut() const { return engine.voiceOut_; }
    Ref<VoiceShifter> shifter(std::size_t voice) const { return *engine.shifters_[voice]; }
};

inline ShiftEngineProbeOf<false> probe(ShiftEngine& engine) { return {engine}; }
inline ShiftEngineProbeOf<true> probe(const ShiftEngine& engine) { return {engine}; }
inline ShiftEngineProbeOf<false> probe(const std::unique_ptr<ShiftEngine>& engine) { return {*engine}; }
inline VoiceShifterProbeOf<false> probe(VoiceShifter& shifter) { return {shifter}; }
inline VoiceShifterProbeOf<true> probe(const VoiceShifter& shifter) { return {shifter}; }

}  // namespace velmora
