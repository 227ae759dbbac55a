#pragma once
// velmora-render's command line: what to do and with which files and settings.

#include <string>
#include <vector>

namespace render {

// The largest --block: 2^24 samples, about 6 minutes at 48 kHz in one run call.
constexpr unsigned long kLargestBlock = 1ul << 24;

struct Options {
    enum class Action { kRender, kListPresets, kListControls, kHelp, kVersion };
    Action action = Action::kRender;
    std::string input, output;
    std::vector<std::string> settings;  // "SYMBOL=VALUE", applied in order after the preset
    std::string preset;
    std::string automation;
    std::string bundle;
    std::string bits;  // "" for the output format's default
    unsigned long block = 512;
    bool keepLength = false;
};

// Throws UsageError for a mistake in the arguments.
Options parseArguments(int argc, char** argv);

// The --help text.
const char* usageText();

}  // namespace render
