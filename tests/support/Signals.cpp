#include "support/Signals.h"

#include <cmath>
#include <random>

namespace velmora::test {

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

namespace {

// Magnitude of the Hann-windowed DTFT at one frequency.
double windowedMagnitude(const std::vector<float>& s, std::size_t begin, std::size_t count, double omega)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(count - 1));
        const double v = w * s[begin + i];
        re += v * std::cos(omega * static_cast<double>(i));
        im -= v * std::sin(omega * static_cast<double>(i));
    }
    return std::hypot(re, im);
}

}  // namespace

double dominantFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t count, double sampleRate,
                         double lowHz, double highHz)
{
    const double step = sampleRate / static_cast<double>(count) / 4.0;
    double bestHz = lowHz, bestMagnitude = -1.0;
    for (double hz = lowHz; hz <= highHz; hz += step) {
        const double m = windowedMagnitude(samples, begin, count, kTwoPi * hz / sampleRate);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            bestHz = hz;
        }
    }
    // Golden-section refinement around the coarse maximum.
    double a = bestHz - step, b = bestHz + step;
    const double g = 0.6180339887498949;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = windowedMagnitude(samples, begin, count, kTwoPi * c / sampleRate);
    double fd = windowedMagnitude(samples, begin, count, kTwoPi * d / sampleRate);
    while (b - a > 1e-4) {
        if (fc > fd) {
            b = d; d = c; fd = fc; c = b - g * (b - a);
            fc = windowedMagnitude(samples, begin, count, kTwoPi * c / sampleRate);
        } else {
            a = c; c = d; fc = fd; d = a + g * (b - a);
            fd = windowedMagnitude(samples, begin, count, kTwoPi * d / sampleRate);
        }
    }
    return 0.5 * (a + b);
}

double cents(double measured, double reference) { return 1200.0 * std::log2(measured / reference); }

}  // namespace velmora::test
