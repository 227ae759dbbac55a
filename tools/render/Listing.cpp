// The control and preset lists, in aligned columns for reading and grepping.

#include "Listing.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "Presets.h"

namespace render {
namespace {

std::string number(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string labelsOf(const ControlPort& port)
{
    std::string text;
    // A toggled port without labels of its own shows the two values that ControlPorts::valueOf
    // gives for off and on.
    if (port.toggled && port.scalePoints.empty()) return "0 = off | 1 = on";
    for (const ScalePoint& point : port.scalePoints)
        text += (text.empty() ? "" : " | ") + number(point.value) + " = " + point.label;
    return text;
}

// Width in characters, counting each UTF-8 sequence once.
size_t displayWidth(const std::string& text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "C♯" is four bytes but
    // counts as two.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, size_t width)
{
    // The test comes before the subtraction because both widths are unsigned and a longer text
    // would wrap round to a huge count.
    return text + std::string(width > displayWidth(text) ? width - displayWidth(text) : 0, ' ');
}

}  // namespace

void printControls(const ControlPorts& controls)
{
    struct Row {
        std::string symbol, name, range, fallback, labels;
    };
    // The headings are an ordinary row, so they are measured and padded with the rest.
    std::vector<Row> rows {{"symbol", "name", "range", "default", "labels"}};
    for (const ControlPort& port : controls.all())
        rows.push_back({port.symbol, port.name,
                        number(port.minimum) + " to " + number(port.maximum) + (port.integer ? " whole" : ""),
                        number(port.defaultValue), labelsOf(port)});
    // The labels come last and need no width.
    size_t widths[4] = {};
    for (const Row& row : rows) {
        const std::string* cells[4] = {&row.symbol, &row.name, &row.range, &row.fallback};
        for (size_t c = 0; c < 4; ++c) widths[c] = std::max(widths[c], displayWidth(*cells[c]));
    }
    for (const Row& row : rows) {
        // Two spaces separate the columns. The padding left at the end when a control has no
        // labels is trimmed below.
        std::string line = padded(row.symbol, widths[0] + 2) + padded(row.name, widths[1] + 2) +
                           padded(row.range, widths[2] + 2) + padded(row.fallback, widths[3] + 2) + row.labels;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

void printPresets(const PluginHost& host)
{
    for (const PresetInfo& preset : listPresets(host)) std::printf("%s\n", preset.label.c_str());
}

}  // namespace render
