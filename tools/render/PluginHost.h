#pragma once
// The plugin as velmora-render finds it: in the bundle given, else the build tree's bundle,
// else every installed one, and its ports described for the render. Main thread only;
// allocates freely.

#include <string>
#include <vector>

#include "ControlPorts.h"
#include "hostkit/PluginWorld.h"

namespace render {

// Which buffer an audio port takes.
enum class AudioRole { kNone, kInput, kLeft, kRight };

class PluginHost {
public:
    // Loads the bundle at `bundlePath`, else the build tree's bundle, else every installed
    // one; throws RenderError naming where it looked when the plugin is not there.
    explicit PluginHost(const std::string& bundlePath);

    const velmora::hostkit::PluginWorld& hostWorld() const { return world_; }
    LilvWorld* world() const { return world_.get(); }
    const LilvPlugin* plugin() const { return plugin_; }
    unsigned portCount() const { return static_cast<unsigned>(ports_.size()); }

    // The control inputs with names, ranges, defaults, whole-number flags and labels.
    ControlPorts describeControls() const;

    // The role of each port, indexed by port number: the first audio input and the first two
    // audio outputs, in port order.
    std::vector<AudioRole> audioRoles() const;

private:
    velmora::hostkit::PluginWorld world_;
    const LilvPlugin* plugin_ = nullptr;
    std::vector<velmora::hostkit::PortInfo> ports_;
};

}  // namespace render
