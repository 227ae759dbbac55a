#pragma once
// The change of engines that the economy control asks for, seen from both sides: per sample the
// run loop fades the voices out at their delay lines' input while a switch is pending; the block
// processor switches at the first block boundary that finds the gain at exactly 0; the gain then
// stays at 0 for one frame of the new engine, until its frame holds real input, and fades in.
// Audio thread (and activate, through the reset); never allocates.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velmora {

struct EngineSwitch {
    std::uint64_t requested = 0;  // the engine the economy control asks for: 1 when on
    std::uint64_t active = 0;     // the engine in use
    float gain = 1.0f;            // crossfade gain on the voices, 0 ... 1
    std::uint64_t hold = 0;       // samples the gain stays at 0 after a switch

    bool pending() const { return requested != active; }
    // The block processor switches now: pending, and the voices faded out completely.
    bool due() const { return pending() && gain == 0.0f; }
    // The switch made: the requested engine is in use, silent for `frameSize` samples.
    void complete(std::uint64_t frameSize)
    {
        active = requested;
        hold = frameSize;
    }
    // The requested engine in use at once, without a crossfade.
    void reset()
    {
        active = requested;
        hold = 0;
        gain = 1.0f;
    }

    // The gain for each of `count` samples: down by `step` while a switch is pending, held
    // during the new frame, then up by `step`.
    void crossfade(float* __restrict gains, std::size_t count, float step)
    {
        const bool switching = pending();
        // Most stretches move nothing: a fade finished either way, or a hold that outlasts them.
        if (switching ? gain == 0.0f : (hold >= count || (hold == 0 && gain == 1.0f))) {
            if (switching) {
                gain = 0.0f;
            } else if (hold > 0) {
                hold -= count;
            }
            std::fill_n(gains, count, gain);
            return;
        }
        for (std::size_t n = 0; n < count; ++n) {
            if (switching) {
                gain = std::max(gain - step, 0.0f);
            } else if (hold > 0) {
                --hold;
            } else {
                gain = std::min(gain + step, 1.0f);
            }
            gains[n] = gain;
        }
    }
};

}  // namespace velmora
