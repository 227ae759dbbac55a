/*
 * Checks and inputs for whole rendered streams. The two assertions stop at the first bad sample
 * and put its index and values in the failure message. busyInput makes a signal to render, and
 * voicesAudible takes the same input again to tell the voices from the dry signal.
 */
#include "support/StreamChecks.h"

#include <cmath>
#include <cstring>

#include "support/Signals.h"

namespace velmora::test {

::testing::AssertionResult sameBits(const StereoBuffer& expected, const StereoBuffer& actual)
{
    // Only the left lengths are compared; the right channel must be as long as the left, as in the
    // buffers PluginHost returns.
    if (expected.left.size() != actual.left.size()) return ::testing::AssertionFailure() << "lengths differ";
    for (std::size_t i = 0; i < expected.left.size(); ++i) {
        if (std::memcmp(&expected.left[i], &actual.left[i], sizeof(float)) != 0 ||
            std::memcmp(&expected.right[i], &actual.right[i], sizeof(float)) != 0) {
            return ::testing::AssertionFailure() << "first difference at sample " << i << ": left " << expected.left[i]
                                                 << " vs " << actual.left[i] << ", right " << expected.right[i]
                                                 << " vs " << actual.right[i];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult allFinite(const StereoBuffer& out)
{
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        if (!std::isfinite(out.left[i]) || !std::isfinite(out.right[i])) {
            return ::testing::AssertionFailure() << "sample " << i << " is " << out.left[i] << ", " << out.right[i];
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<float> busyInput(std::size_t count, std::uint32_t seed, double fundamentalHz)
{
    // The tone is always made for 48 kHz, so a host running at 96 kHz plays the default 196 Hz as
    // 392 Hz.
    std::vector<float> input = harmonicTone(fundamentalHz, 48000.0, count, 0.3f);
    const std::vector<float> hiss = noise(count, seed, 0.02f);
    for (std::size_t i = 0; i < count; ++i) input[i] += hiss[i];
    return input;
}

bool voicesAudible(const StereoBuffer& out, const std::vector<float>& input, float dryGain, std::size_t from)
{
    constexpr float kDryFactor = 0.70710677f;
    for (std::size_t i = from; i < input.size(); ++i) {
        // An input sample of 0.5 at gain 1 leaves a dry part of about 0.3536, so an output of
        // 0.354 does not count but 0.356 does. The comparison is index by index, and a NaN output
        // never counts as audible.
        if (std::fabs(out.right[i] - input[i] * kDryFactor * dryGain) > 1.0e-3f) return true;
    }
    return false;
}

}  // namespace velmora::test
