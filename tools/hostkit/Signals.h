#pragma once
// The signals the tests, the benchmarks and the soak tool play through the plugin: sines,
// harmonic tones, seeded noise, silence; a looping tone or noise whose calls never wrap; and
// an endless sung-like line of notes and rests. All reproducible bit for bit from their
// arguments. Made before they are played; only SingingSource::fill runs while a plugin does,
// and it allocates nothing.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace velmora::hostkit {

std::vector<float> sine(double frequencyHz, double sampleRate, std::size_t count, float amplitude = 0.5f,
                        double phase = 0.0);
// A fundamental with `harmonics` partials of falling amplitude (1/k), those at or above half
// the sample rate left out.
std::vector<float> harmonicTone(double fundamentalHz, double sampleRate, std::size_t count,
                                float amplitude = 0.3f, int harmonics = 6);
// Uniform white noise in [-amplitude, amplitude] from a fixed seed.
std::vector<float> noise(std::size_t count, std::uint32_t seed, float amplitude = 0.5f);
std::vector<float> silence(std::size_t count);
std::vector<float> concat(const std::vector<std::vector<float>>& parts);

enum class Signal { Tone, Noise, Silence };
const char* signalName(Signal s);

// One second of audio that repeats seamlessly, stored with room to read any call of up to
// `longestCall` samples without wrapping inside it.
class LoopedSignal {
public:
    // A 220 Hz tone with eight harmonics (220 whole periods a second, so the loop has no
    // seam), white noise of the same RMS order, or zeros; `rate` samples per loop.
    LoopedSignal(Signal kind, std::size_t rate, std::size_t longestCall = 1024);

    // The next `count` samples (count <= longestCall), contiguous.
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

// A sung-like input: notes of a few harmonics with vibrato and a little breath, rests short
// and long (long enough for the plugin to idle), levels from a whisper to full scale.
class SingingSource {
public:
    SingingSource(double rate, std::uint32_t seed) : rate_(rate), rng_(seed) {}

    // Starts over with a new note drawn from `seed`.
    void restart(std::uint32_t seed);
    void fill(float* out, std::size_t count);

private:
    void nextNote();
    double next();

    double rate_;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> breath_{-0.01, 0.01};
    bool resting_ = true;
    std::uint64_t remaining_ = 0;
    double frequency_ = 220.0, level_ = 0.0, phase_ = 0.0, vibrato_ = 0.0;
};

}  // namespace velmora::hostkit
