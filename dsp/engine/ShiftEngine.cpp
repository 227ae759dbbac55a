/*
 * Builds, resets and hands over the pitch engine's state; no audio is processed here. create()
 * sizes the analysis buffers through configure() and then gives each voice its own shifter.
 * Clearing only refills or rewinds what those two built, so it can run between blocks without
 * allocating.
 */
#include "dsp/engine/ShiftEngine.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/Angles.h"

namespace velmora {

// With 8 blocks the frame is 1024 samples, the accumulator holds 4096, and the eight starting hops
// of 128 add up to exactly one frame.
VoiceShifter::VoiceShifter(std::size_t blockCount)
    : frameSize(kBlockSize * blockCount),
      binCount(frameSize / 2),
      hopHistory(blockCount, kBlockSize),
      olaBuffer(4 * frameSize, 0.0f),
      olaBase(0),
      hopRemainder(0.0),
      fftSetup(frameSize),
      fftIn(frameSize)
{
}

void VoiceShifter::clear()
{
    std::fill(hopHistory.begin(), hopHistory.end(), kBlockSize);
    std::fill(olaBuffer.begin(), olaBuffer.end(), 0.0f);
    olaBase = 0;
    hopRemainder = 0.0;
}

std::unique_ptr<ShiftEngine> ShiftEngine::create(std::size_t blockCount)
{
    auto engine = std::make_unique<ShiftEngine>();
    engine->configure(blockCount);
    // The exchange blocks, shifts and fill start at zero (their initialisers); every voice
    // renders until the first block says otherwise.
    for (auto& shifter : engine->shifters_) shifter = std::make_unique<VoiceShifter>(blockCount);
    engine->voiceActive_.fill(1);
    return engine;
}

void ShiftEngine::configure(std::size_t blocks)
{
    blockCount_ = blocks;
    frameSize_ = kBlockSize * blocks;
    // Half the frame size, as a block is 128 samples: 8 blocks give 512 bins.
    binCount_ = 64 * blocks;
    inputFrame_ = AlignedFloats(frameSize_);
    std::fill(inputFrame_.begin(), inputFrame_.end(), 0.0f);
    inputFrameStart_ = 0;
    window_ = AlignedFloats(frameSize_);
    spectrum_ = AlignedFloats(frameSize_);
    prevSpectrum_ = AlignedFloats(frameSize_);
    std::fill(spectrum_.data(), spectrum_.data() + frameSize_, 0.0f);
    std::fill(prevSpectrum_.data(), prevSpectrum_.data() + frameSize_, 0.0f);
    power_ = AlignedFloats(binCount_);
    std::fill(power_.begin(), power_.end(), 0.0f);
    fftSetup_ = FftPlan(frameSize_);
    transformLayout_ = AlignedFloats(frameSize_);
    fftWork_ = AlignedFloats(frameSize_);
    synthesised_ = AlignedFloats(frameSize_);

    // Symmetric Hann: N - 1 in the denominator, so both ends are 0 and the middle pair equal.
    const float step = kTwoPi / static_cast<float>(frameSize_ - 1);
    for (std::size_t n = 0; n < frameSize_; ++n) {
        window_[n] = (1.0f - std::cos(static_cast<float>(n) * step)) * 0.5f;
    }
    // Reserved for the full bin count now, so that filling the list later need not allocate.
    peaks_.reserve(binCount_);
    peaks_.clear();
    peakCross_.assign(2 * binCount_, 0.0f);
    rotations_.configure(binCount_);
    turns_.assign(2 * kTurnStride * kVoiceCount, 0.0f);
}

void ShiftEngine::clearVoice(std::size_t voice)
{
    // Only create() fills the shifter pointers, so an engine that has merely been configured must
    // not be cleared.
    shifters_[voice]->clear();
    rotations_.clearVoice(voice);
    voiceOut_[voice].fill(0.0f);
}

// The voices' active flags and shifts are settings, not signal state, and survive this.
void ShiftEngine::clear()
{
    std::fill(inputFrame_.begin(), inputFrame_.end(), 0.0f);
    inputFrameStart_ = 0;
    std::fill(spectrum_.data(), spectrum_.data() + frameSize_, 0.0f);
    std::fill(prevSpectrum_.data(), prevSpectrum_.data() + frameSize_, 0.0f);
    std::fill(power_.begin(), power_.end(), 0.0f);
    peaks_.clear();
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) clearVoice(voice);
    inputBlock_.fill(0.0f);
    inputFill_ = 0;
}

void ShiftEngine::takeOver(const ShiftEngine& outgoing)
{
    // This must come before the copies, since it zeroes both; `outgoing` must therefore be another
    // engine.
    clear();
    inputBlock_ = outgoing.inputBlock_;
    // With a fill of 40, the next 88 samples complete the block, and until then the voices read
    // zeros from position 40.
    inputFill_ = outgoing.inputFill_;
}

}  // namespace velmora
