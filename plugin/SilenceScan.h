#pragma once
// The silence gate's view of the audio: where the first loud sample of an input stretch is,
// and how long the silent run at the end of a stretch is. Audio thread; never allocates.

#include <cstddef>

namespace velmora {

// Index of the first loud sample (SilenceGate::isLoud) of `samples` in [begin, end), or end.
std::size_t firstLoud(const float* samples, std::size_t begin, std::size_t end);

// The number of samples at the end of [begin, end) that are silent in `samples`.
std::size_t trailingSilence(const float* samples, std::size_t begin, std::size_t end);

// The number of samples at the end of [begin, end) that are silent in both `left` and `right`.
std::size_t trailingSilence(const float* left, const float* right, std::size_t begin, std::size_t end);

}  // namespace velmora
