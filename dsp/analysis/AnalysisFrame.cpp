// Framing of the input and its analysis spectrum.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/analysis/InputGuard.h"
#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

void windowInto(float* __restrict out, const float* __restrict samples, const float* __restrict window,
                std::size_t count)
{
    std::size_t i = 0;
#if defined(__aarch64__)
    // Sixteen samples to one load of each array and one store (count is a multiple of 128).
    for (; i + 16 <= count; i += 16) {
        const float32x4x4_t s = vld1q_f32_x4(samples + i);
        const float32x4x4_t w = vld1q_f32_x4(window + i);
        vst1q_f32_x4(out + i, float32x4x4_t{{vmulq_f32(s.val[0], w.val[0]), vmulq_f32(s.val[1], w.val[1]),
                                             vmulq_f32(s.val[2], w.val[2]), vmulq_f32(s.val[3], w.val[3])}});
    }
#endif
    for (; i < count; ++i) out[i] = samples[i] * window[i];
}

// |X_k|^2 = fma(re, re, im * im) for k = 1 ... bins - 1 of an ordered spectrum, eight bins at a
// time from bin 0 on, so that the loads stay on the transform buffer's alignment. Bin 0 holds
// the DC and Nyquist values, no bin of its own: its entry stays 0. `bins` is a multiple of 8.
void powerOf(const float* __restrict spectrum, float* __restrict power, std::size_t bins)
{
    for (std::size_t k = 0; k < bins; k += 8) {
        const float* pairs = spectrum + 2 * k;
#if defined(__aarch64__)
        // NEON parts the real and imaginary values of four pairs in its load.
        const float32x4x2_t low = vld2q_f32(pairs);
        const float32x4x2_t high = vld2q_f32(pairs + 8);
        vst1q_f32_x2(power + k,
                     float32x4x2_t{{fusedMultiplyAdd(low.val[0], low.val[0], low.val[1] * low.val[1]),
                                    fusedMultiplyAdd(high.val[0], high.val[0], high.val[1] * high.val[1])}});
#else
        // Pairs 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other: one shuffle within each
        // half then parts the real and imaginary values in bin order.
        const EightFloats a = __builtin_shufflevector(loadLanes(pairs), loadLanes(pairs + 8), 0, 1, 2, 3, 4, 5, 6, 7);
        const EightFloats b = __builtin_shufflevector(loadLanes(pairs + 4), loadLanes(pairs + 12), 0, 1, 2, 3, 4, 5, 6, 7);
        const EightFloats re = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
        const EightFloats im = __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
        storeEight(power + k, fusedMultiplyAdd(re, re, im * im));
#endif
    }
    power[0] = 0.0f;
}

}  // namespace

void ShiftEngine::pushBlock()
{
    // A sample the analysis cannot take goes in as 0, so that every phase stays finite.
    dropUnanalysableSamples(inputBlock_.data(), inputBlock_.size());
    std::copy(inputBlock_.begin(), inputBlock_.end(), inputFrame_.begin() + inputFrameStart_);
    inputFrameStart_ = (inputFrameStart_ + kBlockSize) % frameSize_;
}

void ShiftEngine::analyse()
{
    // The ring from its oldest sample on is the frame.
    const std::size_t older = frameSize_ - inputFrameStart_;
    windowInto(fftIn_.data(), inputFrame_.data() + inputFrameStart_, window_.data(), older);
    windowInto(fftIn_.data() + older, inputFrame_.data(), window_.data() + older, inputFrameStart_);
    // The previous spectrum is kept for the phase advance; trading the buffers and
    // transforming straight into the current one avoids any copy.
    std::swap(spectrum_, prevSpectrum_);
    pffft_transform_ordered(fftSetup_.get(), fftIn_.data(), spectrum_.data(), fftWork_.data(), PFFFT_FORWARD);
    powerOf(spectrum_.data(), power_.data(), binCount_);
}

}  // namespace velmora
