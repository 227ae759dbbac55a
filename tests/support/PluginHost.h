#pragma once
// A minimal LV2 host for tests: finds the built bundle through lilv, instantiates the plugin
// and drives it with the call sizes a test chooses, the way a real host does.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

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
    bool valid() const { return instance_ != nullptr; }

    // The value location of a control port, by symbol (aborts the test on an unknown symbol).
    void setControl(const std::string& symbol, float value);
    float control(const std::string& symbol) const;
    // Disconnects a control port (its location becomes null) or connects it again.
    void disconnectControl(const std::string& symbol);
    void reconnectControl(const std::string& symbol);

    void activate();
    void deactivate();

    // Connects the three audio ports to the given buffers and runs `count` samples.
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

private:
    struct World;
    static World& world();
    std::size_t portIndex(const std::string& symbol) const;

    double sampleRate_;
    void* instance_ = nullptr;  // LilvInstance
    bool active_ = false;
    std::vector<float> controls_;  // indexed by port number; audio entries unused
};

// Runs a full stream through a fresh activation of `host` with the given call sizes.
StereoBuffer renderStream(PluginHost& host, const std::vector<float>& input, const std::vector<std::size_t>& callSizes);

}  // namespace velmora::test
