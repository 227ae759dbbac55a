#pragma once
// A voice's delay buffer, sized once for the longest delay at the sample rate.
// Written and read on the audio thread; never allocates after construction.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace velmora
