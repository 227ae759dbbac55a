#pragma once

#include <cstdint>

namespace velmora {

// One local maximum of the frame's power spectrum.
struct SpectralPeak {
    std::uint64_t bin = 0;        // peak bin k, 1 ... N/2 - 1
    std::uint64_t regionEnd = 0;  // last bin (inclusive) of the bins that follow this peak
    float phaseDelta = 0.0f;      // wrapped phase advance of bin k over one hop, radians
    float omega = 0.0f;           // instantaneous frequency, radians per sample
};

}  // namespace velmora
