#pragma once
// The plugin as an LV2 host sees it: found through lilv in a bundle or on the LV2 path, its
// ports described from the bundle metadata. Main thread only; allocates freely.

#include <lilv/lilv.h>

#include <string>
#include <vector>

#include "ControlPorts.h"
#include "LilvOwners.h"

namespace render {

// Which buffer an audio port takes.
enum class AudioRole { kNone, kInput, kLeft, kRight };

class PluginHost {
public:
    // Loads the bundle at `bundlePath`, else the build tree's bundle, else every installed
    // one; throws RenderError naming where it looked when the plugin is not there.
    explicit PluginHost(const std::string& bundlePath);

    LilvWorld* world() const { return world_.get(); }
    const LilvPlugin* plugin() const { return plugin_; }
    unsigned portCount() const { return lilv_plugin_get_num_ports(plugin_); }

    // The control inputs with names, ranges, defaults, whole-number flags and labels.
    ControlPorts describeControls() const;

    // The role of each port, indexed by port number: the first audio input and the first two
    // audio outputs, in port order.
    std::vector<AudioRole> audioRoles() const;

private:
    WorldPtr world_;
    const LilvPlugin* plugin_ = nullptr;
};

}  // namespace render
