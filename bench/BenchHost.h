#pragma once
// The host kit as the benchmarks use it: its hosted plugin and looping signals under the
// benchmarks' names, and the one LV2 world they find plugins in.

#include <cstddef>

#include "hostkit/HostedPlugin.h"
#include "hostkit/Signals.h"

namespace velmora::bench {

using hostkit::HostedPlugin;
using hostkit::LoopedSignal;
using hostkit::Signal;
using hostkit::signalName;

// The longest run call of a benchmark; a LoopedSignal serves calls up to this long.
constexpr std::size_t kMaxCall = 1024;

// Loaded once per process: the build tree's bundle, as a host given that path would load it,
// then every installed bundle (the comparison plugin).
inline const hostkit::PluginWorld& pluginWorld()
{
    static const hostkit::PluginWorld world = [] {
        hostkit::PluginWorld loaded;
        loaded.loadBundle(VELMORA_BUNDLE_DIR);
        loaded.loadInstalled();
        return loaded;
    }();
    return world;
}

}  // namespace velmora::bench
