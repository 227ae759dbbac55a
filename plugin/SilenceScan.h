#pragma once
// The silence gate's view of the audio: where the first loud sample of an input stretch is,
// and how long the silent run at the end of a stretch is. The scans test chunks of 16 samples
// at once, so that the silent stretches an idle or soon idle plugin scans go through the
// vector unit, then finish sample by sample. Audio thread; never allocates.

#include <array>
#include <cstddef>
#include <cstring>

#include "dsp/common/FloatLanes.h"
#include "plugin/SilenceGate.h"

namespace velmora {

namespace silence_scan {

constexpr std::size_t kScanChunk = 16;

// True when all 16 samples from `samples` on are silent (SilenceGate::isLoud false for each;
// a NaN compares false, so it is loud).
inline bool quietChunk(const float* samples)
{
    static_assert(kScanChunk * sizeof(float) == 4 * sizeof(FloatLanes));
    FloatLanes chunk[4];
    std::memcpy(chunk, samples, sizeof chunk);
    const FloatLanes silence = broadcast(SilenceGate::kSilence);
    MaskLanes quiet = absolute(chunk[0]) <= silence;
    for (std::size_t part = 1; part < 4; ++part) quiet &= absolute(chunk[part]) <= silence;
    return !anyLane(~quiet);
}

// The silent run at the end of [begin, end) common to every buffer of `buffers`.
template <std::size_t Count>
std::size_t commonTrailingSilence(const std::array<const float*, Count>& buffers, std::size_t begin, std::size_t end)
{
    const auto quietChunkEndingAt = [&](std::size_t last) {
        for (const float* samples : buffers) {
            if (!quietChunk(samples + last - kScanChunk)) return false;
        }
        return true;
    };
    const auto quietSampleBefore = [&](std::size_t last) {
        for (const float* samples : buffers) {
            if (SilenceGate::isLoud(samples[last - 1])) return false;
        }
        return true;
    };
    std::size_t last = end;
    while (last - begin >= kScanChunk && quietChunkEndingAt(last)) last -= kScanChunk;
    while (last > begin && quietSampleBefore(last)) --last;
    return end - last;
}

}  // namespace silence_scan

// Index of the first loud sample (SilenceGate::isLoud) of `samples` in [begin, end), or end.
inline std::size_t firstLoud(const float* samples, std::size_t begin, std::size_t end)
{
    using namespace silence_scan;
    while (end - begin >= kScanChunk && quietChunk(samples + begin)) begin += kScanChunk;
    while (begin < end && !SilenceGate::isLoud(samples[begin])) ++begin;
    return begin;
}

// The number of samples at the end of [begin, end) that are silent in `samples`.
inline std::size_t trailingSilence(const float* samples, std::size_t begin, std::size_t end)
{
    return silence_scan::commonTrailingSilence<1>({samples}, begin, end);
}

// The number of samples at the end of [begin, end) that are silent in both `left` and `right`.
inline std::size_t trailingSilence(const float* left, const float* right, std::size_t begin, std::size_t end)
{
    return silence_scan::commonTrailingSilence<2>({left, right}, begin, end);
}

}  // namespace velmora
