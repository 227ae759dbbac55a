// The render's tail from the voices' delay settings, converted by the plugin's own rule.

#include "Tail.h"

#include <algorithm>
#include <string>

#include "dsp/common/Constants.h"
#include "plugin/DelayTime.h"
#include "plugin/PortFacts.h"

namespace render {
namespace {

// A voice an octave down reads its synthesis frames out at half speed, so the frame that
// holds the input's last sample sounds for up to two frames after the voice's lag.
constexpr double kDyingFrames = 2.0;

// Port numbers of the controls the delays depend on; -1 where the plugin has no such port.
struct DelayPorts {
    int on[velmora::kVoiceCount], delay[velmora::kVoiceCount], sync[velmora::kVoiceCount];
    int tempo;
};

int portOf(const ControlPorts& controls, const std::string& symbol)
{
    for (const ControlPort& port : controls.all())
        if (port.symbol == symbol) return static_cast<int>(port.index);
    return -1;
}

DelayPorts delayPorts(const ControlPorts& controls)
{
    DelayPorts ports {};
    for (size_t v = 0; v < velmora::kVoiceCount; ++v) {
        const std::string number = std::to_string(v + 1);
        ports.on[v] = portOf(controls, "on" + number);
        ports.delay[v] = portOf(controls, "delay" + number);
        ports.sync[v] = portOf(controls, "sync" + number);
    }
    ports.tempo = portOf(controls, "tempo");
    return ports;
}

// The delay that voice `v` asks for, in samples: a tempo-synced note value or milliseconds,
// limited and rounded as the plugin does it.
double requestedDelay(const DelayPorts& ports, const std::vector<float>& values, size_t v, unsigned sampleRate)
{
    // A control the plugin lacks counts at its default.
    auto value = [&](int port, const char* symbol) {
        return port < 0 ? velmora::portFactsOf(symbol)->defaultValue : values[static_cast<size_t>(port)];
    };
    const std::string number = std::to_string(v + 1);
    return velmora::requestedDelaySamples(static_cast<float>(sampleRate), velmora::limitTempo(value(ports.tempo, "tempo")),
                                          velmora::limitDelayMs(value(ports.delay[v], ("delay" + number).c_str())),
                                          velmora::syncIndexOf(value(ports.sync[v], ("sync" + number).c_str())));
}

double longestDelay(const DelayPorts& ports, const std::vector<float>& values, unsigned sampleRate)
{
    double longest = 0.0;
    for (size_t v = 0; v < velmora::kVoiceCount; ++v) {
        const bool on = ports.on[v] < 0 || values[static_cast<size_t>(ports.on[v])] > 0.5f;
        if (on) longest = std::max(longest, requestedDelay(ports, values, v, sampleRate));
    }
    return longest;
}

}  // namespace

std::size_t tailFrames(const ControlPorts& controls, std::vector<float> values,
                       const std::vector<ControlChange>& changes, unsigned sampleRate, std::size_t inputFrames)
{
    const DelayPorts ports = delayPorts(controls);
    double longest = longestDelay(ports, values, sampleRate);
    for (const ControlChange& change : changes) {
        if (change.frame >= inputFrames) break;
        values[change.port] = change.value;
        longest = std::max(longest, longestDelay(ports, values, sampleRate));
    }
    const double frame = static_cast<double>(velmora::kLargestFrameSize);
    return static_cast<std::size_t>(std::max(longest, frame) + kDyingFrames * frame);
}

}  // namespace render
