// The run loop: port polling, idling on silence, and the per-sample mix of the dry input
// with the four voices through their fades, delay lines, gains and pans, stretch by stretch.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/FloatEnvironment.h"
#include "plugin/HarmonizerPlugin.h"
#include "plugin/VoiceLanes.h"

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

void updatePanGains(VoiceLanes& lanes, FloatLanes panPosition, MaskLanes moved)
{
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        if (!moved[v]) continue;
        lanes.lastPan[v] = panPosition[v];
        const float angle = (std::clamp(panPosition[v], -1.0f, 1.0f) + 1.0f) * kPanScale;
        lanes.gainLeft[v] = std::cos(angle);
        lanes.gainRight[v] = std::sin(angle);
    }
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

// Stretches of samples up to each block boundary: within one the engine, the voices' on and
// active flags and the crossfade's direction stay fixed, and the block processor runs between.
void HarmonizerPlugin::processSamples(std::size_t begin, std::size_t end)
{
    while (begin < end) {
        ShiftEngine& engine = activeShiftEngine();
        const std::size_t position = engine.inputFill;
        const std::size_t count = std::min(end - begin, kBlockSize - position);
        // Into the input block first: the host may hand the same buffer in and out.
        std::copy_n(audioInput + begin, count, engine.inputBlock.data() + position);
        mixStretch(engine, position, begin, count);
        begin += count;
        if (position + count < kBlockSize) {
            engine.inputFill = position + count;
        } else {
            engine.inputFill = 0;
            processBlock();
        }
    }
}

// The dry input and the four voices, sample by sample: the voices side by side in lanes, the
// two sums in voice order. `count` samples of the engine's blocks from `position` on, to the
// outputs from `at` on.
void HarmonizerPlugin::mixStretch(const ShiftEngine& engine, std::size_t position, std::size_t at,
                                  std::size_t count)
{
    VoiceLanes lanes = VoiceLanes::load(voices);
    const std::int32_t length = static_cast<std::int32_t>(voices[0].delayLine.size());
    const float* const lines[kVoiceCount] = {lanes.lines[0], lanes.lines[1], lanes.lines[2], lanes.lines[3]};
    // Locals, so that the output stores cannot be taken to change them.
    OnePoleSmoother dryGain = dry;
    float crossfade = switchGain;
    std::uint64_t crossfadeHold = switchHold;
    std::int32_t write = static_cast<std::int32_t>(writeIndex);
    const bool switching = requestedEngine != activeEngine;
    const float step = fadeStep;
    float* const left = audioOutputLeft + at;
    float* const right = audioOutputRight + at;

    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t p = position + k;

        // Engine crossfade: out while a switch is pending, held during the new frame, then in.
        if (switching) {
            crossfade = std::max(crossfade - step, 0.0f);
        } else if (crossfadeHold > 0) {
            --crossfadeHold;
        } else {
            crossfade = std::min(crossfade + step, 1.0f);
        }

        const float x = engine.inputBlock[p];
        float sumLeft = (x * kDryLevel) * dryGain.next();
        float sumRight = sumLeft;

        lanes.stepFades(step);
        const FloatLanes voiceIn =
            FloatLanes{engine.voiceOut[0][p], engine.voiceOut[1][p], engine.voiceOut[2][p], engine.voiceOut[3][p]} *
            crossfade;
        // A stopped voice's line fills with zeros.
        for (std::size_t v = 0; v < kVoiceCount; ++v) lanes.lines[v][write] = lanes.active[v] ? voiceIn[v] : 0.0f;
        const FloatLanes wetGain = lanes.wet.next();
        const FloatLanes delaySamples = lanes.delay.next();
        lanes.filled = length < lanes.filled + 1 ? broadcastIndex(length) : lanes.filled + 1;

        // Samples written before the voice started are never played.
        FloatLanes readPosition = static_cast<float>(write) - delaySamples;
        readPosition = readPosition < 0.0f ? readPosition + static_cast<float>(length) : readPosition;
        const FloatLanes delayed =
            delaySamples < toFloat(lanes.filled) ? readDelayLanes(lines, length, readPosition) : broadcast(0.0f);
        // (wet × fade) first, then × the delayed sample: the order of the two roundings.
        const FloatLanes voiceSample = (wetGain * lanes.fade) * delayed;

        // Sine and cosine only while a running voice's pan moves.
        const FloatLanes panPosition = lanes.pan.next();
        const MaskLanes panMoved = (panPosition != lanes.lastPan) & lanes.active;
        if (anyLane(panMoved)) updatePanGains(lanes, panPosition, panMoved);

        // Voice by voice, each sum one fused multiply-add per running voice, as the bits require.
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            if (!lanes.active[v]) continue;
            sumLeft = std::fma(voiceSample[v], lanes.gainLeft[v], sumLeft);
            sumRight = std::fma(voiceSample[v], lanes.gainRight[v], sumRight);
        }
        left[k] = sumLeft;
        right[k] = sumRight;

        write = write + 1 == length ? 0 : write + 1;
    }

    lanes.store(voices);
    dry.current = dryGain.current;
    switchGain = crossfade;
    switchHold = crossfadeHold;
    writeIndex = static_cast<std::uint64_t>(write);
}

}  // namespace velmora
