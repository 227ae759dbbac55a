// Loading bundles through lilv and reading the plugin's port descriptions.

#include "hostkit/PluginWorld.h"

#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmora::hostkit {

// Tests only that the manifest can be read, not that it parses or names a plugin.
bool isBundle(const std::string& directory)
{
    return access((directory + "/manifest.ttl").c_str(), R_OK) == 0;
}

std::string installedPathDescription()
{
    // A variable that is set but empty still counts as set here and is reported as "LV2_PATH=".
    const char* lv2Path = std::getenv("LV2_PATH");
    if (lv2Path) return "LV2_PATH=" + std::string(lv2Path);
    return "the default LV2 path (~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2 and the multiarch "
           "lib/lv2 directory); set LV2_PATH or use --bundle";
}

PluginWorld::PluginWorld() : world_(lilv_world_new())
{
    if (!world_) throw std::runtime_error("lilv could not start");
}

void PluginWorld::loadBundle(const std::string& directory)
{
    // Resolves relative paths and symbolic links. With a null buffer realpath allocates the
    // result, which is why it is released with std::free below.
    char* absolute = realpath(directory.c_str(), nullptr);
    if (absolute == nullptr) throw std::runtime_error("cannot read the bundle " + directory + ": " + std::strerror(errno));
    // realpath leaves no trailing slash, so "/tmp/a.lv2/" comes back as "/tmp/a.lv2" and gets
    // exactly one here.
    const std::string folder = std::string(absolute) + "/";  // lilv wants a directory URI
    std::free(absolute);
    const NodePtr uri(lilv_new_file_uri(get(), nullptr, folder.c_str()));
    lilv_world_load_bundle(get(), uri.get());
}

void PluginWorld::loadInstalled() { lilv_world_load_all(get()); }

// The plugin returned belongs to the world, so callers must not free it or use it after the
// PluginWorld is gone. The URI node is needed for the lookup alone.
const LilvPlugin* PluginWorld::find(const std::string& uri) const
{
    const NodePtr node = uriNode(get(), uri.c_str());
    return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(get()), node.get());
}

NodesPtr PluginWorld::objects(const LilvNode* subject, const char* predicate) const
{
    const NodePtr p = uriNode(get(), predicate);
    // The null object is a wildcard: it matches whatever the statement's object is. The result is
    // a new collection, hence the owning return type.
    return NodesPtr(lilv_world_find_nodes(get(), subject, p.get(), nullptr));
}

NodePtr PluginWorld::object(const LilvNode* subject, const char* predicate) const
{
    const NodePtr p = uriNode(get(), predicate);
    return NodePtr(lilv_world_get(get(), subject, p.get(), nullptr));
}

namespace {

// The file path of a file URI node; empty for anything else.
std::string filePath(const LilvNode* uri)
{
    // Null is accepted because callers pass optional metadata straight in.
    if (uri == nullptr || !lilv_node_is_uri(uri)) return "";
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    if (path == nullptr) return "";
    // The text is copied first because lilv allocated the path and it has to go back through
    // lilv_free.
    const std::string out = path;
    lilv_free(path);
    return out;
}

// One scale point list, in the order of the values.
std::vector<ScalePoint> scalePointsOf(const LilvPlugin* plugin, const LilvPort* port)
{
    std::vector<ScalePoint> points;
    const ScalePointsPtr list(lilv_port_get_scale_points(plugin, port));
    if (!list) return points;
    LILV_FOREACH (scale_points, i, list.get()) {
        const LilvScalePoint* point = lilv_scale_points_get(list.get(), i);
        // Value and label nodes belong to the scale point and are not freed here; the label is
        // copied into the string, so it outlives the list.
        points.push_back({lilv_node_as_float(lilv_scale_point_get_value(point)),
                          lilv_node_as_string(lilv_scale_point_get_label(point))});
    }
    // Sorting is needed because lilv's collection order need not follow the values. Being stable,
    // it keeps points of equal value in the order lilv gave them.
    std::stable_sort(points.begin(), points.end(),
                     [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    return points;
}

}  // namespace

std::vector<PortInfo> describePorts(const PluginWorld& world, const LilvPlugin* plugin)
{
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    // lilv writes one entry per port into each array, so all three must hold count elements. It
    // stores NaN for a missing value, which HostedPlugin tests before taking a default.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // The class and property nodes are made once, ahead of the loop, and shared by all ports;
    // their owners free them on return.
    const NodePtr audioClass = uriNode(world.get(), LILV_URI_AUDIO_PORT);
    const NodePtr controlClass = uriNode(world.get(), LILV_URI_CONTROL_PORT);
    const NodePtr inputClass = uriNode(world.get(), LILV_URI_INPUT_PORT);
    const NodePtr integer = uriNode(world.get(), LV2_CORE__integer);
    const NodePtr toggled = uriNode(world.get(), LV2_CORE__toggled);
    const NodePtr enumeration = uriNode(world.get(), LV2_CORE__enumeration);

    std::vector<PortInfo> ports;
    ports.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const NodePtr name(lilv_port_get_name(plugin, port));
        // The first match wins: audio, then control. A port that is neither, such as an atom port,
        // becomes kOther and is still listed, so that positions in the result keep matching port
        // indices.
        const PortType type = lilv_port_is_a(plugin, port, audioClass.get())     ? PortType::kAudio
                              : lilv_port_is_a(plugin, port, controlClass.get()) ? PortType::kControl
                                                                                 : PortType::kOther;
        // The values follow the field order of PortInfo, so a field added or moved there must be
        // matched here. The name node is owned and freed each round, while the symbol belongs to
        // the port; both texts are copied.
        ports.push_back({i,
                         lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                         name ? lilv_node_as_string(name.get()) : "",
                         type,
                         lilv_port_is_a(plugin, port, inputClass.get()),
                         minimum[i],
                         maximum[i],
                         defaults[i],
                         lilv_port_has_property(plugin, port, integer.get()),
                         lilv_port_has_property(plugin, port, toggled.get()),
                         lilv_port_has_property(plugin, port, enumeration.get()),
                         scalePointsOf(plugin, port)});
    }
    return ports;
}

bool UiInfo::isA(const std::string& uiClass) const
{
    // Compares whole URI strings, so a class counts only if it is itself in the list.
    return std::find(classes.begin(), classes.end(), uiClass) != classes.end();
}

std::vector<UiInfo> describeUis(const LilvPlugin* plugin)
{
    std::vector<UiInfo> out;
    const UisPtr uis(lilv_plugin_get_uis(plugin));
    // A null collection means there is nothing to list and gives an empty result.
    if (!uis) return out;
    LILV_FOREACH (uis, i, uis.get()) {
        const LilvUI* ui = lilv_uis_get(uis.get(), i);
        UiInfo info{lilv_node_as_uri(lilv_ui_get_uri(ui)), {}, filePath(lilv_ui_get_binary_uri(ui)),
                    filePath(lilv_ui_get_bundle_uri(ui))};
        // These classes belong to the UI, which belongs to uis; wrapping them in a NodesPtr would
        // free them twice.
        const LilvNodes* classes = lilv_ui_get_classes(ui);
        LILV_FOREACH (nodes, c, classes) info.classes.emplace_back(lilv_node_as_uri(lilv_nodes_get(classes, c)));
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<PresetInfo> listPresets(const PluginWorld& world, const LilvPlugin* plugin)
{
    const NodePtr presetClass = uriNode(world.get(), LV2_PRESETS__Preset);
    const NodesPtr presets(lilv_plugin_get_related(plugin, presetClass.get()));
    std::vector<PresetInfo> found;
    LILV_FOREACH (nodes, i, presets.get()) {
        const LilvNode* preset = lilv_nodes_get(presets.get(), i);
        // Has to come before the label lookup, because the label may be stated only in the
        // preset's own file, which the bundle manifest merely points to.
        lilv_world_load_resource(world.get(), preset);
        const NodePtr label = world.object(preset, LILV_NS_RDFS "label");
        found.push_back({lilv_node_as_uri(preset), label ? lilv_node_as_string(label.get()) : ""});
    }
    return found;
}

}  // namespace velmora::hostkit
