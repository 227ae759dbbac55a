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
    // The rotations of the last frame that had peaks, one per region, radians, and that
    // frame's region ends: together they give every bin's last rotation. historyMap is the
    // engine's region map of that frame, 0 when there is none (just built or cleared: every
    // bin's last rotation is then 0).
    std::vector<float> historyRotation;
    std::vector<std::uint32_t> historyEnds;
    std::size_t historyCount = 0;
    std::uint64_t historyMap = 0;
    // Overlap-add accumulator in stretched time, 4N. The stretched samples start at olaBase
    // (index 0 of the stretched time line): each block moves the base on instead of moving
    // the samples down, and the live samples move back to the front only when the next frame
    // would not fit behind the base any more.
    std::vector<float> olaBuffer;
    std::size_t olaBase = 0;
    std::vector<float> peakSynthPhase;      // scratch, one entry per peak
    std::vector<float> peakCos;
    std::vector<float> peakSin;
    double hopRemainder = 0.0;              // rounding remainder of the stretched hop
    FftPlan fftSetup;
    AlignedFloats fftIn;                    // synthesis spectrum, ordered real layout

    // Builds the state for a frame of blockCount blocks. Throws std::bad_alloc.
    explicit VoiceShifter(std::size_t blockCount);

    // Back to the just-built state: hops of 128, zero phases and overlap-add, no remainder.
    void clear();

    // Resynthesises the engine's current frame at `shiftSemitones` into 128 samples of `out`.
    // Audio thread; never allocates.
    void process(ShiftEngine& engine, float shiftSemitones, float* out);

    // The rotation bin `bin` (1 ... N/2 - 1) received in the last frame that had peaks, 0 if
    // none did since the shifter was cleared. Any thread; not used by the audio path.
    float lastRotationAt(std::size_t bin) const;

    // process in three steps, so that the engine can run the middle one for all its voices in
    // one pass over the regions: beginFrame (hops, limit, the peaks' rotations), then
    // rotateRegions over this shifter among others, then finishFrame (inverse transform,
    // overlap-add, read-out into 128 samples of `out`). Audio thread; never allocate.
    // Unless `previousMap` is 0, engine.previousRegion holds per peak its region in the engine's
    // map number previousMap, which a shifter whose history is that map uses instead of
    // looking the peaks up in its own history.
    // The frame's rotations become the history under the number `currentMap`.
    void beginFrame(const ShiftEngine& engine, float shiftSemitones, std::uint64_t previousMap,
                    std::uint64_t currentMap);
    void finishFrame(ShiftEngine& engine, float* out);
    // The synthesis spectra of `count` shifters (1 ... kVoiceCount) that began the engine's
    // current frame, which has at least one peak.
    static void rotateRegions(const ShiftEngine& engine, VoiceShifter* const* shifters, std::size_t count);

    // The stretched time line: element 0 is where the oldest frame still in use starts.
    const float* stretched() const { return olaBuffer.data() + olaBase; }

private:
    // What beginFrame worked out for the rest of the frame.
    struct FramePlan {
        float readStart = 0.0f;        // first read position on the stretched time line
        float readStep = 1.0f;         // read-out step r
        float gainBase = 0.0f;         // overlap normalisation before the transform's 1 / N^2
        std::uint64_t frameStart = 0;  // where the new frame goes on the time line
        std::uint64_t previousHop = 0; // hop from the previous frame to this one
        std::size_t limit = 0;         // bins from here up are cut
    };
    FramePlan plan;

    void makeRoomForFrame(std::size_t frameEnd, std::size_t liveLength);
    void gatherLastRotations(const ShiftEngine& engine, std::uint64_t previousMap, float* rotation) const;
};

}  // namespace velmora
