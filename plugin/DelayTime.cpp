// Each voice's delay-line target from its settings, by the rule of DelayTime.h, for the
// active engine's frame.

#include "plugin/DelayTime.h"

#include "plugin/HarmonizerPlugin.h"

namespace velmora {

// The frame is taken off because the spectral path already lags by it: with a frame of 2048, a
// request of 12000 samples gives 9952, and one of 1000 gives 0.
float HarmonizerPlugin::clampDelayTarget(std::size_t voice, float requestedSamples) const
{
    return delayLineTarget(requestedSamples, static_cast<float>(activeShiftEngine().frameSize()),
                           static_cast<float>(voices[voice].delayLine.size()));
}

float HarmonizerPlugin::voiceDelayTarget(std::size_t voice) const
{
    const VoiceChannel& channel = voices[voice];
    return clampDelayTarget(voice, requestedDelaySamples(sampleRate, tempo, channel.delayMs, channel.syncIndex));
}

void HarmonizerPlugin::updateDelayTarget(std::size_t voice)
{
    voices[voice].delay.target = voiceDelayTarget(voice);
    holdStale = 1;
}

// Depends on the active engine's frame size, so an engine change must be completed before this
// call.
void HarmonizerPlugin::updateAllDelayTargets()
{
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) updateDelayTarget(voice);
}

void HarmonizerPlugin::setDelay(std::size_t voice, float value)
{
    // Stored even while the voice is synced, where it leaves the target unchanged until sync
    // returns to 0.
    voices[voice].delayMs = limitDelayMs(value);
    updateDelayTarget(voice);
}

void HarmonizerPlugin::setSync(std::size_t voice, float value)
{
    VoiceChannel& channel = voices[voice];
    channel.syncIndex = syncIndexOf(value);
    // Multiplies in a different order from voiceDelayTarget, so a later tempo or engine change can
    // move a millisecond target by one sample.
    const float requested = channel.syncIndex == 0 ? millisecondDelaySamplesOnSyncOff(sampleRate, channel.delayMs)
                                                   : syncSettingSamples(sampleRate, tempo, channel.syncIndex);
    channel.delay.target = clampDelayTarget(voice, requested);
    holdStale = 1;
}

void HarmonizerPlugin::setTempo(float value)
{
    tempo = limitTempo(value);
    updateAllDelayTargets();
}

}  // namespace velmora
