#pragma once
// The output side of the four voices side by side, one lane per voice, for the run loop's
// stretches of samples within one block. Loaded from the VoiceChannel records before a
// stretch and stored back after it; in between every lane moves exactly as its record would,
// sample by sample. Audio thread; never allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/common/FloatLanes.h"
#include "dsp/common/OnePoleSmoother.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

struct VoiceLanes {
    // Fixed for a stretch: the setters and the block processor change them only between.
    MaskLanes on{};
    MaskLanes active{};
    std::array<float*, kVoiceCount> lines{};
    // Moved per sample.
    FloatLanes fade{};
    IndexLanes hold{};
    IndexLanes filled{};
    SmootherLanes wet;
    SmootherLanes pan;
    SmootherLanes delay;
    FloatLanes lastPan{};
    FloatLanes gainLeft{};
    FloatLanes gainRight{};

    static VoiceLanes load(std::array<VoiceChannel, kVoiceCount>& voices)
    {
        VoiceLanes lanes;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            VoiceChannel& voice = voices[v];
            lanes.on[v] = voice.on ? -1 : 0;
            lanes.active[v] = voice.active ? -1 : 0;
            lanes.lines[v] = voice.delayLine.data();
            lanes.fade[v] = voice.fade;
            lanes.hold[v] = static_cast<std::int32_t>(voice.hold);
            lanes.filled[v] = static_cast<std::int32_t>(voice.filled);
            lanes.wet.load(v, voice.wet);
            lanes.pan.load(v, voice.pan);
            lanes.delay.load(v, voice.delay);
            lanes.lastPan[v] = voice.lastPan;
            lanes.gainLeft[v] = voice.gainLeft;
            lanes.gainRight[v] = voice.gainRight;
        }
        return lanes;
    }

    // A stopped voice's lane computes values nobody uses; its record stays as it was.
    void store(std::array<VoiceChannel, kVoiceCount>& voices) const
    {
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            if (!active[v]) continue;
            VoiceChannel& voice = voices[v];
            voice.fade = fade[v];
            voice.hold = static_cast<std::uint64_t>(hold[v]);
            voice.filled = static_cast<std::uint64_t>(filled[v]);
            wet.store(v, voice.wet);
            pan.store(v, voice.pan);
            delay.store(v, voice.delay);
            voice.lastPan = lastPan[v];
            voice.gainLeft = gainLeft[v];
            voice.gainRight = gainRight[v];
        }
    }

    // On: wait out the hold, then fade in; off: fade out. 10 ms linear fades of `step`.
    void stepFades(float step)
    {
        const MaskLanes holding = hold > 0;
        hold = (on & holding) ? hold - 1 : hold;
        const FloatLanes raised = fade + step;
        const FloatLanes lowered = fade - step;
        // std::min(raised, 1) and std::max(lowered, 0), lane by lane.
        const FloatLanes risen = broadcast(1.0f) < raised ? broadcast(1.0f) : raised;
        const FloatLanes fallen = lowered < broadcast(0.0f) ? broadcast(0.0f) : lowered;
        fade = on ? (holding ? fade : risen) : fallen;
    }
};

}  // namespace velmora
