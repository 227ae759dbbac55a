#pragma once
// One instance of an LV2 plugin, hosted through lilv: every control input connected to a
// value held here (the port's default to begin with), audio buffers connected by the caller
// or, for run(input, count), one mono input and an output buffer per audio output held here.
// Setup allocates; connect, activate, deactivate and both runs do only what the plugin's
// own entry points do, so a caller may measure those.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/PluginWorld.h"

namespace velmora::hostkit {

class HostedPlugin {
public:
    enum class When { kNow, kLater };

    // The plugin of `uri` in `world` at `sampleRate` Hz, with output buffers of `outputFrames`
    // samples; instantiated at once, or with When::kLater only once instantiate() is called.
    // Throws std::runtime_error when the world has no such plugin or, instantiating at once,
    // when the plugin gives no instance.
    HostedPlugin(const PluginWorld& world, const std::string& uri, double sampleRate,
                 std::size_t outputFrames = 0, When when = When::kNow);
    // The same for a plugin already found; instantiating at once, an instance that the
    // plugin refuses leaves valid() false instead of throwing.
    HostedPlugin(const PluginWorld& world, const LilvPlugin* plugin, double sampleRate,
                 std::size_t outputFrames = 0, When when = When::kNow);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // Instantiates and connects the control values and output buffers; does nothing when
    // already instantiated. False when the plugin gives no instance.
    bool instantiate();
    bool valid() const { return instance_ != nullptr; }

    const std::vector<PortInfo>& ports() const { return ports_; }
    // The index of the port with `symbol`, or -1.
    long portIndex(const std::string& symbol) const;
    bool hasControl(const std::string& symbol) const { return portIndex(symbol) >= 0; }
    // Sets the value of a control input by symbol; throws std::runtime_error for an unknown one.
    void setControl(const std::string& symbol, float value);
    // The value location of a port, by index (audio entries unused).
    float& control(std::uint32_t port) { return controls_[port]; }
    const float& control(std::uint32_t port) const { return controls_[port]; }

    // Connects a port to a location of the caller's (null disconnects it).
    void connect(std::uint32_t port, const void* location);
    void activate();
    void deactivate();
    bool active() const { return active_; }
    // Runs `count` samples with the buffers connected.
    void run(std::uint32_t count);
    // Connects every audio input to `input` and runs `count` samples (at most outputFrames)
    // into the output buffers held here.
    void run(const float* input, std::size_t count);
    const float* output(std::size_t i) const { return outputs_[i].data(); }
    std::size_t outputCount() const { return outputs_.size(); }

private:
    const LilvPlugin* plugin_ = nullptr;
    double sampleRate_ = 0.0;
    InstancePtr instance_;
    bool active_ = false;
    std::vector<PortInfo> ports_;
    std::vector<float> controls_;  // by port index
    std::vector<std::uint32_t> audioInputs_;
    std::vector<std::uint32_t> audioOutputs_;
    std::vector<std::vector<float>> outputs_;
};

}  // namespace velmora::hostkit
