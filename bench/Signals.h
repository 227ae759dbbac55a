#pragma once
// Looping input signals for the benchmarks: one second of audio that repeats seamlessly,
// stored with room to read any call of up to kMaxCall samples without wrapping inside it.
// Built before timing starts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

constexpr std::size_t kMaxCall = 1024;

enum class Signal { Tone, Noise, Silence };

inline const char* signalName(Signal s)
{
    return s == Signal::Tone ? "tone" : s == Signal::Noise ? "noise" : "silence";
}

class LoopedSignal {
public:
    // A 220 Hz tone with eight harmonics (220 whole periods a second, so the loop has no
    // seam), white noise of the same RMS order, or zeros; `rate` samples per loop.
    LoopedSignal(Signal kind, std::size_t rate) : period_(rate), samples_(rate + kMaxCall, 0.0f)
    {
        std::uint32_t state = 0x12345678u;
        for (std::size_t i = 0; i < period_; ++i) {
            float v = 0.0f;
            if (kind == Signal::Tone) {
                double sum = 0.0;
                for (int k = 1; k <= 8; ++k) {
                    sum += std::sin(6.283185307179586 * 220.0 * k * double(i) / double(rate)) / (k * 4.0);
                }
                v = static_cast<float>(sum);
            } else if (kind == Signal::Noise) {
                state = state * 1664525u + 1013904223u;  // small LCG: reproducible, no allocation
                v = (static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.6f;
            }
            samples_[i] = v;
        }
        for (std::size_t i = period_; i < samples_.size(); ++i) samples_[i] = samples_[i - period_];
    }

    // The next `count` samples (count <= kMaxCall), contiguous.
    const float* next(std::size_t count)
    {
        const float* out = samples_.data() + at_;
        at_ = (at_ + count) % period_;
        return out;
    }

private:
    std::size_t period_;
    std::size_t at_ = 0;
    std::vector<float> samples_;
};

}  // namespace velmora::bench
