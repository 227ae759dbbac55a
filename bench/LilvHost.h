#pragma once
// A minimal LV2 host for the benchmarks: loads Velmora's bundle from the build tree and the
// system's LV2 folders through lilv, instantiates a plugin by URI and runs it with every
// audio input connected to one mono buffer and every audio output to its own buffer.
// Setup allocates; run() does only what the plugin's run does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct LilvWorldImpl LilvWorld;
typedef struct LilvPluginImpl LilvPlugin;
typedef struct LilvInstanceImpl LilvInstance;

namespace velmora::bench {

// The lilv world, loaded once per process (Velmora's bundle first, then every LV2 folder).
class LilvCatalogue {
public:
    static LilvCatalogue& get();
    // The plugin with `uri`, or null when no loaded bundle describes it.
    const LilvPlugin* find(const std::string& uri) const;
    LilvWorld* world() const { return world_; }

private:
    LilvCatalogue();
    LilvWorld* world_ = nullptr;
};

class HostedPlugin {
public:
    enum class When { Now, Later };
    // Instantiates `uri` at `sampleRate` Hz, every control input at its default, with room
    // for calls of up to `maxCall` samples; with When::Later only once instantiate() is
    // called. Throws std::runtime_error when it cannot.
    HostedPlugin(const std::string& uri, double sampleRate, std::size_t maxCall, When when = When::Now);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // Sets a control input by symbol; throws std::runtime_error for an unknown symbol.
    void setControl(const std::string& symbol, float value);
    bool hasControl(const std::string& symbol) const;

    // Does nothing when already instantiated.
    void instantiate();
    void activate();
    void deactivate();
    // Runs `count` samples (at most maxCall) of `input`; the outputs land in output(i).
    void run(const float* input, std::size_t count);
    const float* output(std::size_t i) const { return outputs_[i].data(); }
    std::size_t outputCount() const { return outputs_.size(); }

private:
    const LilvPlugin* plugin_ = nullptr;
    double sampleRate_ = 0.0;
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::vector<std::string> symbols_;      // by port index
    std::vector<float> controls_;           // by port index; audio entries unused
    std::vector<std::uint32_t> audioInputs_;
    std::vector<std::uint32_t> audioOutputs_;
    std::vector<std::vector<float>> outputs_;
};

}  // namespace velmora::bench
