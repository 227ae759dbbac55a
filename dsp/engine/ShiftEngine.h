#pragma once
// The spectral pitch shifter for one frame size: analysis of the input frame, the four
// voices' synthesis state and the 128-sample blocks exchanged with the run loop.
// Built at instantiation (create throws std::bad_alloc); every other member function runs on
// the audio thread and never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/common/Constants.h"
#include "dsp/common/PffftResources.h"
#include "dsp/engine/PeakList.h"
#include "dsp/engine/RotationHistory.h"
#include "dsp/engine/VoiceShifter.h"

namespace velmora {

class ShiftEngine {
public:
    std::uint64_t blockCount = 0;
    std::uint64_t frameSize = 0;  // N = 128 * blockCount; also the engine's latency in samples
    std::uint64_t binCount = 0;   // N / 2
    std::vector<float> inputFrame;    // last N input samples as a ring, oldest at inputFrameStart
    std::size_t inputFrameStart = 0;  // a multiple of 128; each block overwrites the oldest 128
    std::vector<float> window;        // symmetric Hann window, N
    AlignedFloats spectrum;           // ordered real layout: [DC, Nyquist, re1, im1, ...]
    AlignedFloats prevSpectrum;       // the previous block's spectrum
    std::vector<float> power;         // |X_k|^2 for k = 1 ... N/2 - 1; entry 0 stays 0
    std::vector<float> peakCross;     // per peak: re at [j], im at [binCount + j] of X * conj(P)
    PeakList peaks;                   // capacity binCount, rising bin order
    RotationHistory rotations;        // the voices' last rotations, and this frame's lanes of them
    // The voices' per-peak work side by side: voice v at peak i is entry laneIndex(i, v).
    std::vector<float> laneCos;       // this frame's rotations' cosines
    std::vector<float> laneSin;       // and sines
    FftPlan fftSetup;
    AlignedFloats fftIn;              // the windowed frame
    AlignedFloats fftWork;            // work area of every transform, the voices' too
    AlignedFloats synthesised;        // the inverse transform of the voice being finished (and scratch of the forward one)
    std::array<std::unique_ptr<VoiceShifter>, kVoiceCount> shifters;
    std::array<float, kVoiceCount> voiceShift{};           // semitones rendered this block
    std::array<std::uint8_t, kVoiceCount> voiceActive{};   // voice renders this block
    std::array<std::array<float, kBlockSize>, kVoiceCount> voiceOut{};
    std::array<float, kBlockSize> inputBlock{};
    std::uint64_t inputFill = 0;  // samples in inputBlock; also the read position in voiceOut

    // A complete engine for frames of `blockCount` blocks. Throws std::bad_alloc.
    static std::unique_ptr<ShiftEngine> create(std::size_t blockCount);

    // Builds the analysis side (blockCount ... synthesised). Throws std::bad_alloc.
    void configure(std::size_t blockCount);

    // Back to the just-built state (analysis, shifters, exchange blocks).
    void clear();
    // Back to the just-built state for one voice's shifter and output block.
    void clearVoice(std::size_t voice);
    // Cleared, then given the block `outgoing` has collected and its fill, so that the block
    // is analysed here at the same place in the stream (an engine switch).
    void takeOver(const ShiftEngine& outgoing);

    // Block steps, in the order the block processor calls them.
    void pushBlock();     // inputBlock replaces the oldest block of inputFrame
    void analyse();       // window, forward transform, spectrum swap, power
    void findPeaks();     // peaks with regions, phase advance and instantaneous frequency
    void renderVoices();  // every active voice into its voiceOut block, zeros for the others

private:
    std::size_t scanPeaks();  // writes the peak bins into peaks.bins, returns their count
    // The steps of renderVoices that work on the voices voices[0 ... count - 1] together:
    // each voice's rotation at each peak advanced from its last one, and the region pass,
    // which rotates every region of the spectrum into their synthesis spectra and maps the
    // frame's regions.
    void advanceRotations(const std::size_t* voices, std::size_t count);
    void rotateRegions(const std::size_t* voices, std::size_t count);
};

}  // namespace velmora
