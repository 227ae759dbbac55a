#pragma once
// Fundamental-frequency estimate from the spectral peaks and the note tracker that turns it
// into a stable MIDI note with hysteresis and a confirmation count.
// Audio thread (inside the block processor); never allocates.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora {

class PeakList;

struct PitchTracker {
    // Settings, fixed after instantiation.
    float minFrequency = 70.0f;     // Hz: lowest peak considered
    float maxFundamental = 1500.0f; // Hz: highest fundamental accepted
    float maxFrequency = 5000.0f;   // Hz: highest peak considered
    float hysteresis = 0.65f;       // semitones around stableNote that do not change it
    std::uint64_t confirmBlocks = 5;
    float relativePower = 0.1f;     // fundamental must reach this share of the strongest peak
    float powerFloor = 0.00001f;    // strongest peak below this: no pitch
    float hzPerRadian = 7639.437f;  // sample rate / 2 pi; replaced at instantiation

    // Tracking state.
    std::int32_t stableNote = -1;   // MIDI note, -1 for none
    std::int32_t candidateNote = -1;
    std::uint64_t candidateCount = 0;

    // Pitch in Hz of the peaks of a frame of `frameSize` samples, or nothing. Reads only. The
    // peaks are the analysis's: rising bins, each omega within pi/128 radians per sample of
    // its bin's centre, so that the peaks far above maxFrequency need not be looked at.
    std::optional<float> estimatePitch(const PeakList& peaks, std::size_t frameSize) const;

    // Advances the note tracker by one block.
    void update(std::optional<float> pitchHz);

    // No tracked note and no candidate, as after a reset.
    void forgetNote()
    {
        stableNote = -1;
        candidateNote = -1;
        candidateCount = 0;
    }
};

}  // namespace velmora
