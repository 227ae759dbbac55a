#pragma once
// One voice's part of each stretch of the run loop: through its delay line, gain and pan into
// the output sums. Audio thread; never allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/common/Constants.h"
#include "dsp/engine/ShiftEngine.h"

#include "plugin/VoiceChannel.h"
#include "plugin/VoiceLanes.h"

namespace velmora {

// What every voice shares in one stretch: samples within one block, in which the voices' on
// and active flags and the crossfade's direction stay fixed and the write position does not
// wrap (write + count <= the lines' length).
struct MixStretch {
    const float* crossfade;  // engine crossfade gain per sample
    std::int32_t write;      // write position of the first sample in every delay line
    std::int32_t count;
    float* sumLeft;          // the output sums, which already hold the dry input unless
    float* sumRight;         // `dry` says otherwise
#if defined(__AVX__)
    // A settled dry gain leaves the sums to start here, with (x × kDryLevel) × dryGain for
    // each input sample x from `dry` on, so that they can start in registers; null when the
    // sums already hold the dry input.
    const float* dry = nullptr;
    float dryGain = 0.0f;
#endif
};

constexpr float kDryLevel = 0.70710677f;  // 1 / sqrt(2): the dry input at -3 dB on each side

// The two sums start with the dry input at a settled gain: (x × kDryLevel) × gain.
inline void startWithDry(const float* __restrict input, float gain, float* __restrict left, float* __restrict right,
                         std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n) left[n] = right[n] = (input[n] * kDryLevel) * gain;
}

// The four voices over one stretch: their fades, holds and smoothers moved side by side in
// lanes (VoiceLanes, fades of `fadeStep` per sample), then voice after voice into the sums,
// `voiceOut` from `position` on being the engine's output for the stretch. A stopped voice's
// line fills with zeros.
void mixVoices(std::array<VoiceChannel, kVoiceCount>& voices, const VoiceBlocks& voiceOut, std::size_t position,
               const MixStretch& stretch, float fadeStep);

// Asks for the parts of the running voices' lines that the stretch a block after write
// position `write` touches. A hint only: no value depends on it.
void prefetchAhead(const std::array<VoiceChannel, kVoiceCount>& voices, std::int32_t write);

}  // namespace velmora
