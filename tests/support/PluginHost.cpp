#include "support/PluginHost.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace velmora::test {

struct PluginHost::World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::string> symbols;
    std::vector<float> defaults;

    World()
    {
        world = lilv_world_new();
        // Load the bundle from the build tree directly, as a host given that path would.
        const std::string bundle = std::string("file://") + VELMORA_BUNDLE_DIR + "/";
        LilvNode* bundleUri = lilv_new_uri(world, bundle.c_str());
        lilv_world_load_bundle(world, bundleUri);
        lilv_node_free(bundleUri);
        LilvNode* uri = lilv_new_uri(world, VELMORA_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin == nullptr) throw std::runtime_error("plugin not found in " + bundle);
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        symbols.resize(count);
        defaults.assign(count, 0.0f);
        std::vector<float> mins(count), maxs(count);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        for (uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            symbols[i] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        }
    }
};

PluginHost::World& PluginHost::world()
{
    static World instance;
    return instance;
}

std::string PluginHost::pluginUri() { return VELMORA_URI; }

std::vector<std::string> PluginHost::portSymbols() { return world().symbols; }

LilvWorld* PluginHost::lilvWorld() { return world().world; }

const LilvPlugin* PluginHost::lilvPlugin() { return world().plugin; }

namespace {

// Heap allocations made by `call`.
template <typename Call> std::size_t allocationsOf(Call call)
{
    AllocationWatch watch;
    call();
    return watch.stats().allocations;
}

}  // namespace

PluginHost::PluginHost(double sampleRate) : sampleRate_(sampleRate)
{
    World& w = world();
    controls_ = w.defaults;
    LilvInstance* instance = lilv_plugin_instantiate(w.plugin, sampleRate, nullptr);
    instance_ = instance;
    if (instance == nullptr) return;
    for (std::size_t i = 3; i < controls_.size(); ++i) {
        lilv_instance_connect_port(instance, static_cast<uint32_t>(i), &controls_[i]);
    }
}

PluginHost::~PluginHost()
{
    auto* instance = static_cast<LilvInstance*>(instance_);
    if (instance == nullptr) return;
    if (active_) lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

std::size_t PluginHost::portIndex(const std::string& symbol) const
{
    const auto& symbols = world().symbols;
    const auto it = std::find(symbols.begin(), symbols.end(), symbol);
    if (it == symbols.end()) {
        ADD_FAILURE() << "no port with symbol " << symbol;
        std::abort();
    }
    return static_cast<std::size_t>(it - symbols.begin());
}

void PluginHost::setControl(const std::string& symbol, float value) { controls_[portIndex(symbol)] = value; }

float PluginHost::control(const std::string& symbol) const { return controls_[portIndex(symbol)]; }

void PluginHost::disconnectControl(const std::string& symbol)
{
    lilv_instance_connect_port(static_cast<LilvInstance*>(instance_), static_cast<uint32_t>(portIndex(symbol)), nullptr);
}

void PluginHost::reconnectControl(const std::string& symbol)
{
    const std::size_t index = portIndex(symbol);
    lilv_instance_connect_port(static_cast<LilvInstance*>(instance_), static_cast<uint32_t>(index), &controls_[index]);
}

void PluginHost::connectControlTo(const std::string& symbol, const float* location)
{
    lilv_instance_connect_port(static_cast<LilvInstance*>(instance_), static_cast<uint32_t>(portIndex(symbol)),
                               const_cast<float*>(location));
}

// Reported once per host, so that a run loop of many calls gives one failure, not thousands.
void PluginHost::reportAllocations(const char* call, std::size_t allocations)
{
    if (!expectNoAllocations_ || allocations == 0 || allocationReported_) return;
    allocationReported_ = true;
    ADD_FAILURE() << call << " made " << allocations << " heap allocation(s); it must make none";
}

void PluginHost::activate()
{
    auto* instance = static_cast<LilvInstance*>(instance_);
    const std::size_t allocations = allocationsOf([instance] { lilv_instance_activate(instance); });
    reportAllocations("activate", allocations);
    active_ = true;
}

void PluginHost::deactivate()
{
    lilv_instance_deactivate(static_cast<LilvInstance*>(instance_));
    active_ = false;
}

void PluginHost::runRaw(const float* input, float* left, float* right, std::size_t count)
{
    auto* instance = static_cast<LilvInstance*>(instance_);
    lilv_instance_connect_port(instance, 0, const_cast<float*>(input));
    lilv_instance_connect_port(instance, 1, left);
    lilv_instance_connect_port(instance, 2, right);
    const std::size_t allocations =
        allocationsOf([instance, count] { lilv_instance_run(instance, static_cast<uint32_t>(count)); });
    reportAllocations("run", allocations);
}

StereoBuffer PluginHost::process(const std::vector<float>& input, const std::vector<std::size_t>& callSizes)
{
    if (!active_) activate();
    StereoBuffer out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    std::size_t position = 0;
    for (std::size_t call = 0; position < input.size(); ++call) {
        const std::size_t count = std::min(callSizes[call % callSizes.size()], input.size() - position);
        runRaw(input.data() + position, out.left.data() + position, out.right.data() + position, count);
        position += count;
    }
    return out;
}

StereoBuffer PluginHost::processInPlace(const std::vector<float>& input, const std::vector<std::size_t>& callSizes)
{
    if (!active_) activate();
    StereoBuffer out{input, std::vector<float>(input.size())};
    std::size_t position = 0;
    for (std::size_t call = 0; position < input.size(); ++call) {
        const std::size_t count = std::min(callSizes[call % callSizes.size()], input.size() - position);
        runRaw(out.left.data() + position, out.left.data() + position, out.right.data() + position, count);
        position += count;
    }
    return out;
}

StereoBuffer renderStream(PluginHost& host, const std::vector<float>& input, const std::vector<std::size_t>& callSizes)
{
    host.deactivate();
    host.activate();
    return host.process(input, callSizes);
}

}  // namespace velmora::test
