#include "dsp/engine/ShiftEngine.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/Angles.h"

namespace velmora {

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
    for (auto& shifter : engine->shifters) shifter = std::make_unique<VoiceShifter>(blockCount);
    engine->voiceActive.fill(1);
    return engine;
}

void ShiftEngine::configure(std::size_t blocks)
{
    blockCount = blocks;
    frameSize = kBlockSize * blocks;
    binCount = 64 * blocks;
    inputFrame.assign(frameSize, 0.0f);
    inputFrameStart = 0;
    window.assign(frameSize, 0.0f);
    spectrum = AlignedFloats(frameSize);
    prevSpectrum = AlignedFloats(frameSize);
    std::fill(spectrum.data(), spectrum.data() + frameSize, 0.0f);
    std::fill(prevSpectrum.data(), prevSpectrum.data() + frameSize, 0.0f);
    power.assign(binCount, 0.0f);
    fftSetup = FftPlan(frameSize);
    fftIn = AlignedFloats(frameSize);
    fftWork = AlignedFloats(frameSize);
    synthesised = AlignedFloats(frameSize);

    // Symmetric Hann: N - 1 in the denominator, so both ends are 0 and the middle pair equal.
    const float step = kTwoPi / static_cast<float>(frameSize - 1);
    for (std::size_t i = 0; i < frameSize; ++i) {
        window[i] = (1.0f - std::cos(static_cast<float>(i) * step)) * 0.5f;
    }
    peaks.reserve(binCount);
    peaks.clear();
    peakCross.assign(2 * binCount, 0.0f);
    rotations.configure(binCount);
    laneCos.assign(laneCount(binCount), 0.0f);
    laneSin.assign(laneCount(binCount), 0.0f);
}

void ShiftEngine::clearVoice(std::size_t voice)
{
    shifters[voice]->clear();
    rotations.clearVoice(voice);
    voiceOut[voice].fill(0.0f);
}

void ShiftEngine::clear()
{
    std::fill(inputFrame.begin(), inputFrame.end(), 0.0f);
    inputFrameStart = 0;
    std::fill(spectrum.data(), spectrum.data() + frameSize, 0.0f);
    std::fill(prevSpectrum.data(), prevSpectrum.data() + frameSize, 0.0f);
    std::fill(power.begin(), power.end(), 0.0f);
    peaks.clear();
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) clearVoice(voice);
    inputBlock.fill(0.0f);
    inputFill = 0;
}

void ShiftEngine::takeOver(const ShiftEngine& outgoing)
{
    clear();
    inputBlock = outgoing.inputBlock;
    inputFill = outgoing.inputFill;
}

}  // namespace velmora
