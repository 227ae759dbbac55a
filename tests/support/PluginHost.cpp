/*
 * Loads the built bundle once per process and gives tests plugin instances made from it. Each host
 * owns its HostedPlugin, while the lilv world, the plugin pointer and the symbol list behind
 * builtBundle() are shared by all hosts. Audio takes one path: process and processInPlace cut a
 * stream into calls, runRaw connects the buffers and runs, and the allocations counted during that
 * run go to reportAllocations. Controls are addressed by symbol, which portIndex turns into an
 * index on each access.
 */
#include "support/PluginHost.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "hostkit/HostedPlugin.h"

namespace velmora::test {

namespace {

// The built bundle, loaded from the build tree by its path as a host given that path would,
// once per test process.
struct BuiltBundle {
    hostkit::PluginWorld world;
    // Belongs to the world above, so it is never freed here and is valid only as long as that
    // world.
    const LilvPlugin* plugin = nullptr;
    std::vector<std::string> symbols;

    BuiltBundle()
    {
        world.loadBundle(VELMORA_BUNDLE_DIR);
        plugin = world.find(VELMORA_URI);
        if (plugin == nullptr) throw std::runtime_error("plugin not found in " VELMORA_BUNDLE_DIR);
        for (const hostkit::PortInfo& port : hostkit::describePorts(world, plugin)) symbols.push_back(port.symbol);
    }
};

BuiltBundle& builtBundle()
{
    // Built on first use. If the constructor throws, the static stays uninitialised and the next
    // call tries to load again.
    static BuiltBundle bundle;
    return bundle;
}

// Heap allocations made by `call`.
template <typename Call> std::size_t allocationsOf(Call call)
{
    // The watch ends with this function, so what ADD_FAILURE allocates later in reportAllocations
    // is not charged to the call.
    AllocationWatch watch;
    call();
    return watch.stats().allocations;
}

}  // namespace

std::string PluginHost::pluginUri() { return VELMORA_URI; }

std::vector<std::string> PluginHost::portSymbols() { return builtBundle().symbols; }

LilvWorld* PluginHost::lilvWorld() { return builtBundle().world.get(); }

const LilvPlugin* PluginHost::lilvPlugin() { return builtBundle().plugin; }

const hostkit::PluginWorld& PluginHost::hostWorld() { return builtBundle().world; }

PluginHost::PluginHost(double sampleRate)
    : sampleRate_(sampleRate),
      plugin_(std::make_unique<hostkit::HostedPlugin>(builtBundle().world, builtBundle().plugin, sampleRate))
{
}

// Defined here because unique_ptr needs the complete HostedPlugin to delete it, and the header
// only declares that type.
PluginHost::~PluginHost() = default;

bool PluginHost::valid() const { return plugin_->valid(); }

std::uint32_t PluginHost::portIndex(const std::string& symbol) const
{
    const long index = plugin_->portIndex(symbol);
    if (index < 0) {
        ADD_FAILURE() << "no port with symbol " << symbol;
        // ADD_FAILURE records the failure and returns, and callers use the index at once, so the
        // process has to stop here.
        std::abort();
    }
    return static_cast<std::uint32_t>(index);
}

void PluginHost::setControl(const std::string& symbol, float value) { plugin_->control(portIndex(symbol)) = value; }

float PluginHost::control(const std::string& symbol) const { return plugin_->control(portIndex(symbol)); }

void PluginHost::disconnectControl(const std::string& symbol) { plugin_->connect(portIndex(symbol), nullptr); }

void PluginHost::reconnectControl(const std::string& symbol)
{
    const std::uint32_t index = portIndex(symbol);
    // Points the port back at the location setControl writes, which also undoes connectControlTo.
    plugin_->connect(index, &plugin_->control(index));
}

void PluginHost::connectControlTo(const std::string& symbol, const float* location)
{
    plugin_->connect(portIndex(symbol), location);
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
    hostkit::HostedPlugin& plugin = *plugin_;
    reportAllocations("activate", allocationsOf([&plugin] { plugin.activate(); }));
}

void PluginHost::deactivate() { plugin_->deactivate(); }

void PluginHost::runRaw(const float* input, float* left, float* right, std::size_t count)
{
    hostkit::HostedPlugin& plugin = *plugin_;
    plugin.connect(0, input);
    plugin.connect(1, left);
    plugin.connect(2, right);
    // Only the run itself is watched; the three connections above are not counted.
    reportAllocations("run", allocationsOf([&plugin, count] { plugin.run(static_cast<std::uint32_t>(count)); }));
}

StereoBuffer PluginHost::process(const std::vector<float>& input, const std::vector<std::size_t>& callSizes)
{
    if (!plugin_->active()) activate();
    StereoBuffer out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    std::size_t position = 0;
    for (std::size_t call = 0; position < input.size(); ++call) {
        // The last call is cut to what remains: 300 samples with sizes {64, 100} run as 64, 100,
        // 64 and 72. The list must not be empty, and at least one size must be above zero for the
        // loop to end.
        const std::size_t count = std::min(callSizes[call % callSizes.size()], input.size() - position);
        runRaw(input.data() + position, out.left.data() + position, out.right.data() + position, count);
        position += count;
    }
    return out;
}

StereoBuffer PluginHost::processInPlace(const std::vector<float>& input, const std::vector<std::size_t>& callSizes)
{
    if (!plugin_->active()) activate();
    // The left output starts as a copy of the input. Each call is given only its own slice, so the
    // slices after it still hold input when their turn comes.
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
    // process activates only an inactive host, so without this restart a second stream would
    // continue from the state the first one left.
    host.deactivate();
    host.activate();
    return host.process(input, callSizes);
}

}  // namespace velmora::test
