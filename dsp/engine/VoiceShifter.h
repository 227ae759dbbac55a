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
    // Overlap-add accumulator in stretched time, 4N. The stretched samples start at olaBase
    // (index 0 of the stretched time line): each block moves the base on instead of moving
    // the samples down, and the live samples move back to the front only when the next frame
    // would not fit behind the base any more.
    std::vector<float> olaBuffer;
    std::size_t olaBase = 0;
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

    // The stretched time line: element 0 is where the oldest frame still in use starts.
    const float* stretched() const { return olaBuffer.data() + olaBase; }

private:
    void makeRoomForFrame(std::size_t frameEnd, std::size_t liveLength);
    void rotateRegions(const ShiftEngine& engine, std::size_t limit);
};

}  // namespace velmora
