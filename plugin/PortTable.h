#pragma once
// The 30 control ports (LV2 ports 3 ... 32) as the instance dispatches them: the symbol,
// range and default of each, taken from kPortFacts (PortFacts.h), and its setter.

#include <array>
#include <cstdint>

#include "plugin/HarmonizerPlugin.h"

namespace velmora {

struct PortSpec {
    std::uint64_t index = 0;  // LV2 port number
    const char* symbol = nullptr;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    void (HarmonizerPlugin::*setter)(float) = nullptr;
};

extern const std::array<PortSpec, kControlPortCount> kPortTable;

}  // namespace velmora
