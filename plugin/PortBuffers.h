#pragma once
// Where the host keeps the port buffers, and what the control dispatch last made of each
// control's value. connect is called in any state; poll on the audio thread (run) or in
// activate. Never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/PortFacts.h"

namespace velmora {

struct AudioPorts {
    const float* input = nullptr;
    float* left = nullptr;
    float* right = nullptr;

    // run does nothing at all while one of them is missing.
    bool connected() const { return input != nullptr && left != nullptr && right != nullptr; }
};

struct ControlPorts {
    std::array<const float*, kControlPortCount> locations{};  // row r for port r + kFirstControlPort
    std::array<float, kControlPortCount> cachedValues{};      // clamped value last passed to the setter
    std::array<std::uint8_t, kControlPortCount> valueSeen{};  // the setter ran since activation
    // The bits last read from each port whose clamped value the cache then held; a NaN
    // pattern where the port is unseen, which a read matching it would skip as a NaN anyway.
    std::array<std::uint32_t, kControlPortCount> polledBits = notPolled();

    // Every connected port's setter runs at the next poll, changed or not.
    void forgetValues()
    {
        valueSeen.fill(0);
        polledBits = notPolled();
    }

    // Reads port `row` once: true, with its value clamped to the range of `port` (its
    // minimum and maximum) in `value` and kept in the cache, when that differs from the value
    // last passed on (or none was); false for an unconnected port, a NaN, or the same clamped
    // value. The range is read only for a value that changed.
    template <class Port>
    bool poll(std::size_t row, const Port& port, float& value)
    {
        if (locations[row] == nullptr) return false;
        value = *locations[row];
        const std::uint32_t bits = bitsOf(value);
        // The very value of a pass that left the cache equal to its clamped form: no change.
        if (bits == polledBits[row]) return false;
        if (isNaN(bits)) return false;
        if (value < port.minimum) {
            value = port.minimum;
        } else if (value > port.maximum) {
            value = port.maximum;
        }
        const bool unchanged = valueSeen[row] && cachedValues[row] == value;
        polledBits[row] = bits;
        if (unchanged) return false;
        valueSeen[row] = 1;
        cachedValues[row] = value;
        return true;
    }

private:
    static constexpr std::uint32_t kNotPolled = 0xffffffffu;  // a NaN
    static constexpr std::array<std::uint32_t, kControlPortCount> notPolled()
    {
        std::array<std::uint32_t, kControlPortCount> bits{};
        for (std::uint32_t& b : bits) b = kNotPolled;
        return bits;
    }

    static std::uint32_t bitsOf(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    // NaN test on the bits, so that it holds whatever the compiler assumes about NaN.
    static bool isNaN(std::uint32_t bits) { return (bits & 0x7fffffffu) > 0x7f800000u; }
};

}  // namespace velmora
