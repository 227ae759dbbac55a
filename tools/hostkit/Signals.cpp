/*
 * Builds test signals as float vectors and generates a sung-like line on demand. The free
 * functions and LoopedSignal's constructor compute their samples up front, while SingingSource
 * carries its state from one fill() to the next. There fill() counts down the current note, calls
 * nextNote() when it has run out, and takes each sounding sample from next().
 */
#include "hostkit/Signals.h"

#include <algorithm>
#include <cmath>

namespace velmora::hostkit {
namespace {
constexpr double kTwoPi = 6.283185307179586;
}

std::vector<float> sine(double frequencyHz, double sampleRate, std::size_t count, float amplitude, double phase)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(kTwoPi * frequencyHz * static_cast<double>(i) / sampleRate + phase));
    }
    return out;
}

std::vector<float> harmonicTone(double fundamentalHz, double sampleRate, std::size_t count, float amplitude, int harmonics)
{
    std::vector<float> out(count, 0.0f);
    for (int k = 1; k <= harmonics; ++k) {
        // Higher partials lie higher still, so the loop can stop. At 48000 Hz a 10000 Hz
        // fundamental keeps 10000 and 20000 and stops at 30000.
        if (fundamentalHz * k >= sampleRate / 2) break;
        const double a = amplitude / k;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += static_cast<float>(a * std::sin(kTwoPi * fundamentalHz * k * static_cast<double>(i) / sampleRate));
        }
    }
    return out;
}

std::vector<float> noise(std::size_t count, std::uint32_t seed, float amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out) v = dist(rng);
    return out;
}

std::vector<float> silence(std::size_t count) { return std::vector<float>(count, 0.0f); }

std::vector<float> concat(const std::vector<std::vector<float>>& parts)
{
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const char* signalName(Signal s) { return s == Signal::Tone ? "tone" : s == Signal::Noise ? "noise" : "silence"; }

LoopedSignal::LoopedSignal(Signal kind, std::size_t rate, std::size_t longestCall)
    : period_(rate), samples_(rate + longestCall, 0.0f)
{
    std::uint32_t state = 0x12345678u;
    for (std::size_t i = 0; i < period_; ++i) {
        float v = 0.0f;
        if (kind == Signal::Tone) {
            double sum = 0.0;
            for (int k = 1; k <= 8; ++k) {
                sum += std::sin(kTwoPi * 220.0 * k * double(i) / double(rate)) / (k * 4.0);
            }
            v = static_cast<float>(sum);
        } else if (kind == Signal::Noise) {
            state = state * 1664525u + 1013904223u;  // small LCG: reproducible, no allocation
            // The upper 24 bits fit a float exactly. Dividing by 2^24 gives [0, 1), and the shift
            // and scale turn that into -0.3 to 0.3.
            v = (static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.6f;
        }
        samples_[i] = v;
    }
    // The tail repeats the start of the loop. With rate 48000 and longestCall 1024, a call at
    // position 47999 reads up to 49022, inside the 49024 samples, and the next one starts at 1023.
    for (std::size_t i = period_; i < samples_.size(); ++i) samples_[i] = samples_[i - period_];
}

void SingingSource::restart(std::uint32_t seed)
{
    rng_.seed(seed);
    // Makes the next fill() draw a new note at once.
    remaining_ = 0;
    phase_ = vibrato_ = 0.0;
}

void SingingSource::fill(float* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (remaining_ == 0) nextNote();
        --remaining_;
        out[i] = resting_ ? 0.0f : static_cast<float>(next());
    }
}

void SingingSource::nextNote()
{
    // One draw in six is a rest. The order of the draws is part of the result: changing it changes
    // the line a seed gives.
    resting_ = std::uniform_int_distribution<int>(0, 5)(rng_) == 0;
    const double seconds = resting_ ? std::uniform_real_distribution<double>(0.05, 1.5)(rng_)
                                    : std::uniform_real_distribution<double>(0.1, 1.2)(rng_);
    // At least one sample, since fill() decrements right after this call and an unsigned zero
    // would wrap round.
    remaining_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds * rate_));
    const int note = std::uniform_int_distribution<int>(40, 84)(rng_);
    // Note 69 is 440 Hz, so the range 40 to 84 runs from about 82 to 1047 Hz.
    frequency_ = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    // -100 to 0 dB as a factor, 0.00001 to 1.
    level_ = std::pow(10.0, std::uniform_real_distribution<double>(-100.0, 0.0)(rng_) / 20.0);
}

// Five harmonics of falling level by the Chebyshev recurrence from one sine and cosine.
double SingingSource::next()
{
    vibrato_ += 5.0 / rate_;
    if (vibrato_ >= 1.0) vibrato_ -= 1.0;
    // Vibrato of 0.6 percent, five times a second: 440 Hz swings between about 437.4 and 442.6.
    const double f = frequency_ * (1.0 + 0.006 * std::sin(kTwoPi * vibrato_));
    // Phase is accumulated in cycles, so a changing frequency bends the wave without a jump.
    phase_ += f / rate_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    const double s1 = std::sin(kTwoPi * phase_), c1 = std::cos(kTwoPi * phase_);
    double previous = 0.0, current = s1, sum = 0.0;
    for (int k = 1; k <= 5; ++k) {
        sum += current / k;
        // sin((k+1)x) = 2 cos(x) sin(kx) - sin((k-1)x), started from sin(0) = 0 and s1.
        const double following = 2.0 * c1 * current - previous;
        previous = current;
        current = following;
    }
    return level_ * (0.4 * sum + breath_(rng_));
}

}  // namespace velmora::hostkit
