// The run loop: port polling, idling on silence, and the per-sample mix of the dry input
// with the four voices through their fades, delay lines, gains and pans.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/FloatEnvironment.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

namespace {

constexpr float kDryLevel = 0.70710677f;  // 1 / sqrt(2): the dry input at -3 dB on each side
constexpr float kPanScale = 0.7853982f;   // pi / 4
constexpr float kExtraHoldSeconds = 0.1f;

std::size_t trailingSilence(const float* samples, std::size_t begin, std::size_t end)
{
    std::size_t count = 0;
    while (end > begin && !SilenceGate::isLoud(samples[end - 1])) {
        --end;
        ++count;
    }
    return count;
}

std::size_t trailingSilence(const float* left, const float* right, std::size_t begin, std::size_t end)
{
    std::size_t count = 0;
    while (end > begin && !SilenceGate::isLoud(left[end - 1]) && !SilenceGate::isLoud(right[end - 1])) {
        --end;
        ++count;
    }
    return count;
}

}  // namespace

void HarmonizerPlugin::run(std::uint32_t sampleCount)
{
    if (audioInput == nullptr || audioOutputLeft == nullptr || audioOutputRight == nullptr) return;
    const ScopedFlushToZero flushToZero;

    updateControls(false);

    // Idle only after the longest voice delay and one frame have surely played out.
    float longestDelay = 0.0f;
    for (std::size_t v = 0; v < kVoiceCount; ++v) longestDelay = std::max(longestDelay, voiceDelayTarget(v));
    silenceGate.setHold((longestDelay + kLargestFrameSize) / sampleRate + kExtraHoldSeconds);

    if (sampleCount > 0) {
        const std::size_t n = sampleCount;
        std::size_t begin = 0;
        if (silenceGate.idle) {
            while (begin < n && !SilenceGate::isLoud(audioInput[begin])) ++begin;
            if (audioOutputLeft != audioInput) std::memmove(audioOutputLeft, audioInput, begin * sizeof(float));
            std::fill(audioOutputRight, audioOutputRight + begin, 0.0f);
            if (begin < n) silenceGate.wake();
        }
        if (begin < n) {
            const std::size_t inputSilence = trailingSilence(audioInput, begin, n);
            processSamples(begin, n);
            const std::size_t outputSilence = trailingSilence(audioOutputLeft, audioOutputRight, begin, n);
            silenceGate.update(std::min(inputSilence, outputSilence), n - begin);
        }
    }

    updateControls(true);
}

void HarmonizerPlugin::processSamples(std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) mixSample(i);
}

void HarmonizerPlugin::mixSample(std::size_t i)
{
    ShiftEngine& engine = activeShiftEngine();
    const std::size_t position = engine.inputFill;
    const std::size_t length = voices[0].delayLine.size();
    const float x = audioInput[i];

    // Engine crossfade: out while a switch is pending, held during the new frame, then in.
    if (requestedEngine != activeEngine) {
        switchGain = std::max(switchGain - fadeStep, 0.0f);
    } else if (switchHold > 0) {
        --switchHold;
    } else {
        switchGain = std::min(switchGain + fadeStep, 1.0f);
    }

    const float dryGain = dry.next();
    float sumLeft = (x * kDryLevel) * dryGain;
    float sumRight = sumLeft;

    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = voices[v];
        if (!voice.active) {
            voice.delayLine.write(writeIndex, 0.0f);
            continue;
        }
        if (voice.on) {
            if (voice.hold > 0) {
                --voice.hold;
            } else {
                voice.fade = std::min(voice.fade + fadeStep, 1.0f);
            }
        } else {
            voice.fade = std::max(voice.fade - fadeStep, 0.0f);
        }
        voice.delayLine.write(writeIndex, engine.voiceOut[v][position] * switchGain);
        const float wetGain = voice.wet.next();
        const float delaySamples = voice.delay.next();
        voice.filled = std::min<std::uint64_t>(voice.filled + 1, length);

        // Samples written before the voice started are never played.
        float delayed = 0.0f;
        if (delaySamples < static_cast<float>(voice.filled)) {
            float readPosition = static_cast<float>(writeIndex) - delaySamples;
            if (readPosition < 0.0f) readPosition += static_cast<float>(length);
            delayed = voice.delayLine.read(readPosition);
        }
        const float voiceSample = (wetGain * voice.fade) * delayed;

        // Sine and cosine only while the pan moves.
        float panPosition = voice.pan.next();
        if (panPosition != voice.lastPan) {
            voice.lastPan = panPosition;
            panPosition = std::clamp(panPosition, -1.0f, 1.0f);
            const float angle = (panPosition + 1.0f) * kPanScale;
            voice.gainLeft = std::cos(angle);
            voice.gainRight = std::sin(angle);
        }
        sumLeft = std::fma(voiceSample, voice.gainLeft, sumLeft);
        sumRight = std::fma(voiceSample, voice.gainRight, sumRight);
    }

    audioOutputLeft[i] = sumLeft;
    audioOutputRight[i] = sumRight;

    writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;

    engine.inputBlock[position] = x;
    if (position + 1 < kBlockSize) {
        engine.inputFill = position + 1;
    } else {
        engine.inputFill = 0;
        processBlock();
    }
}

}  // namespace velmora
