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
    float* sumLeft;          // the output sums, which already hold the dry input
    float* sumRight;
};

// The four voices over one stretch: their fades, holds and smoothers moved side by side in
// lanes (VoiceLanes, fades of `fadeStep` per sample), then voice after voice into the sums,
// `voiceOut` from `position` on being the engine's output for the stretch. A stopped voice's
// line fills with zeros.
void mixVoices(std::array<VoiceChannel, kVoiceCount>& voices, const VoiceBlocks& voiceOut, std::size_t position,
               const MixStretch& stretch, float fadeStep);

// Asks for the parts of the running voices' lines that the stretch two blocks after write
// position `write` touches. A hint only: no value depends on it.
void prefetchAhead(const std::array<VoiceChannel, kVoiceCount>& voices, std::int32_t write);

}  // namespace velmora
