// Parsing velmora-render's arguments.

#include "CommandLine.h"

#include <cstdlib>

#include "RenderError.h"

namespace render {
namespace {

// The numbers here are typed by hand: 16777216 repeats kLargestBlock and 512 repeats the default
// of Options::block, so a change there needs one here too. The extensions and default sample sizes
// likewise mirror the table in OutputFormat.cpp.
const char* const kUsage =
    "usage: velmora-render IN OUT [--set SYMBOL=VALUE]... [--preset NAME] [--automation FILE]\n"
    "                      [--block N] [--keep-length] [--bits 16|24|32] [--bundle PATH]\n"
    "       velmora-render --list-controls | --list-presets [--bundle PATH]\n"
    "       velmora-render --help | --version\n"
    "Renders the sound file IN through the Velmora plugin into OUT (stereo, the input's rate),\n"
    "in the format OUT's extension names: .wav, .w64, .rf64, .aif, .aiff, .caf (32-bit float\n"
    "unless --bits), .flac (24-bit unless --bits), .ogg, .oga, .opus or .mp3.\n"
    "  --set SYMBOL=VALUE  set a control before the render (after any preset); VALUE is a\n"
    "                      number or a label: key=A, scale=minor, interval1=+2, on4=on\n"
    "  --preset NAME       load a preset by its label (any case) or its URI\n"
    "  --automation FILE   timed changes, one 'TIME SYMBOL VALUE' a line, '#' a comment;\n"
    "                      TIME in samples (48000), seconds (2.5s), milliseconds (1500ms)\n"
    "                      or m:ss.fff (1:02.500), rounded to the nearest sample\n"
    "  --block N           largest number of samples per run call, 1 to 16777216 (default 512)\n"
    "  --keep-length       end the output with the input, cutting the voices' tail\n"
    "  --bits 16|24|32     whole-number samples of that size (FLAC: 16 or 24)\n"
    "  --bundle PATH       load the plugin from this bundle directory\n"
    "  --list-controls     list each control's symbol, name, range, default and labels\n"
    "  --list-presets      list the presets' labels\n"
    "  --version           print the version\n";

unsigned long parseBlock(const std::string& text)
{
    char* end = nullptr;
    // An overflowing number comes back as ULONG_MAX, which is above kLargestBlock, so the range
    // check below refuses it without looking at errno. The end pointer catches trailing text:
    // "512k" stops at the k. A leading sign is refused separately because strtoul accepts one and
    // would wrap a negative number round.
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0 || value > kLargestBlock || text[0] == '-' || text[0] == '+')
        throw UsageError("--block needs a whole number of samples from 1 to " + std::to_string(kLargestBlock) +
                         ", not '" + text + "'");
    return value;
}

}  // namespace

const char* usageText() { return kUsage; }

// Works in one pass over the arguments, so options and files may come in any order. A repeated
// option keeps its last value, except --set, which adds to the list. A mistake found during the
// pass throws even when --help is also given.
Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The next
        // argument is taken whatever it looks like: in "--preset --bits" the preset's name is
        // "--bits".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        // The unknown-option test near the end of this chain must stay after the known names. It
        // asks for more than one character, so a lone "-" counts as a file name.
        if (arg == "-h" || arg == "--help") options.action = Options::Action::kHelp;
        else if (arg == "--version") options.action = Options::Action::kVersion;
        else if (arg == "--list-controls") options.action = Options::Action::kListControls;
        else if (arg == "--list-presets") options.action = Options::Action::kListPresets;
        else if (arg == "--set") options.settings.push_back(value());
        else if (arg == "--preset") options.preset = value();
        else if (arg == "--automation") options.automation = value();
        else if (arg == "--block") options.block = parseBlock(value());
        else if (arg == "--bundle") options.bundle = value();
        else if (arg == "--bits") options.bits = value();
        else if (arg == "--keep-length") options.keepLength = true;
        else if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
        else positional.push_back(arg);
    }
    // Help and version return before the files are counted, so they work with any number of them.
    if (options.action == Options::Action::kHelp || options.action == Options::Action::kVersion) return options;
    if (options.action != Options::Action::kRender) {
        if (!positional.empty()) throw UsageError("the lists take no files");
        return options;
    }
    if (positional.size() != 2) throw UsageError("needs an input and an output file");
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

}  // namespace render
