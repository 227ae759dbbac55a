#pragma once
// The port numbers of the controls the panel lays out, looked up by symbol in the port facts
// at compile time, so that the panel names controls and never repeats the layout's numbers.

#include <array>
#include <cstdint>

#include "dsp/common/Constants.h"
#include "plugin/PortFacts.h"

namespace velmora::ui {

constexpr bool sameSymbol(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr std::uint32_t portNumber(const char* symbol)
{
    for (const PortFacts& facts : kPortFacts) {
        if (sameSymbol(facts.symbol, symbol)) return facts.index;
    }
    return 0;  // never reached for the symbols below; 0 is not a control port
}

constexpr std::uint32_t kKeyPort = portNumber("key");
constexpr std::uint32_t kScalePort = portNumber("scale");
constexpr std::uint32_t kJustPort = portNumber("just");
constexpr std::uint32_t kDryPort = portNumber("dry");
constexpr std::uint32_t kEconomyPort = portNumber("economy");
constexpr std::uint32_t kTempoPort = portNumber("tempo");

using VoicePorts = std::array<std::uint32_t, kVoiceCount>;
constexpr VoicePorts kIntervalPorts = {portNumber("interval1"), portNumber("interval2"), portNumber("interval3"),
                                       portNumber("interval4")};
constexpr VoicePorts kOnPorts = {portNumber("on1"), portNumber("on2"), portNumber("on3"), portNumber("on4")};
constexpr VoicePorts kDelayPorts = {portNumber("delay1"), portNumber("delay2"), portNumber("delay3"),
                                    portNumber("delay4")};
constexpr VoicePorts kSyncPorts = {portNumber("sync1"), portNumber("sync2"), portNumber("sync3"), portNumber("sync4")};
constexpr VoicePorts kWetPorts = {portNumber("wet1"), portNumber("wet2"), portNumber("wet3"), portNumber("wet4")};
constexpr VoicePorts kPanPorts = {portNumber("pan1"), portNumber("pan2"), portNumber("pan3"), portNumber("pan4")};

static_assert(kKeyPort != 0 && kTempoPort != 0 && kPanPorts[3] != 0, "a symbol the panel uses is missing");

// Row of a control in kPortFacts.
constexpr std::size_t rowOf(std::uint32_t port) { return port - kFirstControlPort; }

}  // namespace velmora::ui
