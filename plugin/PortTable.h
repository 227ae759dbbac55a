#pragma once
// The 30 control ports (LV2 ports 3 ... 32): symbol, range, default and setter of each.
// The bundle metadata declares the same values; a test keeps the two in step.

#include <array>
#include <cstdint>

#include "plugin/HarmonizerPlugin.h"

namespace velmora {

struct PortSpec {
    std::uint64_t index;        // LV2 port number
    const char* symbol;
    float minimum;
    float maximum;
    float defaultValue;
    void (HarmonizerPlugin::*setter)(float);
};

extern const std::array<PortSpec, kControlPortCount> kPortTable;

}  // namespace velmora
