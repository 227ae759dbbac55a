// Framing of the input and its analysis spectrum.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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

// PFFFT's own real layout (SIMD width 4, which its x86-64 and AArch64 builds share), which
// the unordered forward transform leaves: N / 32 groups of 32 floats, group g holding four
// bands of N / 8 bins each as four real parts then four imaginary parts. With Q = N / 8,
// lane l of group g is
//   band 0: bin 4g + l (group 0's lane 0 is DC, with Nyquist as its imaginary part),
//   band 1: bin Q + (Q - 4g - l) mod Q, so that bins run downwards,
//   band 2: bin 2Q + 4g + l,
//   band 3: bin 3Q + (Q - 4g - l) mod Q.
// Unpacking it into the ordered layout is a pure move of every value, so the ordered spectrum
// has the very bits pffft_transform_ordered gives; doing it in the power pass saves the
// library's own reordering pass over the spectrum.
constexpr std::size_t kGroupFloats = 32;
constexpr std::size_t kBandFloats = 8;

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
// on hold four whole bins per band; group 0's reversed bands wrap (their lane 0 is the band's
// first bin), so it goes bin by bin. Bin 0 holds the DC and Nyquist values, no bin of its
// own: its power stays 0.
void unpackSpectrumAndPower(const float* __restrict internal, float* __restrict spectrum, float* __restrict power,
                            std::size_t frameSize)
{
    const std::size_t q = frameSize / 8;
    for (std::size_t l = 0; l < 4; ++l) {
        unpackBin(internal, l, spectrum, power, l);
        unpackBin(internal + kBandFloats, l, spectrum, power, q + (q - l) % q);
        unpackBin(internal + 2 * kBandFloats, l, spectrum, power, 2 * q + l);
        unpackBin(internal + 3 * kBandFloats, l, spectrum, power, 3 * q + (q - l) % q);
    }
    for (std::size_t g = 1; g < frameSize / kGroupFloats; ++g) {
        const float* group = internal + kGroupFloats * g;
        unpackFourBins<false>(group, spectrum, power, 4 * g);
        unpackFourBins<true>(group + kBandFloats, spectrum, power, 2 * q - 4 * g - 3);
        unpackFourBins<false>(group + 2 * kBandFloats, spectrum, power, 2 * q + 4 * g);
        unpackFourBins<true>(group + 3 * kBandFloats, spectrum, power, 4 * q - 4 * g - 3);
    }
    power[0] = 0.0f;
}

}  // namespace

void ShiftEngine::pushBlock()
{
    std::copy(inputBlock.begin(), inputBlock.end(), inputFrame.begin() + inputFrameStart);
    inputFrameStart = (inputFrameStart + kBlockSize) % frameSize;
}

void ShiftEngine::analyse()
{
    // The ring from its oldest sample on is the frame.
    const std::size_t older = frameSize - inputFrameStart;
    windowInto(fftIn.data(), inputFrame.data() + inputFrameStart, window.data(), older);
    windowInto(fftIn.data() + older, inputFrame.data(), window.data() + older, inputFrameStart);
    // The previous spectrum is kept for the phase advance; trading the buffers and
    // unpacking straight into the current one avoids any copy. The transform's own layout
    // goes through the voices' output buffer, which nothing reads before they run.
    std::swap(spectrum, prevSpectrum);
    pffft_transform(fftSetup.get(), fftIn.data(), synthesised.data(), fftWork.data(), PFFFT_FORWARD);
    unpackSpectrumAndPower(synthesised.data(), spectrum.data(), power.data(), frameSize);
}

}  // namespace velmora
