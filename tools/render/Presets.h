#pragma once
// The plugin's presets, read through lilv from the bundle metadata. Main thread only.

#include <string>
#include <vector>

#include "ControlPorts.h"
#include "PluginHost.h"

namespace render {

using PresetInfo = velmora::hostkit::PresetInfo;

// Every preset of the plugin, in the order lilv lists them.
std::vector<PresetInfo> listPresets(const PluginHost& host);

// The port values of the preset named by its label (any case) or URI, as (port, value)
// settings; throws RenderError listing the presets when there is none of that name.
std::vector<Setting> presetSettings(const PluginHost& host, const ControlPorts& controls,
                                    const std::string& name);

}  // namespace render
