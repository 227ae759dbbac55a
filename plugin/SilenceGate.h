#pragma once
// Decides when the plugin may idle on silent input. Audio thread; never allocates.

#include <cmath>
#include <cstdint>

namespace velmora {

struct SilenceGate {
    float rate = 0.0f;              // sample rate, Hz
    float holdSeconds = 0.0f;       // silence needed before idling
    std::uint64_t holdSamples = 0;  // holdSeconds in samples, rounded up; 0 never idles
    std::uint64_t silentCount = 0;  // silent samples at the end of the stream so far
    std::uint8_t idle = 0;          // samples pass by unprocessed

    // A sample is silent at or below this magnitude. A NaN is not: idling promises that
    // nothing is playing out, which a NaN on the input or an output cannot show.
    static constexpr float kSilence = 1.0e-4f;
    static bool isLoud(float sample) { return !(std::fabs(sample) <= kSilence); }

    void setHold(float seconds)
    {
        holdSeconds = seconds;
        holdSamples = (seconds > 0.0f && rate > 0.0f)
                          ? static_cast<std::uint64_t>(std::ceil(rate * seconds))
                          : 0;
        if (holdSamples == 0) wake();
    }

    // `processed` samples were processed in this call, the last `silentRun` of them silent
    // on the input and on both outputs.
    void update(std::uint64_t silentRun, std::uint64_t processed)
    {
        if (holdSamples == 0) {
            silentCount = 0;
            return;
        }
        silentCount = silentRun == processed ? silentCount + processed : silentRun;
        if (silentCount >= holdSamples) idle = 1;
    }

    void wake()
    {
        silentCount = 0;
        idle = 0;
    }
};

}  // namespace velmora
