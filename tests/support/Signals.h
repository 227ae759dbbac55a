#pragma once
// Test signals and measurements shared by the host and unit tests.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::test {

std::vector<float> sine(double frequencyHz, double sampleRate, std::size_t count, float amplitude = 0.5f,
                        double phase = 0.0);
// A fundamental with `harmonics` partials of falling amplitude (1/k).
std::vector<float> harmonicTone(double fundamentalHz, double sampleRate, std::size_t count,
                                float amplitude = 0.3f, int harmonics = 6);
// Uniform white noise in [-amplitude, amplitude] from a fixed seed.
std::vector<float> noise(std::size_t count, std::uint32_t seed, float amplitude = 0.5f);
std::vector<float> silence(std::size_t count);
std::vector<float> concat(const std::vector<std::vector<float>>& parts);

// Frequency of the strongest component of `samples[begin, begin + count)`, found by a
// Hann-windowed DFT search refined to a fraction of a cent. `lowHz`/`highHz` bound the search.
double dominantFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t count,
                         double sampleRate, double lowHz = 50.0, double highHz = 5000.0);
// Cents from `reference` to `measured`.
double cents(double measured, double reference);

}  // namespace velmora::test
