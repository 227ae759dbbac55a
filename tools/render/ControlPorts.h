#pragma once
// The plugin's control inputs as its bundle metadata describes them, and the reading of a
// value written by a user (--set, an automation file) into a port value.
//
// How a value is read, for every control:
// - an unsigned number (9, 2.5) is the raw port value;
// - a number with a sign (+2, -3) is the raw value too, except on a port whose labels carry
//   signed numbers (the intervals: "+2 third"), where it names the label of that number;
// - anything else names a label of the port, in any case, with # and b for sharp and flat and
//   - for the minus sign: the whole label ("C♯/D♭"), one of its parts ("C#", "Db", "Dorian",
//   "Aeolian"), its name without "natural" ("minor") or without "note"
//   ("1/8" for "1/8 note"), or the first letters of its words ("harm", "1/8 t"); labels
//   matched at an earlier of these levels win, and a value that fits several labels at one
//   level is refused. The interval ports' former labels ("+2: third above", "third above")
//   are read as well, as the label now in their place. On a toggled port also on/off,
//   true/false, yes/no.
// A whole-number port refuses a fraction, and every port refuses a value outside its range.

#include <string>
#include <vector>

namespace render {

struct ScalePoint {
    float value;
    std::string label;
};

struct ControlPort {
    unsigned index;  // LV2 port number
    std::string symbol;
    std::string name;
    float minimum, maximum, defaultValue;
    bool integer;   // lv2:integer, lv2:toggled or lv2:enumeration: whole numbers only
    bool toggled;   // lv2:toggled: off (0) or on (1)
    std::vector<ScalePoint> scalePoints;  // in the order of their values
};

class ControlPorts {
public:
    explicit ControlPorts(std::vector<ControlPort> ports) : ports_(std::move(ports)) {}

    const std::vector<ControlPort>& all() const { return ports_; }

    // The control input of this symbol; throws RenderError listing the valid symbols.
    const ControlPort& bySymbol(const std::string& symbol) const;

    // The port value that `text` stands for (rules above); throws RenderError naming the
    // port and the value.
    static float valueOf(const ControlPort& port, const std::string& text);

private:
    std::vector<ControlPort> ports_;
};

// "SYMBOL=VALUE" as --set takes it; throws UsageError without the '='.
struct Setting {
    const ControlPort* port;
    float value;
};
Setting parseSetting(const ControlPorts& controls, const std::string& text);

}  // namespace render
