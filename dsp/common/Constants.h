#pragma once
// Fixed sizes shared by the run loop and the spectral engine.

#include <array>
#include <cstddef>

namespace velmora {

// Hop of the analysis and size of the sample exchange between run loop and engine.
constexpr std::size_t kBlockSize = 128;

constexpr std::size_t kVoiceCount = 4;

// Frame lengths of the two engines in blocks: index 0 normal (1280 samples),
// index 1 economy (1024 samples).
constexpr std::array<std::size_t, 2> kEngineBlockCounts = {10, 8};

// Frame length of the larger engine; the silence gate waits at least this long.
constexpr float kLargestFrameSize = static_cast<float>(kBlockSize * kEngineBlockCounts[0]);

}  // namespace velmora
