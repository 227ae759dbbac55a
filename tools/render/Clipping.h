#pragma once
// What clipped on the way to the output file. Main thread only.

#include <string>

#include "OutputFormat.h"
#include "SoundFiles.h"

namespace render {

// One line about clipping, or "" when nothing clips: whole-number formats count the samples
// past full scale, float and lossy formats warn when the peak passes 0 dBFS.
std::string clippingReport(const std::string& path, const OutputFormat& format, const Audio& stereo);

}  // namespace render
