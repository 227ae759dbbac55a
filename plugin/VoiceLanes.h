#pragma once
// The per-sample controls of the four voices side by side, one lane per voice, for the run
// loop's stretches of samples within one block: on/off fades with their holds and the wet,
// pan and delay smoothers. Loaded from the VoiceChannel records before a stretch and stored
// back after it; in between every running voice's lane moves exactly as its record would,
// sample by sample. Audio thread; never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/common/FloatLanes.h"
#include "dsp/common/OnePoleSmoother.h"
#include "dsp/common/Constants.h"
#include "plugin/VoiceChannel.h"

namespace velmora {

// Gain, delay, pan and pan gains of one voice for the samples of a stretch.
struct VoiceControlArrays {
    alignas(32) float gain[kBlockSize];   // wet gain × fade
    alignas(32) float delay[kBlockSize];  // delay-line length in samples
    alignas(32) float pan[kBlockSize];    // smoothed pan position
    alignas(32) float left[kBlockSize];   // pan gains
    alignas(32) float right[kBlockSize];
};

struct VoiceLanes {
    // Fixed for a stretch: the setters and the block processor change them only between.
    MaskLanes on{};
    MaskLanes active{};
    // Moved per sample.
    FloatLanes fade{};
    IndexLanes hold{};
    SmootherLanes wet;
    SmootherLanes pan;
    SmootherLanes delay;

    static VoiceLanes load(const std::array<VoiceChannel, kVoiceCount>& voices)
    {
        VoiceLanes lanes;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            const VoiceChannel& voice = voices[v];
            lanes.on[v] = voice.on ? -1 : 0;
            lanes.active[v] = voice.active ? -1 : 0;
            lanes.fade[v] = voice.fade;
            lanes.hold[v] = static_cast<std::int32_t>(voice.hold);
            lanes.wet.load(v, voice.wet);
            lanes.pan.load(v, voice.pan);
            lanes.delay.load(v, voice.delay);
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
            wet.store(v, voice.wet);
            pan.store(v, voice.pan);
            delay.store(v, voice.delay);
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

    // True when no running voice's control moves over the next `count` samples: every smoother
    // within its snap distance (so each step returns the target), every fade held, full or
    // empty. A fade at exactly 1 stays 1 and one at +0 stays +0 under further steps.
    bool steadyFor(std::size_t count) const
    {
        const IndexLanes samples = broadcastIndex(static_cast<std::int32_t>(count));
        const MaskLanes held = on & (hold >= samples);
        const MaskLanes full = on & (hold == 0) & (fade == broadcast(1.0f));
        const MaskLanes empty = ~on & (bitsOf(fade) == 0);
        const MaskLanes still = (held | full | empty) & wet.settled() & pan.settled() & delay.settled();
        return !anyLane(active & ~still);
    }

#if !defined(__aarch64__)
    // steadyFor and, when it holds, skipSteady and store in one, on the records themselves:
    // true when the records moved on by `count` samples, false with nothing changed. Lane by
    // lane as the vectors go (holds as 32-bit lanes), but without loading and storing every
    // lane, so that the usual, steady stretch costs a few comparisons per voice. (AArch64
    // keeps the lanes' form, which its instruction counts were taken with.)
    static bool skipIfSteady(std::array<VoiceChannel, kVoiceCount>& voices, std::size_t count)
    {
        const std::int32_t samples = static_cast<std::int32_t>(count);
        for (const VoiceChannel& voice : voices) {
            if (!voice.active) continue;
            const std::int32_t hold = static_cast<std::int32_t>(voice.hold);
            std::uint32_t fadeBits;
            std::memcpy(&fadeBits, &voice.fade, sizeof fadeBits);
            const bool held = voice.on && hold >= samples;
            const bool full = voice.on && hold == 0 && voice.fade == 1.0f;
            const bool empty = !voice.on && fadeBits == 0;
            if (!((held || full || empty) && voice.wet.settled() && voice.pan.settled() && voice.delay.settled())) {
                return false;
            }
        }
        for (VoiceChannel& voice : voices) {
            if (!voice.active) continue;
            const std::int32_t hold = static_cast<std::int32_t>(voice.hold);
            voice.hold = static_cast<std::uint64_t>(voice.on && hold > 0 ? hold - samples : hold);
            voice.wet.snap();
            voice.pan.snap();
            voice.delay.snap();
        }
        return true;
    }
#endif

    // `count` samples of a steady stretch at once: the state that `count` single steps leave.
    void skipSteady(std::size_t count)
    {
        hold = (on & (hold > 0)) ? hold - static_cast<std::int32_t>(count) : hold;
        wet.settle();
        pan.settle();
        delay.settle();
    }

    // One sample of a moving stretch: every lane one step, the controls of sample n into
    // each voice's arrays (all but the pan gains).
    void step(float fadeStep, std::size_t n, std::array<VoiceControlArrays, kVoiceCount>& controls)
    {
        stepFades(fadeStep);
        const FloatLanes wetGain = wet.next();
        const FloatLanes delaySamples = delay.next();
        const FloatLanes panPosition = pan.next();
        // (wet × fade) first, then × the delayed sample: the order of the two roundings.
        const FloatLanes gain = wetGain * fade;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            controls[v].gain[n] = gain[v];
            controls[v].delay[n] = delaySamples[v];
            controls[v].pan[n] = panPosition[v];
        }
    }
};

}  // namespace velmora
