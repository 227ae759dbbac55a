#pragma once
// The spectral pitch shifter for one frame size: analysis of the input frame, the four
// voices' synthesis state and the 128-sample blocks exchanged with the run loop.
// Built at instantiation (create throws std::bad_alloc); every other member function runs on
// the audio thread and never allocates.

#include <algorithm>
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

// One 128-sample block per voice, as the engine renders them.
using VoiceBlocks = std::array<std::array<float, kBlockSize>, kVoiceCount>;

class ShiftEngine {
public:
    // A complete engine for frames of `blockCount` blocks. Throws std::bad_alloc.
    static std::unique_ptr<ShiftEngine> create(std::size_t blockCount);

    // Builds the analysis side (sizes, frame, window, spectra, peaks, rotation lanes, the
    // shared transform buffers). Throws std::bad_alloc.
    void configure(std::size_t blockCount);

    // Back to the just-built state (analysis, shifters, exchange blocks).
    void clear();
    // Back to the just-built state for one voice's shifter and output block.
    void clearVoice(std::size_t voice);
    // Cleared, then given the block `outgoing` has collected and its fill, so that the block
    // is analysed here at the same place in the stream (an engine switch).
    void takeOver(const ShiftEngine& outgoing);

    // Block steps, in the order the block processor calls them.
    void pushBlock();     // the input block, unanalysable samples as 0, replaces the frame's oldest block
    void analyse();       // window, forward transform, spectrum swap, power
    void findPeaks();     // peaks with regions, phase advance and instantaneous frequency
    void renderVoices();  // every active voice into its output block, zeros for the others

    // Frames of blockCount() blocks: frameSize() = 128 blockCount() samples, which is also the
    // engine's latency, and binCount() = frameSize() / 2.
    std::size_t blockCount() const { return blockCount_; }
    std::size_t frameSize() const { return frameSize_; }
    std::size_t binCount() const { return binCount_; }

    // The run loop's side of the input block: samples collected so far, which is also the
    // read position in the output blocks.
    std::size_t inputFill() const { return inputFill_; }
    void setInputFill(std::size_t fill) { inputFill_ = fill; }
    // `count` more samples at the fill position, count <= 128 - inputFill(). True when they
    // complete the block, the fill then starting again at 0.
    bool writeInput(const float* samples, std::size_t count)
    {
        std::copy_n(samples, count, inputBlock_.data() + inputFill_);
        inputFill_ += count;
        if (inputFill_ < kBlockSize) return false;
        inputFill_ = 0;
        return true;
    }
    const std::array<float, kBlockSize>& inputBlock() const { return inputBlock_; }

    // What the next renderVoices does with a voice: render it (at `shiftSemitones`) or give
    // it a block of zeros.
    void setVoiceActive(std::size_t voice, bool active) { voiceActive_[voice] = active ? 1 : 0; }
    void setVoiceShift(std::size_t voice, float shiftSemitones) { voiceShift_[voice] = shiftSemitones; }
    // The voices' blocks of the last renderVoices.
    const VoiceBlocks& voiceOut() const { return voiceOut_; }

    // The analysis of the last frame: its spectrum in the ordered real layout [DC, Nyquist,
    // re1, im1, ...], |X_k|^2 for k = 1 ... N/2 - 1 (entry 0 stays 0), and its peaks.
    const AlignedFloats& spectrum() const { return spectrum_; }
    const AlignedFloats& power() const { return power_; }
    const PeakList& peaks() const { return peaks_; }

    // The frame's turns (cosines and sines of the rotations) by voice, the voices in the
    // region pass's order: the r-th voice's cosine at peak i is peakCos(r)[i], its sine
    // peakSin(r)[i], kTurnStride further on. Room for every peak of the larger engine, and
    // for a read of four or a write of eight from any of them.
    static constexpr std::size_t kTurnStride = 64 * kEngineBlockCounts[0] + 8;

private:
    // Tests arrange and inspect the state through this one view (tests/support/ShiftEngineProbe.h).
    template <bool ReadOnly> friend struct ShiftEngineProbeOf;

    std::uint64_t blockCount_ = 0;
    std::uint64_t frameSize_ = 0;  // N = 128 * blockCount
    std::uint64_t binCount_ = 0;   // N / 2
    AlignedFloats inputFrame_;         // last N input samples as a ring, oldest at inputFrameStart_
    std::size_t inputFrameStart_ = 0;  // a multiple of 128; each block overwrites the oldest 128
    AlignedFloats window_;             // symmetric Hann window, N
    AlignedFloats spectrum_;           // ordered real layout: [DC, Nyquist, re1, im1, ...]
    AlignedFloats prevSpectrum_;       // the previous block's spectrum
    AlignedFloats power_;              // |X_k|^2 for k = 1 ... N/2 - 1; entry 0 stays 0
    std::vector<float> peakCross_;     // per peak: re at [i], im at [binCount + i] of X * conj(P)
    PeakList peaks_;                   // capacity binCount, rising bin order
    RotationHistory rotations_;        // the voices' last rotations, and this frame's lanes of them
    std::vector<float> turns_;         // per voice its peakCos, then its peakSin, kTurnStride each
    // The voices rendering this frame in falling order of their limits (ties in voice order):
    // the order of the turns and of the region pass, whose voices still sounding in a stretch
    // of bins are then always the first few.
    std::array<std::size_t, kVoiceCount> passOrder_{};
    FftPlan fftSetup_;
    AlignedFloats transformLayout_;    // the forward transform in the library's own layout
    AlignedFloats fftWork_;            // work area of every transform, the voices' too
    AlignedFloats synthesised_;        // the inverse transform of the voice being finished (and the windowed frame)
    std::array<std::unique_ptr<VoiceShifter>, kVoiceCount> shifters_;
    std::array<float, kVoiceCount> voiceShift_{};           // semitones rendered this block
    std::array<std::uint8_t, kVoiceCount> voiceActive_{};   // voice renders this block
    VoiceBlocks voiceOut_{};
    std::array<float, kBlockSize> inputBlock_{};
    std::uint64_t inputFill_ = 0;  // samples in inputBlock_; also the read position in voiceOut_

    std::size_t scanPeaks();  // writes the peak bins into peaks_.bins, returns their count
    // The steps of renderVoices that work on the voices voices[0 ... count - 1] together:
    // each voice's rotation at each peak advanced from its last one, and the region pass,
    // which rotates every region of the spectrum into their synthesis spectra and maps the
    // frame's regions.
    void advanceRotations(const std::size_t* voices, std::size_t count);
    void rotateRegions(std::size_t count);  // the first `count` voices of passOrder_
    void orderByLimit(const std::size_t* rendering, std::size_t count);
#if !defined(__aarch64__)
    void turnsByVoice(const float* rotation, std::size_t peakCount, std::size_t count);
#endif
    float* peakCos(std::size_t r) { return turns_.data() + 2 * kTurnStride * r; }
    const float* peakCos(std::size_t r) const { return turns_.data() + 2 * kTurnStride * r; }
    const float* peakSin(std::size_t r) const { return peakCos(r) + kTurnStride; }
};

}  // namespace velmora
