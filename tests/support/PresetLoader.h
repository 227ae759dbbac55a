#pragma once
// Loads the bundle's presets through lilv's state API, exactly as a host loads them.

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace velmora::test {

struct PresetPortValue {
    std::string symbol;
    float value;    // NaN when the value has a type hosts cannot apply as a number
    LV2_URID type;  // the atom type lilv gives the value, mapped with presetUrid
};

struct Preset {
    std::string uri;
    std::string label;
    std::string appliesTo;  // plugin URI of the state
    std::vector<PresetPortValue> values;

    // The value the preset gives a port (throws when it sets none).
    float value(const std::string& symbol) const;
    // The part of the URI after '#'.
    std::string fragment() const;
};

// Every preset the bundle relates to the plugin, sorted by URI; loaded once.
const std::vector<Preset>& bundlePresets();
// The preset whose URI ends in "#fragment", or null.
const Preset* bundlePreset(const std::string& fragment);
// The URID of `uri` in the map the presets were loaded with.
LV2_URID presetUrid(const char* uri);

}  // namespace velmora::test
