// Reading user-written control values: numbers, and labels from the bundle's scale points.

#include "ControlPorts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "RenderError.h"

namespace render {
namespace {

// Lower case, ASCII signs for sharp, flat and minus, single spaces: the form in which a
// user's text and a label are compared.
std::string normalised(const std::string& text)
{
    static const std::pair<const char*, const char*> kSigns[] = {
        {"\xE2\x88\x92", "-"}, {"\xE2\x99\xAF", "#"}, {"\xE2\x99\xAD", "b"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [sign, ascii] : kSigns) {
            const size_t length = std::char_traits<char>::length(sign);
            if (text.compare(i, length, sign) == 0) {
                out += ascii;
                i += length;
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        const unsigned char c = static_cast<unsigned char>(text[i++]);
        if (std::isspace(c)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(std::tolower(c));
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Labels that earlier versions of the bundle gave, each with the label that now stands for the
// same value. Automation files and scripts written for them keep working: wherever a label
// is read, a former label (whole, a part of it or an abbreviation) names the point that now
// carries the current one.
struct FormerLabel {
    const char* former;
    const char* current;
};
constexpr FormerLabel kFormerLabels[] = {
    {"\u22127: octave below", "\u22127 octave"}, {"\u22126: seventh below", "\u22126 seventh"},
    {"\u22125: sixth below", "\u22125 sixth"},   {"\u22124: fifth below", "\u22124 fifth"},
    {"\u22123: fourth below", "\u22123 fourth"}, {"\u22122: third below", "\u22122 third"},
    {"\u22121: second below", "\u22121 second"}, {"0: unison", "0 unison"},
    {"+1: second above", "+1 second"},           {"+2: third above", "+2 third"},
    {"+3: fourth above", "+3 fourth"},           {"+4: fifth above", "+4 fifth"},
    {"+5: sixth above", "+5 sixth"},             {"+6: seventh above", "+6 seventh"},
    {"+7: octave above", "+7 octave"},
};

// A point's label and the former labels of the same value, normalised.
std::vector<std::string> spellingsOf(const ScalePoint& point)
{
    std::vector<std::string> spellings {normalised(point.label)};
    for (const FormerLabel& label : kFormerLabels)
        if (normalised(label.current) == spellings.front()) spellings.push_back(normalised(label.former));
    return spellings;
}

bool isDecimalNumber(const std::string& text)
{
    static const std::regex kNumber(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    return std::regex_match(text, kNumber);
}

bool hasSign(const std::string& text) { return !text.empty() && (text[0] == '+' || text[0] == '-'); }

// The whole number a label is built on ("+2" in "+2 third"), if it has one; a number
// inside a fraction or a word ("1/8", "3rd") does not count.
struct LabelNumber {
    bool present = false;
    bool signedNumber = false;
    long value = 0;
};

LabelNumber numberInLabel(const std::string& label)
{
    static const std::regex kToken(R"((^|[^0-9a-z/.])([+-]?\d+)(?=$|[^0-9a-z/.]))");
    std::smatch match;
    LabelNumber number;
    if (!std::regex_search(label, match, kToken)) return number;
    number.present = true;
    number.signedNumber = hasSign(match[2].str());
    number.value = std::strtol(match[2].str().c_str(), nullptr, 10);
    return number;
}

// The parts of a label that name it on their own: either side of ": ", what follows the
// signed number of "+2 third", the name and the parenthesis of "Name (Other name)", the
// spellings of "C♯/D♭", and a name without "natural", since "minor" alone means the natural
// minor.
std::set<std::string> partNames(const std::string& label)
{
    std::set<std::string> names;
    std::vector<std::string> pending {label};
    const size_t colon = label.find(": ");
    if (colon != std::string::npos) {
        pending.push_back(label.substr(0, colon));
        pending.push_back(label.substr(colon + 2));
    }
    static const std::regex kAfterNumber(R"([+-]?\d+ (.+))");
    std::smatch afterNumber;
    if (std::regex_match(label, afterNumber, kAfterNumber)) pending.push_back(afterNumber[1].str());
    for (const std::string& part : pending) {
        names.insert(part);
        const size_t open = part.find(" (");
        if (open != std::string::npos && part.back() == ')') {
            names.insert(part.substr(0, open));
            names.insert(part.substr(open + 2, part.size() - open - 3));
        }
        if (part.find('/') != std::string::npos && part.find_first_of("0123456789") == std::string::npos) {
            std::istringstream spellings(part);
            for (std::string spelling; std::getline(spellings, spelling, '/');) names.insert(spelling);
        }
    }
    std::set<std::string> shortNames;
    for (const std::string& name : names) {
        if (name.rfind("natural ", 0) == 0) shortNames.insert(name.substr(8));
        if (name.size() > 5 && name.compare(name.size() - 5, 5, " note") == 0) shortNames.insert(name.substr(0, name.size() - 5));
    }
    names.insert(shortNames.begin(), shortNames.end());
    names.erase("");
    return names;
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

bool isAlphabetic(const std::string& word)
{
    for (char c : word)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// "harm" for "harmonic minor", "1/8 t" for "1/8 triplet": each word of `wanted` begins the
// word of `name` in its place. Words with digits or signs must be whole, so that "1/1" never
// abbreviates "1/16".
bool abbreviates(const std::string& wanted, const std::string& name)
{
    const std::vector<std::string> given = wordsOf(wanted), full = wordsOf(name);
    if (given.empty() || given.size() > full.size()) return false;
    for (size_t i = 0; i < given.size(); ++i) {
        const bool whole = given[i] == full[i];
        const bool begins = isAlphabetic(given[i]) && full[i].compare(0, given[i].size(), given[i]) == 0;
        if (!whole && !begins) return false;
    }
    return true;
}

std::string labelList(const ControlPort& port)
{
    std::string list;
    for (const ScalePoint& point : port.scalePoints) list += (list.empty() ? "" : ", ") + point.label;
    return list;
}

std::string formatNumber(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The scale points that `text` names, trying whole labels, then their parts, then
// abbreviations of a part; the first of these that names any point decides.
std::vector<const ScalePoint*> labelsNamedBy(const ControlPort& port, const std::string& text)
{
    const std::string wanted = normalised(text);
    enum Level { kWhole, kPart, kAbbreviation, kLevels };
    std::vector<const ScalePoint*> found[kLevels];
    for (const ScalePoint& point : port.scalePoints) {
        const std::vector<std::string> spellings = spellingsOf(point);
        std::set<std::string> names;
        for (const std::string& spelling : spellings) {
            const std::set<std::string> parts = partNames(spelling);
            names.insert(parts.begin(), parts.end());
        }
        const bool abbreviated =
            std::any_of(names.begin(), names.end(), [&](const std::string& name) { return abbreviates(wanted, name); });
        if (std::find(spellings.begin(), spellings.end(), wanted) != spellings.end()) found[kWhole].push_back(&point);
        else if (names.count(wanted)) found[kPart].push_back(&point);
        else if (abbreviated) found[kAbbreviation].push_back(&point);
    }
    for (auto& points : found)
        if (!points.empty()) return points;
    return {};
}

float labelValue(const ControlPort& port, const std::string& text)
{
    const std::vector<const ScalePoint*> points = labelsNamedBy(port, text);
    if (points.size() > 1) {
        std::string names;
        for (const ScalePoint* point : points) names += (names.empty() ? "" : ", ") + point->label;
        throw RenderError("value '" + text + "' for " + port.symbol + " fits several labels: " + names);
    }
    if (points.size() == 1) return points[0]->value;
    if (port.toggled) {
        const std::string word = normalised(text);
        if (word == "on" || word == "true" || word == "yes") return 1.0f;
        if (word == "off" || word == "false" || word == "no") return 0.0f;
        throw RenderError("value '" + text + "' for " + port.symbol + " is neither a number nor on or off");
    }
    if (port.scalePoints.empty())
        throw RenderError("value '" + text + "' for " + port.symbol + " is not a number");
    throw RenderError("value '" + text + "' for " + port.symbol +
                      " is neither a number nor one of its labels: " + labelList(port));
}

bool hasSignedLabels(const ControlPort& port)
{
    for (const ScalePoint& point : port.scalePoints)
        if (numberInLabel(normalised(point.label)).signedNumber) return true;
    return false;
}

// "+2" on a port labelled "+2 third": the value of the label built on that number.
float signedLabelValue(const ControlPort& port, const std::string& text, const std::string& number)
{
    char* end = nullptr;
    const double wanted = std::strtod(number.c_str(), &end);
    for (const ScalePoint& point : port.scalePoints) {
        const LabelNumber inLabel = numberInLabel(normalised(point.label));
        if (inLabel.present && static_cast<double>(inLabel.value) == wanted) return point.value;
    }
    throw RenderError("value '" + text + "' for " + port.symbol +
                      " names none of its labels (a signed number names a label here): " + labelList(port));
}

}  // namespace

const ControlPort& ControlPorts::bySymbol(const std::string& symbol) const
{
    std::string valid;
    for (const ControlPort& port : ports_) {
        if (port.symbol == symbol) return port;
        valid += (valid.empty() ? "" : " ") + port.symbol;
    }
    throw RenderError("unknown control symbol '" + symbol + "'; valid symbols: " + valid);
}

float ControlPorts::valueOf(const ControlPort& port, const std::string& text)
{
    const std::string number = normalised(text);
    if (!isDecimalNumber(number)) return labelValue(port, text);
    if (hasSign(number) && hasSignedLabels(port)) return signedLabelValue(port, text, number);

    const float value = std::strtof(number.c_str(), nullptr);
    if (!std::isfinite(value) || value < port.minimum || value > port.maximum)
        throw RenderError("value " + text + " for " + port.symbol + " is out of range; its range is " +
                          formatNumber(port.minimum) + " to " + formatNumber(port.maximum));
    if (port.integer && value != std::floor(value))
        throw RenderError("value " + text + " for " + port.symbol + " is not a whole number; " +
                          port.symbol + " takes whole numbers only");
    return value;
}

Setting parseSetting(const ControlPorts& controls, const std::string& text)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos) throw UsageError("--set needs SYMBOL=VALUE, not '" + text + "'");
    const ControlPort& port = controls.bySymbol(text.substr(0, equals));
    return {&port, ControlPorts::valueOf(port, text.substr(equals + 1))};
}

}  // namespace render
