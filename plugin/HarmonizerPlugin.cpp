// Construction, activation and reset of the plugin instance.

#include "plugin/HarmonizerPlugin.h"

#include "plugin/Conversions.h"
#include "plugin/PortTable.h"

#include <cmath>

namespace velmora {

namespace {

// Port defaults that the constructor converts as the setters would.
constexpr std::array<float, kVoiceCount> kDefaultPanPercent = {-60.0f, -20.0f, 20.0f, 60.0f};
constexpr std::array<std::uint8_t, kVoiceCount> kDefaultOn = {1, 1, 1, 0};
constexpr float kDefaultWetDecibels = -6.0f;
constexpr float kSmoothingMs = 20.0f;
constexpr float kDelaySmoothingMs = 100.0f;
constexpr float kShiftSmoothingMs = 5.0f;
// A fade takes 10 ms: 1 / (10 * 0.001) in single precision.
constexpr float kFadesPerSecond = 99.99999f;

}  // namespace

bool HarmonizerPlugin::acceptsSampleRate(double sampleRate)
{
    // Written so that NaN fails; negative zero counts as 0 Hz.
    return sampleRate >= 0.0 && sampleRate <= kMaxSampleRate;
}

std::unique_ptr<HarmonizerPlugin> HarmonizerPlugin::create(double sampleRate)
{
    // A rejected rate never reaches the float conversion or the delay-line length, where an
    // out-of-range value would be undefined or ask for gigabytes.
    if (!acceptsSampleRate(sampleRate)) return nullptr;
    // Negative zero becomes 0 Hz itself: 1 / -0 is -infinity, which would turn the smoothers'
    // pole exp(-(1 / rate) / T) into +infinity and a moving control into infinite output.
    if (sampleRate == 0.0) sampleRate = 0.0;
    try {
        return std::make_unique<HarmonizerPlugin>(static_cast<float>(sampleRate));
    } catch (...) {
        // Only std::bad_alloc is expected; nothing at all may cross into the host.
        return nullptr;
    }
}

HarmonizerPlugin::HarmonizerPlugin(float rate)
{
    for (std::size_t i = 0; i < kEngineBlockCounts.size(); ++i) {
        engines[i] = ShiftEngine::create(kEngineBlockCounts[i]);
    }
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        voices[v].on = kDefaultOn[v];
        voices[v].wet.target = decibelsToGain(kDefaultWetDecibels);
        voices[v].pan.target = panPosition(kDefaultPanPercent[v]);
    }
    dry.target = 1.0f;

    sampleRate = rate;
    fadeStep = rate > kFadesPerSecond ? kFadesPerSecond / rate : 1.0f;
    pitchTracker.hzPerRadian = rate * 0.15915494f;
    dry.setup(rate, kSmoothingMs);

    const std::size_t delayLength = DelayLine::lengthFor(rate);
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = voices[v];
        voice.wet.setup(rate, kSmoothingMs);
        voice.pan.setup(rate, kSmoothingMs);
        voice.delay.setup(rate, kDelaySmoothingMs);
        voice.shift.setup(rate * 0.0078125f, kShiftSmoothingMs);
        // 5 ms at one update per 128 samples, folded into one constant per sample rate.
        voice.shift.coeff = std::exp(-(1.0f / rate) * 25599.998f);
        voice.delayLine = DelayLine(delayLength);
        voice.delay.target = voiceDelayTarget(v);
        voice.delay.current = voice.delay.target;
    }

    reset();

    silenceGate.rate = rate;
    silenceGate.holdSeconds = 0.0f;
    silenceGate.holdSamples = 0;
    silenceGate.silentCount = 0;
    silenceGate.idle = 0;
}

void HarmonizerPlugin::connectPort(std::uint32_t port, void* location)
{
    if (port == 0) {
        audioInput = static_cast<const float*>(location);
    } else if (port == 1) {
        audioOutputLeft = static_cast<float*>(location);
    } else if (port == 2) {
        audioOutputRight = static_cast<float*>(location);
    } else if (port < kFirstControlPort + kControlPortCount) {
        controlPorts[port - kFirstControlPort] = static_cast<const float*>(location);
    }
}

void HarmonizerPlugin::activate()
{
    valueSeen.fill(0);
    updateControls();
    reset();
    silenceGate.silentCount = 0;
    silenceGate.idle = 0;
}

void HarmonizerPlugin::reset()
{
    activeEngine = requestedEngine;
    updateAllDelayTargets();
    engines[activeEngine]->clear();
    pitchTracker.stableNote = -1;
    pitchTracker.candidateNote = -1;
    pitchTracker.candidateCount = 0;
    lastScaleNote = -1;
    updateHarmony();
    dry.snap();
    for (VoiceChannel& voice : voices) {
        voice.wet.snap();
        voice.pan.snap();
        voice.delay.snap();
        voice.shift.snap();
        voice.delayLine.clear();
        voice.zeroTail = voice.delayLine.size();
        voice.active = voice.on;
        voice.fade = voice.on ? 1.0f : 0.0f;
        voice.hold = 0;
        voice.filled = voice.delayLine.size();
    }
    switchHold = 0;
    writeIndex = 0;
    switchGain = 1.0f;
}

}  // namespace velmora
