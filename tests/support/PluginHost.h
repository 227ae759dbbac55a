#pragma once
// The plugin hosted through the host kit for tests: the built bundle, loaded by its path,
// instantiated and driven with the call sizes a test chooses, the way a real host does; a
// test fails when activate or run allocate.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// lilv's opaque types, declared as lilv.h declares them, so that this header needs no lilv.
typedef struct LilvWorldImpl LilvWorld;
typedef struct LilvPluginImpl LilvPlugin;

namespace velmora::hostkit {
class HostedPlugin;
class PluginWorld;
}

namespace velmora::test {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
};

class PluginHost {
public:
    // Instantiates the plugin at `sampleRate`; connects every control port to a value
    // location that holds the port's default from the bundle metadata.
    explicit PluginHost(double sampleRate = 48000.0);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Whether instantiation succeeded (it can fail only when memory runs out).
    bool valid() const;

    // The value location of a control port, by symbol (aborts the test on an unknown symbol).
    void setControl(const std::string& symbol, float value);
    float control(const std::string& symbol) const;
    // Disconnects a control port (its location becomes null) or connects it again.
    void disconnectControl(const std::string& symbol);
    void reconnectControl(const std::string& symbol);
    // Connects a control port to a location the caller owns (a host's own value store).
    void connectControlTo(const std::string& symbol, const float* location);

    // activate and run fail the current test when they allocate (on by default; the plugin
    // must never allocate there).
    void expectNoAllocations(bool on) { expectNoAllocations_ = on; }

    void activate();
    void deactivate();

    // Connects the three audio ports to the given buffers (null leaves a port unconnected)
    // and runs `count` samples.
    void runRaw(const float* input, float* left, float* right, std::size_t count);
    // Runs the whole input through the plugin with calls of the given sizes, cycling through
    // the list; returns the two outputs. Activates first if not active.
    StereoBuffer process(const std::vector<float>& input, const std::vector<std::size_t>& callSizes = {128});
    // Same, but the input buffer doubles as the left output, as some hosts arrange it.
    StereoBuffer processInPlace(const std::vector<float>& input, const std::vector<std::size_t>& callSizes = {128});

    double sampleRate() const { return sampleRate_; }

    // The plugin URI and the bundle's port symbols in index order (audio ports included).
    static std::string pluginUri();
    static std::vector<std::string> portSymbols();
    // The lilv world holding the built bundle, and the plugin in it, for tests of the metadata.
    static LilvWorld* lilvWorld();
    static const LilvPlugin* lilvPlugin();
    static const hostkit::PluginWorld& hostWorld();

private:
    std::uint32_t portIndex(const std::string& symbol) const;
    void reportAllocations(const char* call, std::size_t allocations);

    double sampleRate_;
    std::unique_ptr<hostkit::HostedPlugin> plugin_;
    bool expectNoAllocations_ = true;
    bool allocationReported_ = false;
};

// Runs a full stream through a fresh activation of `host` with the given call sizes.
StereoBuffer renderStream(PluginHost& host, const std::vector<float>& input, const std::vector<std::size_t>& callSizes);

}  // namespace velmora::test
