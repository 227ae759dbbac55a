// Reading automation files, with times converted exactly to sample indices.

#include "Automation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "RenderError.h"

namespace render {
namespace {

// A time as an exact fraction of a second: seconds = numerator / denominator. Decimal digits
// are kept as integers so that rounding to a sample is exact, not subject to binary fractions.
struct ExactSeconds {
    unsigned __int128 numerator = 0;
    unsigned __int128 denominator = 1;
};

// Digits of "12.345" as 12345 and 1000; at most 18 digits, so that no product overflows.
bool decimal(const std::string& whole, const std::string& fraction, ExactSeconds& value)
{
    if (whole.size() + fraction.size() > 18) return false;
    value.numerator = 0;
    value.denominator = 1;
    for (char digit : whole + fraction) value.numerator = value.numerator * 10 + static_cast<unsigned>(digit - '0');
    for (size_t i = 0; i < fraction.size(); ++i) value.denominator *= 10;
    return true;
}

// Where a comment starts: a '#' at the start of the line or after a space or a tab, so that the
// sharp of "C#" stays part of the value.
size_t commentStart(const std::string& line)
{
    for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1))
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') return at;
    return std::string::npos;
}

// The rest of a line after TIME and SYMBOL: a label of several words is one value. Double
// quotes around it are dropped.
std::string valueText(std::istream& fields)
{
    std::string rest;
    std::getline(fields, rest);
    const size_t first = rest.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    rest = rest.substr(first, rest.find_last_not_of(" \t\r") + 1 - first);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return rest;
}

const char* const kTimeForms =
    "write a sample index (48000), seconds (2.5s), milliseconds (1500ms) or m:ss.fff (1:02.500)";

}  // namespace

bool frameOfTime(const std::string& text, unsigned sampleRate, unsigned long long& frame, std::string& reason)
{
    static const std::regex kSamples(R"((\d+)(\.(\d*))?)");
    static const std::regex kUnit(R"((\d*)(\.(\d*))?(s|ms))");
    static const std::regex kMinutes(R"((\d+):(\d\d)(\.(\d*))?)");
    std::smatch match;
    ExactSeconds seconds;
    bool ok = false;
    if (std::regex_match(text, match, kSamples)) {
        if (match[3].matched && match[3].str().find_first_not_of('0') != std::string::npos) {
            reason = "time '" + text + "' falls between samples: a sample index is a whole number (" +
                     kTimeForms + ")";
            return false;
        }
        if (!decimal(match[1].str(), "", seconds)) {
            reason = "time '" + text + "' is too large";
            return false;
        }
        frame = static_cast<unsigned long long>(seconds.numerator);
        return true;
    }
    if (std::regex_match(text, match, kUnit) && (match[1].length() > 0 || match[3].length() > 0)) {
        ok = decimal(match[1].str(), match[3].str(), seconds);
        if (match[4].str() == "ms") seconds.denominator *= 1000;
    } else if (std::regex_match(text, match, kMinutes)) {
        if (std::stoi(match[2].str()) > 59) {
            reason = "time '" + text + "' has " + match[2].str() + " seconds; m:ss takes 00 to 59 seconds";
            return false;
        }
        ok = match[1].length() <= 9 && decimal(match[2].str(), match[4].str(), seconds);
        seconds.numerator += static_cast<unsigned __int128>(std::stoul(match[1].str())) * 60 * seconds.denominator;
    } else {
        reason = "time '" + text + "' is not a time: " + kTimeForms;
        return false;
    }
    if (!ok) {
        reason = "time '" + text + "' is too large";
        return false;
    }
    // Nearest sample, a half rounding up (away from zero).
    const unsigned __int128 twice = 2 * seconds.numerator * sampleRate + seconds.denominator;
    const unsigned __int128 rounded = twice / (2 * seconds.denominator);
    if (rounded > static_cast<unsigned __int128>(1) << 62) {
        reason = "time '" + text + "' is too large";
        return false;
    }
    frame = static_cast<unsigned long long>(rounded);
    return true;
}

std::vector<ControlChange> readAutomation(const std::string& path, const ControlPorts& controls,
                                          unsigned sampleRate)
{
    std::ifstream file(path);
    if (!file) throw RenderError("cannot read automation file " + path + ": " + std::strerror(errno));
    std::vector<ControlChange> changes;
    std::string problems;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string content = line.substr(0, commentStart(line));
        std::istringstream fields(content);
        std::string time, symbol;
        if (!(fields >> time)) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        fields >> symbol;
        const std::string value = valueText(fields);
        if (value.empty()) {
            problems += where + "expected 'TIME SYMBOL VALUE', got '" + content + "'\n";
            continue;
        }
        std::string reason;
        unsigned long long frame = 0;
        if (!frameOfTime(time, sampleRate, frame, reason)) {
            problems += where + reason + "\n";
            continue;
        }
        try {
            const ControlPort& port = controls.bySymbol(symbol);
            changes.push_back({frame, port.index, ControlPorts::valueOf(port, value)});
        } catch (const RenderError& error) {
            problems += where + error.what() + "\n";
        }
    }
    if (file.bad()) throw RenderError("cannot read automation file " + path + ": " + std::strerror(errno));
    if (!problems.empty()) {
        problems.pop_back();
        throw RenderError(problems);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ControlChange& a, const ControlChange& b) { return a.frame < b.frame; });
    return changes;
}

}  // namespace render
