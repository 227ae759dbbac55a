#pragma once
// A voice's delay buffer, sized once for the longest delay at the sample rate.
// Written and read on the audio thread; never allocates after construction.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/common/FloatLanes.h"

namespace velmora {

class DelayLine {
public:
    // Length that holds 6 s (a whole note at 40 BPM) plus interpolation room:
    // ceil(sampleRate * 6.0000005) + 4, the product in single precision.
    static std::size_t lengthFor(float sampleRate)
    {
        const float seconds = 6.0000005f;
        return static_cast<std::size_t>(std::ceil(sampleRate * seconds)) + 4;
    }

    DelayLine() = default;
    // Allocates `length` zeros; throws std::bad_alloc. Instantiation only.
    explicit DelayLine(std::size_t length) : buffer_(length, 0.0f) {}

    std::size_t size() const { return buffer_.size(); }
    void clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }
    void write(std::size_t index, float value) { buffer_[index] = value; }
    float* data() { return buffer_.data(); }
    float at(std::size_t index) const { return buffer_[index]; }

    // Linear interpolation at fractional position `position` (0 <= position < 2 * size()).
    float read(float position) const
    {
        const std::size_t length = buffer_.size();
        const std::size_t whole = static_cast<std::size_t>(position);
        const std::size_t i0 = whole >= length ? whole - length : whole;
        const std::size_t i1 = i0 + 1 < length ? i0 + 1 : 0;
        const float fraction = position - static_cast<float>(whole);
        return std::fma(fraction, buffer_[i1] - buffer_[i0], buffer_[i0]);
    }

private:
    std::vector<float> buffer_;
};

// Four lines of one `length` read at once, lane k from lines[k] at positions[k]: in every
// lane exactly DelayLine::read (0 <= position < 2 * length < 2^31).
inline FloatLanes readDelayLanes(const float* const lines[4], std::int32_t length, FloatLanes positions)
{
    const IndexLanes lengths = broadcastIndex(length);
    const IndexLanes whole = truncateToIndex(positions);
    const IndexLanes i0 = whole >= lengths ? whole - lengths : whole;
    const IndexLanes i1 = i0 + 1 < lengths ? i0 + 1 : broadcastIndex(0);
    const FloatLanes fraction = positions - toFloat(whole);
    const FloatLanes y0{lines[0][i0[0]], lines[1][i0[1]], lines[2][i0[2]], lines[3][i0[3]]};
    const FloatLanes y1{lines[0][i1[0]], lines[1][i1[1]], lines[2][i1[2]], lines[3][i1[3]]};
    return fusedMultiplyAdd(fraction, y1 - y0, y0);
}

}  // namespace velmora
