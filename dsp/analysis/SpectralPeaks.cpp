// PLACEHOLDER: spectral peaks are not found yet.

#include "dsp/engine/ShiftEngine.h"

namespace velmora {

void ShiftEngine::findPeaks() { peaks.clear(); }

}  // namespace velmora
