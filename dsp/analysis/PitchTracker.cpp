// PLACEHOLDER: no pitch is estimated yet.

#include "dsp/analysis/PitchTracker.h"

namespace velmora {

std::optional<float> PitchTracker::estimatePitch(const ShiftEngine&) const { return std::nullopt; }

void PitchTracker::update(std::optional<float> pitchHz)
{
    if (!pitchHz) candidateCount = 0;
}

}  // namespace velmora
