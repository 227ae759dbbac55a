// Per block: which voices are synthesised, the fresh start of a voice switched on, and one
// smoothing step of each running voice's shift. Audio thread; never allocates.

#include "plugin/HarmonizerPlugin.h"

namespace velmora {

void HarmonizerPlugin::updateVoices()
{
    ShiftEngine& engine = activeShiftEngine();
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
        VoiceChannel& voice = voices[k];
        if (voice.on) {
            if (!voice.active) {
                engine.clearVoice(k);
                voice.active = 1;
                voice.wet.snap();
                voice.pan.snap();
                voice.delay.snap();
                // Silent for one frame while the new voice's overlap-add fills, then fade in.
                voice.hold = engine.frameSize;
                // Whatever the delay line held before is stale.
                voice.filled = 0;
                voice.shift.snap();
            }
            engine.voiceActive[k] = 1;
            engine.voiceShift[k] = voice.shift.next();
        } else if (voice.fade == 0.0f) {
            voice.active = 0;
            engine.voiceActive[k] = 0;
        } else {
            // Still fading out: keep synthesising so the release is click-free.
            engine.voiceActive[k] = voice.active;
            if (voice.active) engine.voiceShift[k] = voice.shift.next();
        }
    }
}

}  // namespace velmora
