// Framing of the input and its analysis spectrum.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

void windowInto(float* __restrict out, const float* __restrict samples, const float* __restrict window,
                std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) out[i] = samples[i] * window[i];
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
    // transforming straight into the current one avoids any copy.
    std::swap(spectrum, prevSpectrum);
    pffft_transform_ordered(fftSetup.get(), fftIn.data(), spectrum.data(), fftWork.data(), PFFFT_FORWARD);
    const float* __restrict bins = spectrum.data();
    float* __restrict squared = power.data();
    for (std::size_t k = 1; k < binCount; ++k) {
        const float re = bins[2 * k];
        const float im = bins[2 * k + 1];
        squared[k] = std::fma(re, re, im * im);
    }
}

}  // namespace velmora
