// Presets by label or URI, and their port values.

#include "Presets.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "hostkit/LilvOwners.h"
#include "hostkit/UridMap.h"
#include "RenderError.h"

namespace render {
namespace {

using velmora::hostkit::NodePtr;
using velmora::hostkit::StatePtr;
using velmora::hostkit::uriNode;

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for the
// negative values a plain char may hold.
std::string lowercase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Collects the preset's values; lilv calls it from C, so problems are recorded, not thrown.
struct PresetReader {
    const ControlPorts* controls;
    LV2_URID_Map* map;
    // Each setting keeps the address of a port from `controls`, so the ControlPorts must outlive
    // the settings handed back to the caller.
    std::vector<Setting> settings;
    // Empty means that all values so far were read.
    std::string problem;
};

// Converts a typed preset value to float. It returns false and leaves `number` alone when the type
// is not one of those listed or the size does not match it.
bool numberOf(LV2_URID_Map& map, const void* value, uint32_t size, uint32_t type, float& number)
{
    // Type numbers have meaning only within the map that issued them, so this must be the map the
    // state was created with.
    auto is = [&](const char* uri) { return type == map.map(map.handle, uri); };
    // The size is tested before the pointer is read, so a short value is never read past its end.
    // Doubles and longs lose precision beyond a float's 24 bits: the long 16777217 becomes
    // 16777216.
    if (is(LV2_ATOM__Float) && size == sizeof(float)) number = *static_cast<const float*>(value);
    else if (is(LV2_ATOM__Double) && size == sizeof(double)) number = static_cast<float>(*static_cast<const double*>(value));
    else if ((is(LV2_ATOM__Int) || is(LV2_ATOM__Bool)) && size == sizeof(int32_t))
        number = static_cast<float>(*static_cast<const int32_t*>(value));
    else if (is(LV2_ATOM__Long) && size == sizeof(int64_t)) number = static_cast<float>(*static_cast<const int64_t*>(value));
    else return false;
    return true;
}

void readPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
{
    auto& reader = *static_cast<PresetReader*>(data);
    // Once a value has failed, the remaining calls do nothing, so the first problem is the one
    // reported.
    if (!reader.problem.empty()) return;
    float number = 0.0f;
    if (!numberOf(*reader.map, value, size, type, number)) {
        reader.problem = std::string("preset value for ") + symbol + " has a type this host cannot read";
        return;
    }
    // A RenderError from the lookup becomes text here, and presetSettings throws it again once
    // lilv has returned.
    try {
        reader.settings.push_back({&reader.controls->bySymbol(symbol), number});
    } catch (const RenderError& error) {
        reader.problem = std::string("preset: ") + error.what();
    }
}

std::string presetList(const std::vector<PresetInfo>& presets)
{
    if (presets.empty()) return "the plugin has no presets";
    std::string list;
    // Presets A and B give: presets: 'A', 'B'.
    for (const PresetInfo& preset : presets) list += (list.empty() ? "presets: '" : ", '") + preset.label + "'";
    return list;
}

}  // namespace

std::vector<PresetInfo> listPresets(const PluginHost& host)
{
    return velmora::hostkit::listPresets(host.hostWorld(), host.plugin());
}

std::vector<Setting> presetSettings(const PluginHost& host, const ControlPorts& controls,
                                    const std::string& name)
{
    const std::vector<PresetInfo> presets = listPresets(host);
    const auto chosen = std::find_if(presets.begin(), presets.end(), [&](const PresetInfo& preset) {
        // The label matches in any case, the URI only exactly. If two presets share a label, the
        // first in lilv's order is taken.
        return lowercase(preset.label) == lowercase(name) || preset.uri == name;
    });
    if (chosen == presets.end()) throw RenderError("unknown preset '" + name + "'; " + presetList(presets));

    // Declared before the state and the reader, which both use the map, so it is destroyed after
    // them.
    velmora::hostkit::UridMap urids;
    LV2_URID_Map& map = *urids.get();
    const NodePtr uri = uriNode(host.world(), chosen->uri.c_str());
    const StatePtr state(lilv_state_new_from_world(host.world(), &map, uri.get()));
    if (!state) throw RenderError("preset '" + name + "' cannot be loaded");
    PresetReader reader {&controls, &map, {}, {}};
    lilv_state_emit_port_values(state.get(), readPortValue, &reader);
    if (!reader.problem.empty()) throw RenderError(reader.problem);
    return reader.settings;
}

}  // namespace render
