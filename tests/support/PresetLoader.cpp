/*
 * Reads the bundle's presets into plain structs that tests can search without touching lilv.
 * loadPresets restores a lilv state for each listed preset, and lilv hands every port value to
 * collectPortValue, which turns it into a float. The result is cached by bundlePresets, which the
 * lookup by fragment goes through. One URID map serves both loading and presetUrid, so the stored
 * type ids can be compared with ids a test asks for.
 */
#include "support/PresetLoader.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "hostkit/PluginWorld.h"
#include "hostkit/UridMap.h"
#include "support/PluginHost.h"

namespace velmora::test {

namespace {

hostkit::UridMap& urids()
{
    static hostkit::UridMap map;
    return map;
}

void collectPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    auto& values = *static_cast<std::vector<PresetPortValue>*>(user);
    // Stays NaN for any type other than the three below, or for a size that does not fit the type;
    // the entry is still recorded, so a test can see it.
    float v = NAN;
    if (type == urids().id(LV2_ATOM__Float) && size == sizeof(float)) v = *static_cast<const float*>(value);
    if (type == urids().id(LV2_ATOM__Double) && size == sizeof(double)) {
        v = static_cast<float>(*static_cast<const double*>(value));
    }
    if (type == urids().id(LV2_ATOM__Int) && size == sizeof(int32_t)) {
        v = static_cast<float>(*static_cast<const int32_t*>(value));
    }
    values.push_back({symbol, v, type});
}

std::vector<Preset> loadPresets()
{
    std::vector<Preset> result;
    LilvWorld* world = PluginHost::lilvWorld();
    for (const hostkit::PresetInfo& listed : hostkit::listPresets(PluginHost::hostWorld(), PluginHost::lilvPlugin())) {
        Preset preset;
        preset.uri = listed.uri;
        const hostkit::NodePtr node = hostkit::uriNode(world, listed.uri.c_str());
        // When no state can be made, the preset is still listed, with its URI but no label or
        // values.
        if (const hostkit::StatePtr state{lilv_state_new_from_world(world, urids().get(), node.get())}) {
            // The label may be null, which std::string cannot be built from.
            preset.label = lilv_state_get_label(state.get()) ? lilv_state_get_label(state.get()) : "";
            preset.appliesTo = lilv_node_as_uri(lilv_state_get_plugin_uri(state.get()));
            lilv_state_emit_port_values(state.get(), collectPortValue, &preset.values);
        }
        result.push_back(preset);
    }
    std::sort(result.begin(), result.end(), [](const Preset& a, const Preset& b) { return a.uri < b.uri; });
    return result;
}

}  // namespace

float Preset::value(const std::string& symbol) const
{
    for (const PresetPortValue& v : values) {
        if (v.symbol == symbol) return v.value;
    }
    throw std::invalid_argument("preset sets no " + symbol);
}

// Without a '#', find returns npos, and adding 1 wraps to 0, so the whole URI comes back.
std::string Preset::fragment() const { return uri.substr(uri.find('#') + 1); }

const std::vector<Preset>& bundlePresets()
{
    static const std::vector<Preset> presets = loadPresets();
    return presets;
}

const Preset* bundlePreset(const std::string& fragment)
{
    for (const Preset& p : bundlePresets()) {
        // The pointer stays good for the rest of the process, since the cached list is never
        // changed.
        if (p.fragment() == fragment) return &p;
    }
    return nullptr;
}

LV2_URID presetUrid(const char* uri) { return urids().id(uri); }

}  // namespace velmora::test
