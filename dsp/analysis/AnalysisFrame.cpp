// Framing of the input and its analysis spectrum.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/engine/ShiftEngine.h"

namespace velmora {

void ShiftEngine::pushBlock()
{
    std::memmove(inputFrame.data(), inputFrame.data() + kBlockSize,
                 (frameSize - kBlockSize) * sizeof(float));
    std::copy(inputBlock.begin(), inputBlock.end(), inputFrame.end() - kBlockSize);
}

void ShiftEngine::analyse()
{
    for (std::size_t i = 0; i < frameSize; ++i) fftIn[i] = inputFrame[i] * window[i];
    pffft_transform_ordered(fftSetup.get(), fftIn.data(), fftOut.data(), fftWork.data(), PFFFT_FORWARD);

    // The previous spectrum is kept for the phase advance; trading the buffers avoids a copy.
    std::swap(spectrum, prevSpectrum);
    std::copy(fftOut.data(), fftOut.data() + frameSize, spectrum.begin());
    for (std::size_t k = 1; k < binCount; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        power[k] = std::fma(re, re, im * im);
    }
}

}  // namespace velmora
