// The block processor: every 128 input samples, all spectral work in a fixed order on the
// active engine. What each step computes lives in dsp/; this file only feeds it the
// instance's settings and keeps the instance's side in step. Audio thread; never allocates.

#include "dsp/synthesis/VoiceActivation.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

void HarmonizerPlugin::processBlock()
{
    switchEngine();
    ShiftEngine& engine = activeShiftEngine();
    engine.pushBlock();
    engine.analyse();
    engine.findPeaks();
    pitchTracker.update(pitchTracker.estimatePitch(engine.peaks(), engine.frameSize()));
    updateHarmony();
    updateVoices();
    engine.renderVoices();
}

// Changes engines once the run loop has faded the voices out completely, handing the block
// just collected to the new engine so that block timing is not disturbed.
void HarmonizerPlugin::switchEngine()
{
    if (!engineSwitch.due()) return;
    ShiftEngine& incoming = *engines[engineSwitch.requested];
    incoming.takeOver(activeShiftEngine());
    // Silence until the new engine's frame holds real input.
    engineSwitch.complete(incoming.frameSize());
    updateAllDelayTargets();
}

// The harmony step of each block: the tracked note becomes each voice's shift target.
void HarmonizerPlugin::updateHarmony()
{
    const VoiceShifts shifts = harmony.shiftsFor(pitchTracker.stableNote);
    for (std::size_t v = 0; v < kVoiceCount; ++v) voices[v].shift.target = shifts[v];
}

// Which voices this block synthesises, the fresh start of a voice switched on, and one
// smoothing step of each running voice's shift.
void HarmonizerPlugin::updateVoices()
{
    ShiftEngine& engine = activeShiftEngine();
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = voices[v];
        const VoiceActivation activation = voiceActivation(voice.on != 0, voice.active != 0, voice.fade);
        if (activation.start) {
            engine.clearVoice(v);
            voice.start(engine.frameSize());
        }
        voice.active = activation.running;
        engine.setVoiceActive(v, activation.running);
        if (activation.running) engine.setVoiceShift(v, voice.shift.next());
    }
}

}  // namespace velmora
