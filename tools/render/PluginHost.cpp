// Finding the plugin through lilv and reading its port descriptions.

#include "PluginHost.h"

#include <lv2/core/lv2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "RenderError.h"

namespace render {
namespace {

bool isBundle(const std::string& directory)
{
    return access((directory + "/manifest.ttl").c_str(), R_OK) == 0;
}

// True for the executable this build tree made, false for an installed copy of it: only the
// former may prefer the tree's bundle, or a package would load whatever lies at its build path.
bool runsFromBuildTree()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    self[length] = '\0';
    char* built = realpath(VELMORA_BUILD_TOOL, nullptr);
    const bool same = built != nullptr && std::strcmp(built, self) == 0;
    std::free(built);
    return same;
}

std::string defaultPathDescription()
{
    const char* lv2Path = std::getenv("LV2_PATH");
    if (lv2Path) return "LV2_PATH=" + std::string(lv2Path);
    return "the default LV2 path (~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2 and the multiarch "
           "lib/lv2 directory); set LV2_PATH or use --bundle";
}

// One scale point list, in the order of the values.
std::vector<ScalePoint> scalePointsOf(const LilvPlugin* plugin, const LilvPort* port)
{
    std::vector<ScalePoint> points;
    const ScalePointsPtr list(lilv_port_get_scale_points(plugin, port));
    if (!list) return points;
    LILV_FOREACH (scale_points, i, list.get()) {
        const LilvScalePoint* point = lilv_scale_points_get(list.get(), i);
        points.push_back({lilv_node_as_float(lilv_scale_point_get_value(point)),
                          lilv_node_as_string(lilv_scale_point_get_label(point))});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    return points;
}

}  // namespace

PluginHost::PluginHost(const std::string& bundlePath) : world_(lilv_world_new())
{
    if (!world_) throw RenderError("lilv could not start");
    std::string bundle = bundlePath;
    if (bundle.empty() && runsFromBuildTree() && isBundle(VELMORA_BUILD_BUNDLE)) bundle = VELMORA_BUILD_BUNDLE;
    std::string where;
    if (!bundle.empty()) {
        if (!isBundle(bundle))
            throw RenderError("plugin " VELMORA_URI " not found: " + bundle +
                              " is not an LV2 bundle (no manifest.ttl)");
        char* absolute = realpath(bundle.c_str(), nullptr);
        if (absolute == nullptr) throw RenderError("cannot read the bundle " + bundle + ": " + std::strerror(errno));
        const std::string directory = std::string(absolute) + "/";  // lilv wants a directory URI
        std::free(absolute);
        const NodePtr uri(lilv_new_file_uri(world(), nullptr, directory.c_str()));
        lilv_world_load_bundle(world(), uri.get());
        where = "the bundle " + bundle;
    } else {
        lilv_world_load_all(world());
        where = defaultPathDescription();
    }
    const NodePtr uri = uriNode(world(), VELMORA_URI);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world()), uri.get());
    if (plugin_ == nullptr) throw RenderError("plugin " VELMORA_URI " not found; looked in " + where);
}

ControlPorts PluginHost::describeControls() const
{
    const unsigned count = portCount();
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
    const NodePtr controlClass = uriNode(world(), LILV_URI_CONTROL_PORT);
    const NodePtr inputClass = uriNode(world(), LILV_URI_INPUT_PORT);
    const NodePtr integer = uriNode(world(), LV2_CORE__integer);
    const NodePtr toggled = uriNode(world(), LV2_CORE__toggled);
    const NodePtr enumeration = uriNode(world(), LV2_CORE__enumeration);

    std::vector<ControlPort> ports;
    for (unsigned i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (!lilv_port_is_a(plugin_, port, controlClass.get()) || !lilv_port_is_a(plugin_, port, inputClass.get()))
            continue;
        const NodePtr name(lilv_port_get_name(plugin_, port));
        const bool isToggled = lilv_port_has_property(plugin_, port, toggled.get());
        ControlPort control {i,
                             lilv_node_as_string(lilv_port_get_symbol(plugin_, port)),
                             name ? lilv_node_as_string(name.get()) : "",
                             std::isnan(minimum[i]) ? 0.0f : minimum[i],
                             std::isnan(maximum[i]) ? 1.0f : maximum[i],
                             std::isnan(defaults[i]) ? 0.0f : defaults[i],
                             isToggled || lilv_port_has_property(plugin_, port, integer.get()) ||
                                 lilv_port_has_property(plugin_, port, enumeration.get()),
                             isToggled,
                             scalePointsOf(plugin_, port)};
        ports.push_back(std::move(control));
    }
    return ControlPorts(std::move(ports));
}

std::vector<AudioRole> PluginHost::audioRoles() const
{
    const NodePtr audioClass = uriNode(world(), LILV_URI_AUDIO_PORT);
    const NodePtr inputClass = uriNode(world(), LILV_URI_INPUT_PORT);
    std::vector<AudioRole> roles(portCount(), AudioRole::kNone);
    bool haveInput = false;
    int outputs = 0;
    for (unsigned i = 0; i < roles.size(); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (!lilv_port_is_a(plugin_, port, audioClass.get())) continue;
        if (lilv_port_is_a(plugin_, port, inputClass.get())) {
            if (!haveInput) roles[i] = AudioRole::kInput;
            haveInput = true;
        } else if (outputs < 2) {
            roles[i] = outputs++ == 0 ? AudioRole::kLeft : AudioRole::kRight;
        }
    }
    if (!haveInput || outputs < 2) throw RenderError("the plugin lacks a mono input or a stereo output");
    return roles;
}

}  // namespace render
