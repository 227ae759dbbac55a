/*
 * Keeps a lilv instance together with the memory its ports point at. Construction reads the port
 * list, fills the control values and sorts audio ports into input and output lists; instantiate()
 * then hands the addresses of those values and buffers to the plugin. From there a control changes
 * by writing its float, and run() makes the plugin read and write through the connected addresses.
 * Connecting, activating and running need an instance, so instantiate() must have succeeded first.
 */
#include "hostkit/HostedPlugin.h"

#include <cmath>
#include <stdexcept>

namespace velmora::hostkit {
namespace {

const LilvPlugin* requirePlugin(const PluginWorld& world, const std::string& uri)
{
    const LilvPlugin* plugin = world.find(uri);
    if (plugin == nullptr) throw std::runtime_error("no LV2 plugin " + uri);
    return plugin;
}

}  // namespace

HostedPlugin::HostedPlugin(const PluginWorld& world, const std::string& uri, double sampleRate,
                           std::size_t outputFrames, When when)
    : HostedPlugin(world, requirePlugin(world, uri), sampleRate, outputFrames, When::kLater)
{
    // The delegated constructor gets kLater, so the instance is made here, where a refusal can
    // throw with the URI in its message.
    if (when == When::kNow && !instantiate()) throw std::runtime_error("cannot instantiate " + uri);
}

HostedPlugin::HostedPlugin(const PluginWorld& world, const LilvPlugin* plugin, double sampleRate,
                           std::size_t outputFrames, When when)
    : plugin_(plugin), sampleRate_(sampleRate), ports_(describePorts(world, plugin))
{
    // One slot per port, audio included, so a port index is directly a position. The vector must
    // not be resized later, since the plugin holds addresses into it. A control input without a
    // default stays at 0.
    controls_.assign(ports_.size(), 0.0f);
    for (const PortInfo& port : ports_) {
        if (port.type == PortType::kAudio) {
            (port.input ? audioInputs_ : audioOutputs_).push_back(port.index);
        } else if (port.type == PortType::kControl && port.input && !std::isnan(port.defaultValue)) {
            controls_[port.index] = port.defaultValue;
        }
    }
    outputs_.assign(audioOutputs_.size(), std::vector<float>(outputFrames, 0.0f));
    if (when == When::kNow) instantiate();
}

HostedPlugin::~HostedPlugin()
{
    // Deactivation has to come before freeing, which instance_ does after this body ends.
    if (instance_ && active_) lilv_instance_deactivate(instance_.get());
}

bool HostedPlugin::instantiate()
{
    if (instance_) return true;
    instance_.reset(lilv_plugin_instantiate(plugin_, sampleRate_, nullptr));
    if (!instance_) return false;
    for (const PortInfo& port : ports_) {
        if (port.type == PortType::kControl) connect(port.index, &controls_[port.index]);
    }
    for (std::size_t o = 0; o < audioOutputs_.size(); ++o) {
        // With outputFrames 0 the buffers are empty and stay unconnected; the caller then connects
        // the outputs before run().
        if (!outputs_[o].empty()) connect(audioOutputs_[o], outputs_[o].data());
    }
    return true;
}

long HostedPlugin::portIndex(const std::string& symbol) const
{
    for (const PortInfo& port : ports_) {
        if (port.symbol == symbol) return static_cast<long>(port.index);
    }
    return -1;
}

void HostedPlugin::setControl(const std::string& symbol, float value)
{
    const long index = portIndex(symbol);
    if (index < 0) throw std::runtime_error("no control port " + symbol);
    controls_[static_cast<std::size_t>(index)] = value;
}

void HostedPlugin::connect(std::uint32_t port, const void* location)
{
    lilv_instance_connect_port(instance_.get(), port, const_cast<void*>(location));
}

void HostedPlugin::activate()
{
    lilv_instance_activate(instance_.get());
    active_ = true;
}

void HostedPlugin::deactivate()
{
    lilv_instance_deactivate(instance_.get());
    active_ = false;
}

void HostedPlugin::run(std::uint32_t count) { lilv_instance_run(instance_.get(), count); }

void HostedPlugin::run(const float* input, std::size_t count)
{
    // Every audio input reads the same buffer, so a stereo plugin gets the mono signal on both
    // sides.
    for (std::uint32_t port : audioInputs_) connect(port, input);
    run(static_cast<std::uint32_t>(count));
}

}  // namespace velmora::hostkit
