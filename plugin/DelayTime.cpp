// Delay-line lengths from millisecond or tempo-synced settings, less the latency of the
// spectral path (one frame of the active engine).

#include "plugin/DelayTime.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/Rounding.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

const std::array<SyncDivision, 23> kSyncDivisions = {{
    {"1/32 T", 0.08333333333333333},
    {"1/32", 0.125},
    {"1/16 T", 0.16666666666666666},
    {"1/32 D", 0.1875},
    {"1/16", 0.25},
    {"1/8 T", 0.3333333333333333},
    {"1/16 D", 0.375},
    {"1/8", 0.5},
    {"1/4 T", 0.6666666666666666},
    {"1/8 D", 0.75},
    {"1/4", 1.0},
    {"1/2 T", 1.3333333333333333},
    {"1/4 D", 1.5},
    {"1/2", 2.0},
    {"1/1 T", 2.6666666666666665},
    {"1/2 D", 3.0},
    {"1/1", 4.0},
    {"2/1 T", 5.333333333333333},
    {"1/1 D", 6.0},
    {"2/1", 8.0},
    {"4/1 T", 10.666666666666666},
    {"2/1 D", 12.0},
    {"4/1", 16.0},
}};

namespace {

constexpr std::uint64_t kHighestSyncIndex = 17;

// Samples of `beats` quarter notes at `tempo`, in double precision and rounded by truncating
// after adding one half.
float syncedDelaySamples(float sampleRate, float tempo, double beats)
{
    const double secondsPerBeatRun = (beats * 60.0) / static_cast<double>(tempo);
    const double samples = std::fma(static_cast<double>(sampleRate), secondsPerBeatRun, 0.5);
    return static_cast<float>(static_cast<std::uint64_t>(samples));
}

}  // namespace

float HarmonizerPlugin::clampDelayTarget(std::size_t voice, float requestedSamples) const
{
    const float frame = static_cast<float>(activeShiftEngine().frameSize);
    const float length = static_cast<float>(voices[voice].delayLine.size());
    const float target = requestedSamples - frame;
    const float longest = length > 2.0f ? length - 2.0f : 0.0f;
    if (target < 0.0f) return 0.0f;
    if (target > longest) return longest;
    return target;
}

float HarmonizerPlugin::voiceDelayTarget(std::size_t voice) const
{
    const VoiceChannel& channel = voices[voice];
    float requested;
    if (channel.syncIndex == 0) {
        requested = std::round((sampleRate * 0.001f) * channel.delayMs);
    } else {
        const std::size_t row = std::min<std::uint64_t>(channel.syncIndex - 1, kSyncDivisions.size() - 1);
        requested = syncedDelaySamples(sampleRate, tempo, kSyncDivisions[row].beats);
    }
    return clampDelayTarget(voice, requested);
}

void HarmonizerPlugin::updateDelayTarget(std::size_t voice)
{
    voices[voice].delay.target = voiceDelayTarget(voice);
    holdStale = 1;
}

void HarmonizerPlugin::updateAllDelayTargets()
{
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) updateDelayTarget(voice);
}

void HarmonizerPlugin::setDelay(std::size_t voice, float value)
{
    voices[voice].delayMs = value < 0.0f ? 0.0f : std::min(value, 1000.0f);
    updateDelayTarget(voice);
}

void HarmonizerPlugin::setSync(std::size_t voice, float value)
{
    VoiceChannel& channel = voices[voice];
    const float index = std::round(value);
    float requested;
    if (index <= 0.0f) {
        channel.syncIndex = 0;
        // This path forms the millisecond product in its own order.
        requested = std::round((channel.delayMs * sampleRate) * 0.001f);
    } else if (index > static_cast<float>(kHighestSyncIndex)) {
        channel.syncIndex = kHighestSyncIndex;
        requested = syncedDelaySamples(sampleRate, tempo, 4.0);
    } else {
        channel.syncIndex = static_cast<std::uint64_t>(index);
        requested = syncedDelaySamples(sampleRate, tempo, kSyncDivisions[channel.syncIndex - 1].beats);
    }
    channel.delay.target = clampDelayTarget(voice, requested);
    holdStale = 1;
}

void HarmonizerPlugin::setTempo(float value)
{
    tempo = value < 40.0f ? 40.0f : std::min(value, 300.0f);
    updateAllDelayTargets();
}

}  // namespace velmora
