#pragma once
// The engine crossfade one sample at a time, as the run loop's rule states it, for tests that
// model the output sample by sample: down by the fade step while a switch is pending, held at
// 0 for the new frame after a switch, then up, within 0 ... 1.

#include <algorithm>
#include <cstdint>

namespace velmora::test {

struct CrossfadeReference {
    float gain = 1.0f;
    std::uint64_t hold = 0;  // samples left at 0 after a switch

    float next(bool switching, float step)
    {
        if (switching) {
            gain = std::max(gain - step, 0.0f);
        } else if (hold > 0) {
            --hold;
        } else {
            gain = std::min(gain + step, 1.0f);
        }
        return gain;
    }
};

}  // namespace velmora::test
