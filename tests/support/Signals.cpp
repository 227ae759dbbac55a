/*
 * Measures pitch in rendered audio. dominantFrequency scans a range with windowedMagnitude on a
 * coarse grid, then narrows in on the strongest grid point by golden-section search. Every probe
 * sums over the whole excerpt, so the cost grows with its length times the number of frequencies
 * tried. cents then expresses the result as a distance from an expected pitch.
 */
#include "support/Signals.h"

#include <cmath>

namespace velmora::test {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Magnitude of the Hann-windowed DTFT at one frequency.
double windowedMagnitude(const std::vector<float>& s, std::size_t begin, std::size_t count, double omega)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Dividing by count - 1 brings the window to zero at both ends, so count must be at least
        // 2.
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
    // A quarter of a DFT bin: 4800 samples at 48 kHz give 10 Hz bins and a 2.5 Hz step. The Hann
    // main lobe is four bins wide, so the grid cannot step over a peak.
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
    // This ratio satisfies g * g = 1 - g, so one inner point of the old interval is also an inner
    // point of the new one, and each round needs only one new magnitude.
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
