#pragma once
// The plugin as an LV2 host finds it: bundles loaded into a lilv world by path or from the
// LV2 path, a plugin looked up by URI, and its ports, user interfaces and presets as the
// bundle metadata describes them.
// Main thread only; allocates freely.

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/LilvOwners.h"

namespace velmora::hostkit {

// Whether `directory` holds an LV2 bundle (a readable manifest.ttl).
bool isBundle(const std::string& directory);

// Where lilv looks for installed bundles, in words: LV2_PATH's value, or its default folders.
std::string installedPathDescription();

class PluginWorld {
public:
    // Throws std::runtime_error when lilv cannot start.
    PluginWorld();

    LilvWorld* get() const { return world_.get(); }

    // Loads the bundle in `directory` (relative or absolute), as a host given that path does;
    // throws std::runtime_error "cannot read the bundle DIRECTORY: REASON" when the folder
    // cannot be resolved.
    void loadBundle(const std::string& directory);
    // Loads every bundle on LV2_PATH, or in lilv's default folders when it is not set.
    void loadInstalled();

    // The plugin of `uri` among the loaded bundles, or null.
    const LilvPlugin* find(const std::string& uri) const;

    // Every object of the statements (subject, predicate, anything) in the loaded data.
    NodesPtr objects(const LilvNode* subject, const char* predicate) const;
    // One object of (subject, predicate, anything), or null when there is none.
    NodePtr object(const LilvNode* subject, const char* predicate) const;

private:
    WorldPtr world_;
};

enum class PortType { kAudio, kControl, kOther };

struct ScalePoint {
    float value;
    std::string label;
};

// One port as the metadata describes it.
struct PortInfo {
    std::uint32_t index;
    std::string symbol;
    std::string name;  // empty when the metadata gives none
    PortType type;
    bool input;
    float minimum, maximum, defaultValue;  // NaN where the metadata gives none
    bool integer, toggled, enumeration;    // lv2:integer, lv2:toggled, lv2:enumeration
    std::vector<ScalePoint> scalePoints;   // in the order of their values
};

// Every port of `plugin`, in index order.
std::vector<PortInfo> describePorts(const PluginWorld& world, const LilvPlugin* plugin);

// One user interface of a plugin as its bundle declares it.
struct UiInfo {
    std::string uri;
    std::vector<std::string> classes;  // e.g. LV2_UI__X11UI
    std::string binaryPath;            // the shared object, as a file path
    std::string bundlePath;            // the UI's bundle folder, as a file path ending in '/'

    bool isA(const std::string& uiClass) const;
};

// Every UI the loaded data declares for `plugin`, in lilv's order.
std::vector<UiInfo> describeUis(const LilvPlugin* plugin);

// One preset related to a plugin.
struct PresetInfo {
    std::string uri;
    std::string label;  // its rdfs:label; empty when it has none
};

// Every preset the loaded data relates to `plugin`, in lilv's order, each preset's own
// resource loaded so that its state can be read from the world.
std::vector<PresetInfo> listPresets(const PluginWorld& world, const LilvPlugin* plugin);

}  // namespace velmora::hostkit
