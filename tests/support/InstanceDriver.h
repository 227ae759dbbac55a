#pragma once
// Drives a HarmonizerPlugin directly, as plain C++: port values live here, audio buffers are
// connected per call. For tests that need to look at the instance's state between calls.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "plugin/HarmonizerPlugin.h"
#include "plugin/PortTable.h"

namespace velmora::test {

class InstanceDriver {
public:
    explicit InstanceDriver(double sampleRate = 48000.0, bool connectControls = true)
        : plugin(HarmonizerPlugin::create(sampleRate))
    {
        for (std::size_t r = 0; r < kControlPortCount; ++r) controls[r] = kPortTable[r].defaultValue;
        if (connectControls) {
            for (std::size_t r = 0; r < kControlPortCount; ++r) {
                plugin->connectPort(static_cast<std::uint32_t>(kPortTable[r].index), &controls[r]);
            }
        }
    }

    float& control(const std::string& symbol)
    {
        for (std::size_t r = 0; r < kControlPortCount; ++r) {
            if (symbol == kPortTable[r].symbol) return controls[r];
        }
        throw std::invalid_argument("no port " + symbol);
    }

    // Runs `input` in calls of `callSize` samples; returns left and right.
    std::array<std::vector<float>, 2> run(const std::vector<float>& input, std::size_t callSize = 128)
    {
        std::array<std::vector<float>, 2> out{std::vector<float>(input.size()), std::vector<float>(input.size())};
        for (std::size_t at = 0; at < input.size(); at += callSize) {
            const std::size_t count = std::min(callSize, input.size() - at);
            plugin->connectPort(0, const_cast<float*>(input.data() + at));
            plugin->connectPort(1, out[0].data() + at);
            plugin->connectPort(2, out[1].data() + at);
            plugin->run(static_cast<std::uint32_t>(count));
        }
        return out;
    }

    std::unique_ptr<HarmonizerPlugin> plugin;
    std::array<float, kControlPortCount> controls{};
};

}  // namespace velmora::test
