#pragma once
// The output side of one voice: its switch and fade, its delay settings, the smoothers of its
// level, pan, delay length and shift, its pan gains and its delay line. Set up at
// instantiation; moved by the setters, the run loop (per sample) and the block processor (per
// block), all on the audio thread or in activate; never allocates after construction.

#include <cstdint>

#include "dsp/common/DelayLine.h"
#include "dsp/common/OnePoleSmoother.h"

namespace velmora {

// Output side of one voice.
struct VoiceChannel {
    float delayMs = 0.0f;            // millisecond delay setting, 0 ... 1000
    std::uint64_t syncIndex = 0;     // tempo-sync setting 0 ... 17; 0 uses delayMs
    std::uint8_t on = 0;             // the on switch
    std::uint8_t active = 0;         // synthesised and mixed (stays set while fading out)
    float fade = 0.0f;               // on/off fade gain, 0 ... 1
    std::uint64_t hold = 0;          // samples to wait before the fade-in starts
    std::uint64_t filled = 0;        // samples written since activation, at most L
    std::uint64_t zeroTail = 0;      // zeros the line ends with, at most L: all zeros at L
    OnePoleSmoother wet;             // linear gain, 20 ms
    OnePoleSmoother pan;             // -1 ... 1, 20 ms
    OnePoleSmoother delay;           // delay-line length in samples, 100 ms
    OnePoleSmoother shift;           // semitones, 5 ms at the block rate
    float lastPan = 2.0f;            // pan for which the gains below were computed
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    DelayLine delayLine;

    // All audio state back to the start, settings kept: the smoothers on their targets, the
    // line zeros and whole (valid at once), and the voice running at full fade if it is on.
    void reset()
    {
        wet.snap();
        pan.snap();
        delay.snap();
        shift.snap();
        delayLine.clear();
        zeroTail = delayLine.size();
        active = on;
        fade = on ? 1.0f : 0.0f;
        hold = 0;
        filled = delayLine.size();
    }

    // A stopped voice switched on, at a block boundary of an engine with frames of
    // `frameSize` samples: its controls jump to their targets, it stays silent for one frame
    // while the new voice's overlap-add fills, then fades in; whatever its delay line held
    // before is stale.
    void start(std::uint64_t frameSize)
    {
        active = 1;
        wet.snap();
        pan.snap();
        delay.snap();
        hold = frameSize;
        filled = 0;
        shift.snap();
    }
};

}  // namespace velmora
