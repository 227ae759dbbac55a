#pragma once
// Keeps input samples that the analysis cannot take out of it. A NaN or an infinity in the
// analysis frame, or a sample so large that a frame's power or cross products overflow,
// would make peak phases non-finite; the voices carry their phases from frame to frame, so
// one such sample would leave every voice at NaN until the next activation. The engine
// therefore takes such a sample into its frame as 0 (ShiftEngine::pushBlock): the voices
// sing on through the fault, and every carried state (frame, phases, overlap-add, delay
// lines, note tracker) holds only finite values. Ordinary input passes unchanged, bit for bit.
// Audio thread; never allocates.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velmora {

// The largest input magnitude the analysis takes in, some 300 dB above full scale. Below it
// nothing downstream can overflow: a 1280-sample Hann frame sums to at most 640 x the peak
// magnitude per bin, so the power stays below (640 x 1e15)^2 = 4.1e35, far from the
// single-precision limit of 3.4e38 (reached near 2.9e16); the stretched overlap-add gains at
// most a further factor of about 7000.
constexpr float kLargestAnalysedMagnitude = 1.0e15f;

// How many output samples after the last bad input sample (non-finite, or beyond
// kLargestAnalysedMagnitude) may still be non-finite: none. A bad sample reaches the output
// only through the dry path, at its own index; the analysis never sees it.
constexpr std::uint64_t kBadInputRecoverySamples = 0;

inline bool analysable(float sample) { return std::fabs(sample) <= kLargestAnalysedMagnitude; }

// Each sample of `from` into `to`, or 0 where it is not analysable (NaN fails the comparison).
inline void dropUnanalysableSamples(const float* __restrict from, float* __restrict to, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n) to[n] = analysable(from[n]) ? from[n] : 0.0f;
}

}  // namespace velmora
