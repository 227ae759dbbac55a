// Counting what passes full scale in the rendered output.

#include "Clipping.h"

#include <cmath>
#include <cstdio>

namespace render {
namespace {

// Decibels relative to full scale, where a peak of 1.0 is 0 dB and 2.0 gives "+6.0 dBFS". The
// caller passes only peaks above 1.0, so the logarithm never sees zero.
std::string decibels(float peak)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
    return text;
}

}  // namespace

std::string clippingReport(const std::string& path, const OutputFormat& format, const Audio& stereo)
{
    float peak = 0.0f;
    size_t clipped = 0;
    for (float sample : stereo.samples) {
        const float magnitude = std::fabs(sample);
        if (magnitude > peak) peak = magnitude;
        // The comparison is strict, so a sample at exactly 1.0 is not counted. This agrees with
        // the early return below: the count is zero whenever that return is taken.
        if (magnitude > 1.0f) ++clipped;
    }
    if (peak <= 1.0f) return "";
    char peakText[32];
    std::snprintf(peakText, sizeof peakText, "%.3g", static_cast<double>(peak));
    if (format.wholeNumberSamples)
        return std::to_string(clipped) + " of " + std::to_string(stereo.samples.size()) + " samples clipped in " + path +
               " (peak " + peakText + ", " + decibels(peak) + ")";
    return "the peak of " + path + " is " + decibels(peak) + " (" + peakText + "), above full scale: it " +
           (format.lossy ? "clips when decoded" : "clips when played or converted to whole-number samples");
}

}  // namespace render
