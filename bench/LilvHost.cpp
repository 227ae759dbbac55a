/*
 * Finds LV2 plugins through one process-wide lilv world and runs them on buffers the host owns.
 * Constructing a plugin looks up its URI, sorts its ports by class and sizes the storage;
 * instantiation then connects that storage, and each run call points the audio inputs at the
 * caller's samples. Because ports hold raw pointers into the control and output vectors, those
 * vectors keep their size once connected. A plugin must be activated before it is run, and
 * activation instantiates it if that has not happened yet.
 */
#include "LilvHost.h"

#include <lilv/lilv.h>

#include <stdexcept>

namespace velmora::bench {

LilvCatalogue& LilvCatalogue::get()
{
    static LilvCatalogue catalogue;
    return catalogue;
}

LilvCatalogue::LilvCatalogue() : world_(lilv_world_new())
{
    // The build tree's bundle, as a host given that path would load it; other plugins (the
    // comparison) come from the usual LV2 folders.
    const std::string bundle = std::string("file://") + VELMORA_BUNDLE_DIR + "/";
    // A bundle URI names a directory, so lilv expects the trailing slash added above.
    LilvNode* bundleUri = lilv_new_uri(world_, bundle.c_str());
    lilv_world_load_bundle(world_, bundleUri);
    lilv_node_free(bundleUri);
    lilv_world_load_all(world_);
}

const LilvPlugin* LilvCatalogue::find(const std::string& uri) const
{
    // The node serves only as the lookup key and is freed here; the plugin returned belongs to the
    // world.
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return plugin;
}

HostedPlugin::HostedPlugin(const std::string& uri, double sampleRate, std::size_t maxCall, When when)
    : sampleRate_(sampleRate)
{
    LilvCatalogue& catalogue = LilvCatalogue::get();
    const LilvPlugin* plugin = catalogue.find(uri);
    if (plugin == nullptr) throw std::runtime_error("no LV2 plugin " + uri);
    plugin_ = plugin;
    LilvWorld* world = catalogue.world();

    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    symbols_.resize(count);
    controls_.assign(count, 0.0f);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());

    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        symbols_[i] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        // Audio ports are gathered in port order, so output(i) is the i-th audio output, not port
        // i. A control input without a default has NaN here, which is unequal to itself, so it
        // stays at 0.
        if (lilv_port_is_a(plugin, port, audioClass)) {
            (input ? audioInputs_ : audioOutputs_).push_back(i);
        } else if (lilv_port_is_a(plugin, port, controlClass) && input && defaults[i] == defaults[i]) {
            controls_[i] = defaults[i];
        }
    }
    lilv_node_free(inputClass);
    lilv_node_free(controlClass);
    lilv_node_free(audioClass);

    outputs_.assign(audioOutputs_.size(), std::vector<float>(maxCall, 0.0f));
    if (when == When::Now) instantiate();
}

void HostedPlugin::instantiate()
{
    if (instance_ != nullptr) return;
    instance_ = lilv_plugin_instantiate(plugin_, sampleRate_, nullptr);
    if (instance_ == nullptr) {
        throw std::runtime_error(std::string("cannot instantiate ") + lilv_node_as_uri(lilv_plugin_get_uri(plugin_)));
    }
    // Every port is first connected to its float in controls_, whatever its class. The audio
    // outputs are then moved to their full buffers, so this loop has to come first; audio inputs
    // get theirs in run().
    for (std::uint32_t i = 0; i < controls_.size(); ++i) lilv_instance_connect_port(instance_, i, &controls_[i]);
    for (std::size_t o = 0; o < audioOutputs_.size(); ++o) {
        lilv_instance_connect_port(instance_, audioOutputs_[o], outputs_[o].data());
    }
}

HostedPlugin::~HostedPlugin()
{
    // LV2 wants an active instance deactivated before it is freed; deactivate() does nothing if it
    // never was active.
    if (instance_ == nullptr) return;
    deactivate();
    lilv_instance_free(instance_);
}

bool HostedPlugin::hasControl(const std::string& symbol) const
{
    for (const std::string& s : symbols_) {
        if (s == symbol) return true;
    }
    return false;
}

void HostedPlugin::setControl(const std::string& symbol, float value)
{
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
        if (symbols_[i] == symbol) {
            // The port is connected to this element, so an existing instance sees the value at its
            // next run without reconnecting.
            controls_[i] = value;
            return;
        }
    }
    throw std::runtime_error("no control port " + symbol);
}

void HostedPlugin::activate()
{
    if (active_) return;
    instantiate();
    lilv_instance_activate(instance_);
    active_ = true;
}

void HostedPlugin::deactivate()
{
    if (!active_) return;
    lilv_instance_deactivate(instance_);
    active_ = false;
}

void HostedPlugin::run(const float* input, std::size_t count)
{
    // All audio inputs share the one mono buffer, reconnected on each call because the caller's
    // pointer moves.
    for (std::uint32_t port : audioInputs_) {
        lilv_instance_connect_port(instance_, port, const_cast<float*>(input));
    }
    lilv_instance_run(instance_, static_cast<std::uint32_t>(count));
}

}  // namespace velmora::bench
