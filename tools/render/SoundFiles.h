#pragma once
// Sound files through libsndfile: the mono input and the stereo output. Main thread only.

#include <string>
#include <vector>

#include "OutputFormat.h"

namespace render {

struct Audio {
    std::vector<float> samples;  // mono, or interleaved left/right
    unsigned channels = 1;
    unsigned sampleRate = 0;
};

// Throws RenderError, before any rendering, when the output cannot be written: the folder is
// missing, the output is a folder, or it is the input under another name.
void checkOutput(const std::string& input, const std::string& output);

// The input mixed to mono (with a note on stderr when it had several channels); throws
// RenderError for a missing, empty or unreadable file.
Audio readMono(const std::string& path);

// Writes the interleaved stereo output; on failure removes what it wrote and throws
// RenderError in the tool's own words.
void writeStereo(const std::string& path, const OutputFormat& format, const Audio& stereo);

}  // namespace render
