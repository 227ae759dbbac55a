#pragma once
// Assertions on rendered streams shared by the host tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/PluginHost.h"

namespace velmora::test {

// Both channels equal bit for bit (not ==, so that -0.0 against 0.0 or a NaN shows).
::testing::AssertionResult sameBits(const StereoBuffer& expected, const StereoBuffer& actual);

// Every sample of both channels finite.
::testing::AssertionResult allFinite(const StereoBuffer& out);

// A harmonic tone with a little hiss at 48 kHz: never silent, so the plugin never idles on it.
std::vector<float> busyInput(std::size_t count, std::uint32_t seed = 11, double fundamentalHz = 196.0);

// Whether the voices reach the output at all from sample `from` on: the right output differs
// from its dry part (the input times the dry factor and `dryGain`).
bool voicesAudible(const StereoBuffer& out, const std::vector<float>& input, float dryGain = 1.0f,
                   std::size_t from = 0);

}  // namespace velmora::test
