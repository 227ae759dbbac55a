// Control-port table and the dispatch of port values to setters.

#include "plugin/PortTable.h"

#include <cstring>

namespace velmora {

namespace {
using P = HarmonizerPlugin;
}

const std::array<PortSpec, kControlPortCount> kPortTable = {{
    {3, "key", 0.0f, 11.0f, 0.0f, &P::setKey},
    {4, "scale", 0.0f, 8.0f, 0.0f, &P::setScale},
    {5, "interval1", 0.0f, 14.0f, 9.0f, &P::setIntervalOf<0>},
    {6, "interval2", 0.0f, 14.0f, 11.0f, &P::setIntervalOf<1>},
    {7, "interval3", 0.0f, 14.0f, 0.0f, &P::setIntervalOf<2>},
    {8, "interval4", 0.0f, 14.0f, 4.0f, &P::setIntervalOf<3>},
    {9, "on1", 0.0f, 1.0f, 1.0f, &P::setOnOf<0>},
    {10, "delay1", 0.0f, 1000.0f, 0.0f, &P::setDelayOf<0>},
    {11, "sync1", 0.0f, 17.0f, 0.0f, &P::setSyncOf<0>},
    {12, "wet1", -60.0f, 12.0f, -6.0f, &P::setWetOf<0>},
    {13, "pan1", -100.0f, 100.0f, -60.0f, &P::setPanOf<0>},
    {14, "on2", 0.0f, 1.0f, 1.0f, &P::setOnOf<1>},
    {15, "delay2", 0.0f, 1000.0f, 0.0f, &P::setDelayOf<1>},
    {16, "sync2", 0.0f, 17.0f, 0.0f, &P::setSyncOf<1>},
    {17, "wet2", -60.0f, 12.0f, -6.0f, &P::setWetOf<1>},
    {18, "pan2", -100.0f, 100.0f, -20.0f, &P::setPanOf<1>},
    {19, "on3", 0.0f, 1.0f, 1.0f, &P::setOnOf<2>},
    {20, "delay3", 0.0f, 1000.0f, 0.0f, &P::setDelayOf<2>},
    {21, "sync3", 0.0f, 17.0f, 0.0f, &P::setSyncOf<2>},
    {22, "wet3", -60.0f, 12.0f, -6.0f, &P::setWetOf<2>},
    {23, "pan3", -100.0f, 100.0f, 20.0f, &P::setPanOf<2>},
    {24, "on4", 0.0f, 1.0f, 0.0f, &P::setOnOf<3>},
    {25, "delay4", 0.0f, 1000.0f, 0.0f, &P::setDelayOf<3>},
    {26, "sync4", 0.0f, 17.0f, 0.0f, &P::setSyncOf<3>},
    {27, "wet4", -60.0f, 12.0f, -6.0f, &P::setWetOf<3>},
    {28, "pan4", -100.0f, 100.0f, 60.0f, &P::setPanOf<3>},
    {29, "just", 0.0f, 1.0f, 0.0f, &P::setJust},
    {30, "dry", -60.0f, 12.0f, 0.0f, &P::setDry},
    {31, "economy", 0.0f, 1.0f, 0.0f, &P::setEconomy},
    {32, "tempo", 40.0f, 300.0f, 120.0f, &P::setTempo},
}};

namespace {

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// NaN test on the bits, so that it holds whatever the compiler assumes about NaN.
bool isNaN(std::uint32_t bits) { return (bits & 0x7fffffffu) > 0x7f800000u; }

}  // namespace

void HarmonizerPlugin::updateControls()
{
    for (std::size_t row = 0; row < kControlPortCount; ++row) {
        const PortSpec& port = kPortTable[row];
        if (controlPorts[row] == nullptr) continue;
        float value = *controlPorts[row];
        const std::uint32_t bits = bitsOf(value);
        // The very value of a pass that left the cache equal to its clamped form: no change.
        if (valueSeen[row] && bits == polledBits[row]) continue;
        if (isNaN(bits)) continue;
        if (value < port.minimum) {
            value = port.minimum;
        } else if (value > port.maximum) {
            value = port.maximum;
        }
        const bool unchanged = valueSeen[row] && cachedValues[row] == value;
        polledBits[row] = bits;
        if (unchanged) continue;
        valueSeen[row] = 1;
        cachedValues[row] = value;
        (this->*port.setter)(value);
    }
}

}  // namespace velmora
