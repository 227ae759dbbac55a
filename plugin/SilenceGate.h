#pragma once
// Decides when the plugin may idle on silent input. Audio thread; never allocates.

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora {

struct SilenceGate {
    float rate = 0.0f;              // sample rate, Hz
    std::uint64_t holdSamples = 0;  // silence needed before idling, rounded up; 0 never idles
    std::uint64_t silentCount = 0;  // silent samples at the end of the stream so far
    std::uint8_t idle = 0;          // samples pass by unprocessed

    // A sample is silent at or below this magnitude. A NaN is not: idling promises that
    // nothing is playing out, which a NaN on the input or an output cannot show.
    static constexpr float kSilence = 1.0e-4f;
    static bool isLoud(float sample) { return !(std::fabs(sample) <= kSilence); }

    void setHold(float seconds)
    {
        holdSamples = (seconds > 0.0f && rate > 0.0f) ? samplesOf(rate * seconds) : 0;
        if (holdSamples == 0) wake();
    }

    // A positive sample count rounded up. At a rate of a tiny fraction of a hertz the hold
    // in seconds overflows to infinity; the count then saturates instead of converting out
    // of range, and the plugin never idles.
    static std::uint64_t samplesOf(float samples)
    {
        constexpr float kTwoToThe64 = 18446744073709551616.0f;
        return samples < kTwoToThe64 ? static_cast<std::uint64_t>(std::ceil(samples))
                                     : std::numeric_limits<std::uint64_t>::max();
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
