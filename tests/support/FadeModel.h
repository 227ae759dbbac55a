#pragma once
// The run loop's fade law as a plain scalar model, for the tests that follow the engine
// crossfade or a voice's fade sample by sample: while leaving, the gain falls by one step
// towards 0; otherwise a hold counts down first, and then the gain rises by one step towards 1.

#include <algorithm>
#include <cstdint>

namespace velmora::test {

inline void stepFade(float& gain, std::uint64_t& hold, bool leaving, float step)
{
    if (leaving) {
        gain = std::max(gain - step, 0.0f);
    } else if (hold > 0) {
        --hold;
    } else {
        gain = std::min(gain + step, 1.0f);
    }
}

}  // namespace velmora::test
