/*
 * Rebuilds in plain time-domain arithmetic the signal that a shift-0 voice should give, and
 * measures how close another signal comes to it. hannWindow feeds both shiftZeroVoice, which
 * applies the window twice, and hannOverlap, which gives the mean gain of those two passes, so a
 * change to the window reaches both. The measuring functions keep no state and leave the choice of
 * a valid range to the caller.
 */
#include "support/VoiceReference.h"

#include <algorithm>
#include <cmath>

namespace velmora::test {

namespace {

constexpr std::size_t kHop = 128;

// Dividing by n - 1 puts the zeros at the first and the last sample, so n has to be at least 2.
std::vector<double> hannWindow(std::size_t n)
{
    std::vector<double> window(n);
    const float step = 6.2831855f / static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) window[i] = (1.0f - std::cos(static_cast<float>(i) * step)) * 0.5f;
    return window;
}

}  // namespace

double hannOverlap(std::size_t frameSize)
{
    const std::vector<double> window = hannWindow(frameSize);
    double sum = 0.0;
    // Over whole hops, one position within a hop meets every 128th sample of the window, so the
    // sum of all squares over the hop length is the mean overlap: for 1280 samples 3 * 1279 /
    // 1024, about 3.75.
    for (double w : window) sum += w * w;
    return sum / static_cast<double>(kHop);
}

std::vector<double> shiftZeroVoice(const std::vector<float>& input, std::size_t frameSize, double scale)
{
    const std::size_t n = frameSize;
    const std::vector<double> window = hannWindow(n);
    std::vector<double> out(input.size(), 0.0);
    std::vector<double> frame(n);
    // The frame analysed once sample `end` - 1 is in plays from sample `end` on.
    for (std::size_t end = kHop; end < input.size(); end += kHop) {
        double dc = 0.0, nyquist = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            // Until n samples are in, end + t - n would wrap below zero; those places read as
            // silence.
            const double x = end + t >= n ? input[end + t - n] : 0.0;
            frame[t] = window[t] * x;
            dc += frame[t];
            nyquist += t % 2 == 0 ? frame[t] : -frame[t];
        }
        for (std::size_t t = 0; t < n && end + t < out.size(); ++t) {
            // The inverse transform of just these two bins: a constant dc / n and an alternating
            // nyquist / n, which is a bin of its own for even n.
            const double removed = (dc + (t % 2 == 0 ? nyquist : -nyquist)) / static_cast<double>(n);
            out[end + t] += scale * window[t] * (frame[t] - removed);
        }
    }
    return out;
}

std::size_t bestLag(const std::vector<float>& out, const std::vector<float>& in, std::size_t maxLag,
                    std::size_t begin, std::size_t end)
{
    if (end == 0) end = out.size();
    std::size_t best = 0;
    double bestSum = -1.0e300;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i) sum += double(out[i]) * in[i - lag];
        // The strict comparison keeps the smallest lag when sums are equal.
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

double regressionGain(const std::vector<float>& out, const std::vector<double>& reference, std::size_t begin,
                      std::size_t end)
{
    double cross = 0.0, energy = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        cross += out[i] * reference[i];
        energy += reference[i] * reference[i];
    }
    // A reference that is zero over the range makes this 0 / 0, a NaN.
    return cross / energy;
}

double rmsDifference(const std::vector<float>& out, const std::vector<double>& reference, std::size_t begin,
                     std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += (out[i] - reference[i]) * (out[i] - reference[i]);
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double rms(const std::vector<double>& values, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += values[i] * values[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

}  // namespace velmora::test
