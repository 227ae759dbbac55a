#pragma once
// The host kit's test signals under the tests' names, and the measurements tests make of what
// the plugin plays.

#include <cstddef>
#include <vector>

#include "hostkit/Signals.h"

namespace velmora::test {

using hostkit::concat;
using hostkit::harmonicTone;
using hostkit::noise;
using hostkit::silence;
using hostkit::sine;

// Frequency of the strongest component of `samples[begin, begin + count)`, found by a
// Hann-windowed DFT search refined to a fraction of a cent. `lowHz`/`highHz` bound the search.
double dominantFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t count,
                         double sampleRate, double lowHz = 50.0, double highHz = 5000.0);
// Cents from `reference` to `measured`.
double cents(double measured, double reference);

}  // namespace velmora::test
