#pragma once
// Sound files through libsndfile: the mono input, the stereo output in the format its
// extension names, and what clipped on the way. Main thread only.

#include <string>
#include <vector>

namespace render {

struct Audio {
    std::vector<float> samples;  // mono, or interleaved left/right
    unsigned channels = 1;
    unsigned sampleRate = 0;
};

// How the output file is written: chosen by its extension and --bits.
struct OutputFormat {
    int sndfileFormat = 0;
    std::string extension;
    bool wholeNumberSamples = false;  // integer or FLAC samples: values past full scale clip
    bool lossy = false;               // a compressed stream that a decoder may clip
    std::vector<unsigned> sampleRates;  // the only rates the format takes; empty: any
};

// The format for `path` with `bits` ("" for the format's default, else 16, 24 or 32); throws
// UsageError listing what the tool writes.
OutputFormat outputFormatFor(const std::string& path, const std::string& bits);

// Throws RenderError, before any rendering, when the output cannot be written: the format
// refuses the rate, the folder is missing, or the output is the input under another name.
void checkOutput(const std::string& input, const std::string& output, const OutputFormat& format,
                 unsigned sampleRate);

// The input mixed to mono (with a note on stderr when it had several channels); throws
// RenderError for a missing, empty or unreadable file.
Audio readMono(const std::string& path);

// Writes the interleaved stereo output; on failure removes what it wrote and throws
// RenderError in the tool's own words.
void writeStereo(const std::string& path, const OutputFormat& format, const Audio& stereo);

// One line about clipping, or "" when nothing clips: whole-number formats count the samples
// past full scale, float and lossy formats warn when the peak passes 0 dBFS.
std::string clippingReport(const std::string& path, const OutputFormat& format, const Audio& stereo);

}  // namespace render
