// The formats velmora-render writes, by extension, as libsndfile names them.

#include "OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

#include "RenderError.h"

namespace render {
namespace {

// "a, b and c".
std::string joinedList(const std::vector<std::string>& items)
{
    std::string text;
    // Each item brings the separator that goes before it, so a single item stands alone and two
    // are joined by "and" without a comma.
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// What one group of extensions stands for: the libsndfile container, the encoding used without
// --bits, and the limits on both.
struct FormatRow {
    const char* extensions;  // space-separated
    int container;
    int defaultEncoding;
    bool takesBits;  // 16, 24 or 32 integer bits (FLAC: 16 or 24)
    bool lossy;
    // Empty when checkSampleRate should let every rate through.
    std::vector<unsigned> sampleRates;
};

const std::vector<FormatRow>& formatTable()
{
    // Built once and kept, so the separate formatTable() calls in outputFormatFor yield iterators
    // into the same vector. Ogg appears twice with different encodings, so a row is told by its
    // extension and not by its container.
    static const std::vector<FormatRow> kFormats = {
        {"wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, true, false, {}},
        {"w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, true, false, {}},
        {"rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT, true, false, {}},
        {"aif aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, true, false, {}},
        {"caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, true, false, {}},
        {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, true, false, {}},
        {"ogg oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false, true, {}},
        {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, false, true, {8000, 12000, 16000, 24000, 48000}},
        {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false, true,
         {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
    };
    return kFormats;
}

std::string lowercase(std::string text)
{
    // The cast to unsigned char matters for bytes above 127, since tolower is undefined for
    // negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool hasExtension(const FormatRow& row, const std::string& extension)
{
    // The spaces on both sides make whole words match, so "ai" does not find "aif aiff".
    return (" " + std::string(row.extensions) + " ").find(" " + extension + " ") != std::string::npos;
}

std::string writtenExtensions()
{
    std::vector<std::string> all;
    for (const FormatRow& row : formatTable()) {
        std::string list = row.extensions;
        for (size_t start = 0; start < list.size();) {
            // The minimum turns the npos after the last word into the end of the list. For "aif
            // aiff" the words end at 3 and 8, and the next start, 9, ends the loop.
            const size_t end = std::min(list.find(' ', start), list.size());
            all.push_back("." + list.substr(start, end - start));
            start = end + 1;
        }
    }
    return joinedList(all);
}

}  // namespace

OutputFormat outputFormatFor(const std::string& path, const std::string& bits)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "out.d/take" has no extension, while
    // "take.WAV" gives "wav".
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : lowercase(path.substr(dot + 1));
    const auto row = std::find_if(formatTable().begin(), formatTable().end(),
                                  [&](const FormatRow& r) { return !extension.empty() && hasExtension(r, extension); });
    if (row == formatTable().end())
        throw UsageError("cannot write " + path + ": " +
                         (extension.empty() ? "it has no extension" : "." + extension + " is no format it writes") +
                         "; velmora-render writes " + writtenExtensions());

    OutputFormat format;
    format.extension = extension;
    format.lossy = row->lossy;
    format.sampleRates = row->sampleRates;
    int encoding = row->defaultEncoding;
    if (!bits.empty()) {
        // FLAC takes --bits like the other uncompressed rows but stops at 24, which the row's flag
        // cannot express, so 32 is refused here.
        const bool flac = row->container == SF_FORMAT_FLAC;
        if (!row->takesBits) throw UsageError("--bits does not apply to ." + extension + ", a compressed format");
        if (bits == "16") encoding = SF_FORMAT_PCM_16;
        else if (bits == "24") encoding = SF_FORMAT_PCM_24;
        else if (bits == "32" && !flac) encoding = SF_FORMAT_PCM_32;
        else throw UsageError("--bits takes " + std::string(flac ? "16 or 24 for FLAC" : "16, 24 or 32") +
                              ", not '" + bits + "'");
    }
    // libsndfile keeps container and encoding in separate bits of one number, so they combine with
    // an or.
    format.sndfileFormat = row->container | encoding;
    // Decides which wording clippingReport uses. A .wav is false by default and true with --bits
    // 16, and .flac is true either way. Lossy rows need their own test because their encodings are
    // not SF_FORMAT_FLOAT either.
    format.wholeNumberSamples = encoding != SF_FORMAT_FLOAT && !row->lossy;
    return format;
}

// The rate comes from the input file and not from the arguments, so a mismatch is a RenderError
// and not a UsageError. An .opus output at 44100 Hz is refused with the list of the five rates it
// takes, as no resampling is done here.
void checkSampleRate(const OutputFormat& format, const std::string& output, unsigned sampleRate)
{
    const std::vector<unsigned>& rates = format.sampleRates;
    if (rates.empty() || std::find(rates.begin(), rates.end(), sampleRate) != rates.end()) return;
    std::vector<std::string> names;
    for (unsigned rate : rates) names.push_back(std::to_string(rate));
    throw RenderError("cannot write " + output + ": ." + format.extension + " takes only " + joinedList(names) +
                      " Hz, and the input is at " + std::to_string(sampleRate) + " Hz");
}

}  // namespace render
