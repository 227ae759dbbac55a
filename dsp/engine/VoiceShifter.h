#pragma once
// One voice's phase-vocoder synthesis state inside a ShiftEngine.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/common/PffftResources.h"

namespace velmora {

class ShiftEngine;

struct VoiceShifter {
    std::uint64_t frameSize = 0;
    std::uint64_t binCount = 0;
    std::vector<std::uint64_t> hopHistory;  // synthesis hops of the last blockCount frames, oldest first
    std::vector<float> binPhase;            // per bin: rotation applied in the last frame, radians
    std::vector<float> olaBuffer;           // overlap-add accumulator in stretched time, 3N
    std::vector<float> peakSynthPhase;      // per-frame scratch, one entry per peak
    std::vector<float> peakCos;
    std::vector<float> peakSin;
    double hopRemainder = 0.0;              // rounding remainder of the stretched hop
    FftPlan fftSetup;
    AlignedFloats fftIn;                    // synthesis spectrum, ordered real layout
    AlignedFloats fftOut;                   // synthesised frame
    AlignedFloats fftWork;

    // Builds the state for a frame of blockCount blocks. Throws std::bad_alloc.
    explicit VoiceShifter(std::size_t blockCount);

    // Back to the just-built state: hops of 128, zero phases and overlap-add, no remainder.
    void clear();

    // Resynthesises the engine's current frame at `shiftSemitones` into 128 samples of `out`.
    // Audio thread; never allocates.
    void process(const ShiftEngine& engine, float shiftSemitones, float* out);
};

}  // namespace velmora
