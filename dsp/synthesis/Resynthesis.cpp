// Peak-locked phase-vocoder resynthesis of each voice: the frame's spectrum is rotated region
// by region, transformed back, overlap-added with a hop stretched by the pitch ratio and read
// back at that ratio. Audio thread; never allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/engine/ShiftEngine.h"
#include "dsp/synthesis/FastSinCos.h"

namespace velmora {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInverseTwoPi = 0.15915494f;
constexpr double kHop = 128.0;

// Stretch of one frame for a shift in semitones: the synthesis hop H in stretched samples,
// the read-out step r = H / 128, and H * 8/3, the inverse of the mean squared Hann window
// per hop, before the transform's 1 / N^2.
struct Stretch {
    double hop;
    float ratio;
    float gainBase;
};

Stretch stretchFor(float shiftSemitones)
{
    // Past an octave either way the limits hold exactly, whatever the caller passed.
    if (shiftSemitones < -12.0f) return {64.0, 0.5f, 170.66667f};
    if (shiftSemitones > 12.0f) return {256.0, 2.0f, 682.6667f};
    const double hop = std::exp2(static_cast<double>(shiftSemitones) * 0.08333333333333333) * kHop;
    return {hop, static_cast<float>(hop * 0.0078125), static_cast<float>(hop) * 2.6666667f};
}

// Into [-pi, pi], halves of a turn rounded away from zero.
float wrapPhase(float x) { return std::fma(-std::round(x * kInverseTwoPi), kTwoPi, x); }

}  // namespace

void ShiftEngine::renderVoices()
{
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
        if (voiceActive[k] != 0) {
            shifters[k]->process(*this, voiceShift[k], voiceOut[k].data());
        } else {
            voiceOut[k].fill(0.0f);
        }
    }
}

void VoiceShifter::process(const ShiftEngine& engine, float shiftSemitones, float* out)
{
    const std::size_t n = hopHistory.size();
    const Stretch stretch = stretchFor(shiftSemitones);

    // Hop history: the remainder keeps the integer hops' running sum within half a sample of
    // the running sum of H, and is also the fractional part of the read position.
    const std::uint64_t prevHop = hopHistory.back();
    float start = static_cast<float>(hopRemainder);
    const double stretched = hopRemainder + stretch.hop;
    const double roundedHop = std::round(stretched);
    const std::uint64_t newHop = static_cast<std::uint64_t>(roundedHop);
    hopRemainder = stretched - roundedHop;
    std::copy(hopHistory.begin() + 1, hopHistory.end(), hopHistory.begin());
    hopHistory.back() = newHop;
    std::uint64_t frameStart = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) frameStart += hopHistory[i];
    start = start + static_cast<float>(frameStart);

    // Bins that would land above Nyquist after the pitch change are dropped.
    const double limitBins = std::ceil(static_cast<double>(binCount * kBlockSize) / stretch.hop);
    const std::size_t limit = std::min<std::size_t>(binCount, static_cast<std::size_t>(limitBins));

    std::fill(fftIn.data(), fftIn.data() + frameSize, 0.0f);
    const PeakList& peaks = engine.peaks;
    if (!peaks.empty()) {
        // Separate passes over contiguous per-peak arrays, so sine and cosine go four at a time.
        // Every rotation reads binPhase before the region pass below overwrites it.
        const float hopSinceLast = static_cast<float>(prevHop);
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            const SpectralPeak peak = peaks[i];
            const float advanced = std::fma(peak.omega, hopSinceLast, -peak.phaseDelta) + binPhase[peak.bin];
            peakSynthPhase[i] = wrapPhase(advanced);
        }
        fastSinCosArray(peaks.size(), peakSynthPhase.data(), peakCos.data(), peakSin.data());

        const float* spectrum = engine.spectrum.data();
        std::uint64_t lower = 1;
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            const std::uint64_t upper = peaks[i].regionEnd;
            if (upper < lower) continue;
            const float c = peakCos[i];
            const float d = peakSin[i];
            // c * re - d * im written as a sum with -d: the same value bit for bit, but a
            // vectoriser cannot turn the pair into a fused complex multiply or multiply-add-
            // subtract (some compilers do so even with contraction switched off).
            const float minusD = -d;
            const float theta = peakSynthPhase[i];
            for (std::uint64_t b = lower; b <= upper; ++b) {
                const float re = spectrum[2 * b];
                const float im = spectrum[2 * b + 1];
                fftIn[2 * b] = c * re + minusD * im;
                fftIn[2 * b + 1] = d * re + c * im;
                binPhase[b] = theta;
            }
            lower = upper + 1;
        }
    }
    std::fill(fftIn.data() + 2 * limit, fftIn.data() + frameSize, 0.0f);

    pffft_transform_ordered(fftSetup.get(), fftIn.data(), fftOut.data(), fftWork.data(), PFFFT_BACKWARD);

    // 1/N for the unscaled transform pair, times the window-overlap normalisation.
    const float size = static_cast<float>(frameSize);
    const float gain = stretch.gainBase / (size * size);
    const float* window = engine.window.data();
    float* frame = olaBuffer.data() + frameStart;
    for (std::size_t i = 0; i < frameSize; ++i) frame[i] = std::fma(gain, window[i] * fftOut[i], frame[i]);

    // Read back at the pitch ratio; these positions have received every frame that reaches them.
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const float position = std::fma(static_cast<float>(i), stretch.ratio, start);
        const std::size_t j = static_cast<std::size_t>(position);
        const float fraction = position - static_cast<float>(j);
        out[i] = std::fma(fraction, olaBuffer[j + 1] - olaBuffer[j], olaBuffer[j]);
    }

    // Drop what the oldest frame no longer shares with any later read, so index 0 is again
    // where the oldest frame still in use starts.
    const std::size_t dropped = hopHistory.front();
    const std::size_t end = frameStart + frameSize;
    std::memmove(olaBuffer.data(), olaBuffer.data() + dropped, (end - dropped) * sizeof(float));
    std::fill(olaBuffer.data() + (end - dropped), olaBuffer.data() + end, 0.0f);
}

}  // namespace velmora
