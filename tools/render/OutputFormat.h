#pragma once
// Which format the output is written in: the one its extension names, with --bits for the
// sample size. Main thread only.

#include <string>
#include <vector>

namespace render {

struct OutputFormat {
    int sndfileFormat = 0;
    std::string extension;
    bool wholeNumberSamples = false;    // integer or FLAC samples: values past full scale clip
    bool lossy = false;                 // a compressed stream that a decoder may clip
    std::vector<unsigned> sampleRates;  // the only rates the format takes; empty: any
};

// The format for `path` with `bits` ("" for the format's default, else 16, 24 or 32); throws
// UsageError listing what the tool writes.
OutputFormat outputFormatFor(const std::string& path, const std::string& bits);

// Throws RenderError, before any rendering, when the format cannot hold `sampleRate`.
void checkSampleRate(const OutputFormat& format, const std::string& output, unsigned sampleRate);

}  // namespace render
