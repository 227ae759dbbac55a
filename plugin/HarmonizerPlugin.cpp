// Construction, activation and reset of the plugin instance.

#include "plugin/HarmonizerPlugin.h"

#include "dsp/common/Angles.h"
#include "plugin/PortTable.h"

#include <cmath>

namespace velmora {

namespace {

constexpr float kSmoothingMs = 20.0f;
constexpr float kDelaySmoothingMs = 100.0f;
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
    for (std::size_t engine = 0; engine < kEngineBlockCounts.size(); ++engine) {
        engines[engine] = ShiftEngine::create(kEngineBlockCounts[engine]);
    }

    sampleRate = rate;
    fadeStep = rate > kFadesPerSecond ? kFadesPerSecond / rate : 1.0f;
    pitchTracker.hzPerRadian = rate * kInverseTwoPi;
    dry.setup(rate, kSmoothingMs);

    const std::size_t delayLength = DelayLine::lengthFor(rate);
    for (VoiceChannel& voice : voices) {
        voice.wet.setup(rate, kSmoothingMs);
        voice.pan.setup(rate, kSmoothingMs);
        voice.delay.setup(rate, kDelaySmoothingMs);
        // 5 ms at one update per 128 samples, folded into one constant per sample rate
        // (128 x 1000 / 5 in single precision) rather than set up at the block rate.
        voice.shift.coeff = std::exp(-(1.0f / rate) * 25599.998f);
        voice.delayLine = DelayLine(delayLength);
    }

    // The settings are the port defaults as the setters make them, so that an instance whose
    // control ports are never connected runs with the defaults; the reset then brings every
    // smoother onto its target.
    for (const PortSpec& port : kPortTable) (this->*port.setter)(port.defaultValue);
    reset();

    silenceGate.rate = rate;
}

void HarmonizerPlugin::connectPort(std::uint32_t port, void* location)
{
    if (port == kInputPort) {
        audio.input = static_cast<const float*>(location);
    } else if (port == kLeftOutputPort) {
        audio.left = static_cast<float*>(location);
    } else if (port == kRightOutputPort) {
        audio.right = static_cast<float*>(location);
    } else if (const PortFacts* control = portFactsAt(port)) {
        controls.locations[control->index - kFirstControlPort] = static_cast<const float*>(location);
    }
}

void HarmonizerPlugin::activate()
{
    controls.forgetValues();
    updateControls();
    reset();
    silenceGate.silentCount = 0;
    silenceGate.idle = 0;
}

void HarmonizerPlugin::reset()
{
    engineSwitch.reset();
    updateAllDelayTargets();
    activeShiftEngine().clear();
    pitchTracker.forgetNote();
    harmony.forgetNote();
    updateHarmony();
    dry.snap();
    for (VoiceChannel& voice : voices) voice.reset();
    writeIndex = 0;
}

}  // namespace velmora
