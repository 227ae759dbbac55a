// Where velmora-render looks for the plugin, and its ports as the render reads them.

#include "PluginHost.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "RenderError.h"

namespace render {
namespace {

using velmora::hostkit::isBundle;
using velmora::hostkit::PortInfo;
using velmora::hostkit::PortType;

// True for the executable this build tree made, false for an installed copy of it: only the
// former may prefer the tree's bundle, or a package would load whatever lies at its build path.
bool runsFromBuildTree()
{
    char self[4096];
    // readlink writes no terminator, so one byte of the buffer is kept for it. A path longer than
    // 4095 bytes would arrive cut short and then fail the comparison, which counts as not running
    // from the tree.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    self[length] = '\0';
    // The kernel's link names the real file, so the build path is resolved through its symlinks
    // too before the two are compared. The result is null when the build tree is gone; otherwise
    // it is heap memory that must be freed.
    char* built = realpath(VELMORA_BUILD_TOOL, nullptr);
    const bool same = built != nullptr && std::strcmp(built, self) == 0;
    std::free(built);
    return same;
}

}  // namespace

PluginHost::PluginHost(const std::string& bundlePath)
{
    std::string bundle = bundlePath;
    // A bundle named by the caller is never replaced. Without one, a tree whose bundle is not
    // built yet leaves the name empty and falls through to the installed bundles.
    if (bundle.empty() && runsFromBuildTree() && isBundle(VELMORA_BUILD_BUNDLE)) bundle = VELMORA_BUILD_BUNDLE;
    std::string where;
    if (!bundle.empty()) {
        if (!isBundle(bundle))
            throw RenderError("plugin " VELMORA_URI " not found: " + bundle +
                              " is not an LV2 bundle (no manifest.ttl)");
        world_.loadBundle(bundle);
        where = "the bundle " + bundle;
    } else {
        world_.loadInstalled();
        where = velmora::hostkit::installedPathDescription();
    }
    plugin_ = world_.find(VELMORA_URI);
    if (plugin_ == nullptr) throw RenderError("plugin " VELMORA_URI " not found; looked in " + where);
    ports_ = velmora::hostkit::describePorts(world_, plugin_);
}

ControlPorts PluginHost::describeControls() const
{
    std::vector<ControlPort> controls;
    for (const PortInfo& port : ports_) {
        // Control outputs are left out, so neither a preset nor a setting can address them through
        // this list.
        if (port.type != PortType::kControl || !port.input) continue;
        std::vector<ScalePoint> points;
        for (const auto& point : port.scalePoints) points.push_back({point.value, point.label});
        // NaN stands for a bound that the port description lacks. A port with none of the three
        // gets the range 0 to 1 and the default 0.
        controls.push_back({port.index, port.symbol, port.name,
                            std::isnan(port.minimum) ? 0.0f : port.minimum,
                            std::isnan(port.maximum) ? 1.0f : port.maximum,
                            std::isnan(port.defaultValue) ? 0.0f : port.defaultValue,
                            port.toggled || port.integer || port.enumeration, port.toggled, std::move(points)});
    }
    return ControlPorts(std::move(controls));
}

std::vector<AudioRole> PluginHost::audioRoles() const
{
    std::vector<AudioRole> roles(ports_.size(), AudioRole::kNone);
    bool haveInput = false;
    int outputs = 0;
    for (const PortInfo& port : ports_) {
        if (port.type != PortType::kAudio) continue;
        if (port.input) {
            // Only the first input gets the role; later ones keep kNone.
            if (!haveInput) roles[port.index] = AudioRole::kInput;
            haveInput = true;
        } else if (outputs < 2) {
            // The counter is compared before it grows: 0 gives left, 1 gives right, and a third
            // output no longer reaches this line.
            roles[port.index] = outputs++ == 0 ? AudioRole::kLeft : AudioRole::kRight;
        }
    }
    if (!haveInput || outputs < 2) throw RenderError("the plugin lacks a mono input or a stereo output");
    return roles;
}

}  // namespace render
