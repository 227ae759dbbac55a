// PLACEHOLDER: voices render silence.

#include <algorithm>

#include "dsp/engine/ShiftEngine.h"

namespace velmora {

void VoiceShifter::process(const ShiftEngine&, float, float* out) { std::fill(out, out + kBlockSize, 0.0f); }

void ShiftEngine::renderVoices()
{
    for (auto& block : voiceOut) block.fill(0.0f);
}

}  // namespace velmora
