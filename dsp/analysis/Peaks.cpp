// Spectral peaks of the current frame with their regions, phase advance over one hop and
// instantaneous frequency. Audio thread; never allocates (peaks has binCount reserved, and
// no two neighbouring bins can both be peaks).

#include <cmath>
#include <cstddef>

#include "dsp/analysis/FastAtan2.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kInverseTwoPi = 0.15915494f;
constexpr float kInverseHop = 0.0078125f;  // 1 / kBlockSize
constexpr float kHop = 128.0f;

// Wraps a phase into [-pi, pi).
float wrapPhase(float d)
{
    const float turns = std::floor((d + kPi) * kInverseTwoPi);
    return std::fma(-kTwoPi, turns, d);
}

}  // namespace

void ShiftEngine::findPeaks()
{
    peaks.clear();
    const std::size_t half = binCount;
    float* crossRe = peakCross.data();
    float* crossIm = peakCross.data() + half;

    // Pass 1: strict rise from the left, no rise to the right, so a plateau yields its first
    // bin only. power[0] is always 0 and the bin beyond the last one counts as 0.
    for (std::size_t k = 1; k < half; ++k) {
        const float right = k + 1 < half ? power[k + 1] : 0.0f;
        if (!(power[k] > power[k - 1] && power[k] >= right)) continue;

        const std::size_t i = peaks.size();
        const float reX = spectrum[2 * k];
        const float imX = spectrum[2 * k + 1];
        const float reP = prevSpectrum[2 * k];
        const float imP = prevSpectrum[2 * k + 1];
        // X * conj(P); real and imaginary parts in separate runs for the vector arctangent.
        crossRe[i] = std::fma(reX, reP, imX * imP);
        crossIm[i] = std::fma(imX, reP, -(reX * imP));

        if (!peaks.empty()) peaks.back().regionEnd = (peaks.back().bin + k) >> 1;
        peaks.push_back(SpectralPeak{k, half - 1, 0.0f, 0.0f});
    }

    // Pass 2: phase advance of every peak over the hop.
    fastAtan2Array(peaks.size(), crossIm, crossRe, peakPhase.data());

    // Pass 3: the deviation of the phase advance from the bin centre's gives the frequency
    // within +-pi/128 radians per sample of that centre.
    const float omegaStep = (1.0f / static_cast<float>(frameSize)) * kTwoPi;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        SpectralPeak& peak = peaks[i];
        const float advance = peakPhase[i];
        peak.phaseDelta = advance;
        const float binOmega = static_cast<float>(peak.bin) * omegaStep;
        const float deviation = wrapPhase(std::fma(-kHop, binOmega, advance));
        peak.omega = std::fma(deviation, kInverseHop, binOmega);
    }
}

}  // namespace velmora
