#pragma once
// One voice's phase-vocoder synthesis state inside a ShiftEngine.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/common/PffftResources.h"

namespace velmora {

// Stretch of one frame for a shift in semitones: the synthesis hop H in stretched samples,
// the read-out step r = H / 128, and H * 8/3, the inverse of the mean squared Hann window
// per hop, before the transform's 1 / N^2.
struct Stretch {
    double hop;
    float ratio;
    float gainBase;
};

// What the voices of one engine share when their frames are finished, one voice after
// another: the analysis window, and the inverse transform's output and work area (fewer
// buffers for the cache to hold).
struct SharedSynthesis {
    const float* window;  // N
    float* synthesised;   // N, the inverse transform of the voice being finished
    float* work;          // the transform's work area, N
};

class VoiceShifter {
public:
    // Builds the state for a frame of blockCount blocks. Throws std::bad_alloc.
    explicit VoiceShifter(std::size_t blockCount);

    // Back to the just-built state: hops of 128, zero overlap-add, no remainder (the engine
    // clears the voice's last rotations with it).
    void clear();

    // A voice's frame, in the steps the engine runs for all its voices: beginFrame (hops,
    // limit, read positions, at `shiftSemitones`), the engine's per-peak rotations and region
    // pass into spectrum(), then finishFrame (inverse transform, overlap-add, read-out into
    // 128 samples of `out`). Audio thread; never allocate.
    void beginFrame(float shiftSemitones);
    void finishFrame(const SharedSynthesis& shared, float* out);

    // The synthesis spectrum of the frame begun, in the transform library's own layout
    // (TransformLayout.h), N floats.
    float* spectrum() { return fftIn.data(); }

    // Bins from here up are cut in the frame begun (those that would land above Nyquist).
    std::size_t limit() const { return limitBin; }

    // Hop from the previous frame to the one begun, in samples.
    std::uint64_t previousHop() const { return plan.previousHop; }

    // The stretched time line: element 0 is where the oldest frame still in use starts. Only
    // the samples from the one before the next frame's start on hold the sums; those before it
    // are never read or added to again, and are not kept when the samples move.
    const float* stretched() const { return olaBuffer.data() + olaBase; }

private:
    // Tests arrange and inspect the state through this one view (tests/support/ShiftEngineProbe.h).
    template <bool ReadOnly> friend struct VoiceShifterProbeOf;

    std::uint64_t frameSize = 0;
    std::uint64_t binCount = 0;
    std::vector<std::uint64_t> hopHistory;  // synthesis hops of the last blockCount frames, oldest first
    // Overlap-add accumulator in stretched time, 4N. The stretched samples start at olaBase
    // (index 0 of the stretched time line): each block moves the base on instead of moving
    // the samples down, and the live samples move back towards the front only when the next
    // frame would not fit behind the base any more.
    std::vector<float> olaBuffer;
    std::size_t olaBase = 0;
    double hopRemainder = 0.0;              // rounding remainder of the stretched hop
    FftPlan fftSetup;
    AlignedFloats fftIn;                    // synthesis spectrum, the transform's own layout

    // What beginFrame worked out for the rest of the frame.
    struct FramePlan {
        float readStart = 0.0f;        // first read position on the stretched time line
        std::uint64_t frameStart = 0;  // where the new frame goes on the time line
        std::uint64_t previousHop = 0; // hop from the previous frame to this one
    };
    FramePlan plan;
    // The stretch and the cut for the shift last begun, kept while the shift stays the same.
    float stretchShift = std::numeric_limits<float>::quiet_NaN();
    Stretch stretch{};
    std::size_t limitBin = 0;  // bins from here up are cut

    void makeRoomForFrame(std::size_t frameStart, std::size_t overlap);
};

}  // namespace velmora
