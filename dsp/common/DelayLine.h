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
    float* data() { return buffer_.data(); }
    const float* data() const { return buffer_.data(); }
    float at(std::size_t index) const { return buffer_[index]; }

    // The two samples a read at `position` interpolates between and the weight of the second,
    // for a line of `length` samples (0 <= position < 2 * length <= 2^24). The sample indices
    // are whole numbers held as floats, every step exact, so that the arithmetic stays in one
    // kind of vector lane; the truncation is the one of a conversion to an integer.
    struct Tap {
        float first;
        float second;
        float fraction;
    };
    static Tap tapAt(float position, float length)
    {
        const float whole = std::trunc(position);
        const float first = whole >= length ? whole - length : whole;
        const float second = first + 1.0f < length ? first + 1.0f : 0.0f;
        return {first, second, position - whole};
    }
    // Linear interpolation between the taps, fused.
    static float interpolate(float fraction, float first, float second)
    {
        return std::fma(fraction, second - first, first);
    }

    // Linear interpolation at fractional position `position` (0 <= position < 2 * size()):
    // the per-sample form of the run loop's reads, which tests compare the vector passes with.
    float read(float position) const
    {
        const Tap tap = tapAt(position, static_cast<float>(buffer_.size()));
        return interpolate(tap.fraction, buffer_[static_cast<std::size_t>(tap.first)],
                           buffer_[static_cast<std::size_t>(tap.second)]);
    }

private:
    std::vector<float> buffer_;
};

}  // namespace velmora
