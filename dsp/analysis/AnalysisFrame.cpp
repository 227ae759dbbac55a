// Framing of the input and its analysis spectrum.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/analysis/InputGuard.h"
#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/common/TransformLayout.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

void windowInto(float* __restrict out, const float* __restrict samples, const float* __restrict window,
                std::size_t count)
{
    std::size_t n = 0;
#if defined(__aarch64__)
    // Sixteen samples to one load of each array and one store (count is a multiple of 128).
    for (; n + 16 <= count; n += 16) {
        const float32x4x4_t s = vld1q_f32_x4(samples + n);
        const float32x4x4_t w = vld1q_f32_x4(window + n);
        vst1q_f32_x4(out + n, float32x4x4_t{{vmulq_f32(s.val[0], w.val[0]), vmulq_f32(s.val[1], w.val[1]),
                                             vmulq_f32(s.val[2], w.val[2]), vmulq_f32(s.val[3], w.val[3])}});
    }
#endif
    for (; n < count; ++n) out[n] = samples[n] * window[n];
}

// The forward transform leaves the spectrum in its own layout (dsp/common/TransformLayout.h);
// unpacking it into the ordered one in the power pass saves the library's own reordering
// pass, and a permutation keeps every bit of pffft_transform_ordered's spectrum.

// Four bins of one band: their (re, im) pairs in ascending bin order from `firstBin`, and
// |X_k|^2 = fma(re, re, im * im). Reversed bands hold their bins downwards.
template <bool Reversed>
void unpackFourBins(const float* __restrict band, float* __restrict spectrum, float* __restrict power,
                    std::size_t firstBin)
{
    FloatLanes re = loadLanes(band);
    FloatLanes im = loadLanes(band + 4);
    if constexpr (Reversed) {
        re = __builtin_shufflevector(re, re, 3, 2, 1, 0);
        im = __builtin_shufflevector(im, im, 3, 2, 1, 0);
    }
    storeLanes(power + firstBin, fusedMultiplyAdd(re, re, im * im));
#if defined(__aarch64__)
    vst2q_f32(spectrum + 2 * firstBin, float32x4x2_t{{re, im}});
#else
    storeLanes(spectrum + 2 * firstBin, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    storeLanes(spectrum + 2 * firstBin + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
#endif
}

#if defined(__AVX__)
// Eight bins of one band from two neighbouring groups, the lower group at `lower`: the same
// values and operations as two runs of unpackFourBins, with half as many stores. A band
// running upwards holds the lower four bins in the lower group; one running downwards, in
// the upper group, each four downwards.
template <bool Reversed>
void unpackEightBins(const float* __restrict lower, float* __restrict spectrum, float* __restrict power,
                     std::size_t firstBin)
{
    const float* below = Reversed ? lower + layout::kGroupFloats : lower;
    const float* above = Reversed ? lower : lower + layout::kGroupFloats;
    __m256 re = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(below)), _mm_loadu_ps(above), 1);
    __m256 im = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(below + 4)), _mm_loadu_ps(above + 4), 1);
    if constexpr (Reversed) {
        re = _mm256_permute_ps(re, 0x1b);
        im = _mm256_permute_ps(im, 0x1b);
    }
    storeEight(power + firstBin, fusedMultiplyAdd(re, re, im * im));
    const __m256 low = _mm256_unpacklo_ps(re, im);   // bins 0, 1 | 4, 5
    const __m256 high = _mm256_unpackhi_ps(re, im);  // bins 2, 3 | 6, 7
    _mm256_storeu_ps(spectrum + 2 * firstBin, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(spectrum + 2 * firstBin + 8, _mm256_permute2f128_ps(low, high, 0x31));
}
#endif

void unpackBin(const float* __restrict band, std::size_t lane, float* __restrict spectrum, float* __restrict power,
               std::size_t bin)
{
    const float re = band[lane];
    const float im = band[4 + lane];
    spectrum[2 * bin] = re;
    spectrum[2 * bin + 1] = im;
    power[bin] = std::fma(re, re, im * im);
}

// The ordered spectrum and the power of every bin from the transform's own layout. Groups 1
// on hold four consecutive bins per band; in group 0 the bands running downwards wrap (lane 0
// is the band's lowest bin), so it goes bin by bin. Bin 0 holds the DC and Nyquist values,
// no bin of its own: its power stays 0.
void unpackSpectrumAndPower(const float* __restrict internal, float* __restrict spectrum, float* __restrict power,
                            std::size_t frameSize)
{
    using namespace layout;
    const std::size_t q = binsPerBand(frameSize);
    for (std::size_t band = 0; band < kBands; ++band) {
        for (std::size_t l = 0; l < 4; ++l) {
            unpackBin(internal + kBandFloats * band, l, spectrum, power, binAt(band, 0, l, q));
        }
    }
    std::size_t g = 1;
#if defined(__AVX__)
    // Group 1 alone, then pairs: each pair's eight bins then start at a multiple of eight in
    // the upward bands.
    const std::size_t groups = frameSize / kGroupFloats;
    if (groups % 2 == 0) {
        const float* group = internal + kGroupFloats;
        unpackFourBins<false>(group, spectrum, power, lowestBinOf(0, 1, q));
        unpackFourBins<true>(group + kBandFloats, spectrum, power, lowestBinOf(1, 1, q));
        unpackFourBins<false>(group + 2 * kBandFloats, spectrum, power, lowestBinOf(2, 1, q));
        unpackFourBins<true>(group + 3 * kBandFloats, spectrum, power, lowestBinOf(3, 1, q));
        g = 2;
    }
    for (; g + 1 < groups; g += 2) {
        const float* group = internal + kGroupFloats * g;
        unpackEightBins<false>(group, spectrum, power, lowestBinOf(0, g, q));
        unpackEightBins<true>(group + kBandFloats, spectrum, power, lowestBinOf(1, g + 1, q));
        unpackEightBins<false>(group + 2 * kBandFloats, spectrum, power, lowestBinOf(2, g, q));
        unpackEightBins<true>(group + 3 * kBandFloats, spectrum, power, lowestBinOf(3, g + 1, q));
    }
#endif
    for (; g < frameSize / kGroupFloats; ++g) {
        const float* group = internal + kGroupFloats * g;
        unpackFourBins<false>(group, spectrum, power, lowestBinOf(0, g, q));
        unpackFourBins<true>(group + kBandFloats, spectrum, power, lowestBinOf(1, g, q));
        unpackFourBins<false>(group + 2 * kBandFloats, spectrum, power, lowestBinOf(2, g, q));
        unpackFourBins<true>(group + 3 * kBandFloats, spectrum, power, lowestBinOf(3, g, q));
    }
    power[0] = 0.0f;
}

}  // namespace

void ShiftEngine::pushBlock()
{
    // A sample the analysis cannot take goes in as 0, so that every phase stays finite; the
    // block goes into the ring in the same pass.
    dropUnanalysableSamples(inputBlock_.data(), inputFrame_.data() + inputFrameStart_, inputBlock_.size());
    inputFrameStart_ = (inputFrameStart_ + kBlockSize) % frameSize_;
}

void ShiftEngine::analyse()
{
    // The ring from its oldest sample on is the frame, windowed into the voices' output
    // buffer, which the voices write before they read it: the last voice of the block before
    // left it in the first cache level, where the window's stores find it.
    const std::size_t older = frameSize_ - inputFrameStart_;
    windowInto(synthesised_.data(), inputFrame_.data() + inputFrameStart_, window_.data(), older);
    windowInto(synthesised_.data() + older, inputFrame_.data(), window_.data() + older, inputFrameStart_);
    // The previous spectrum is kept for the phase advance; trading the buffers and
    // unpacking straight into the current one avoids any copy.
    std::swap(spectrum_, prevSpectrum_);
    pffft_transform(fftSetup_.get(), synthesised_.data(), transformLayout_.data(), fftWork_.data(), PFFFT_FORWARD);
    unpackSpectrumAndPower(transformLayout_.data(), spectrum_.data(), power_.data(), frameSize_);
}

}  // namespace velmora
