#pragma once
// The port numbers of the controls the panel lays out, looked up by symbol in the port facts
// at compile time, so that the panel names controls and never repeats the layout's numbers.

#include <array>
#include <cstdint>

#include "dsp/common/Constants.h"
#include "plugin/PortFacts.h"

namespace velmora::ui {

constexpr std::uint32_t portNumber(const char* symbol)
{
    const PortFacts* facts = portFactsOf(symbol);
    return facts != nullptr ? facts->index : 0;  // 0 is not a control port: see the check below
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

// A control's default as the bundle declares it.
constexpr float portDefault(std::uint32_t port) { return kPortFacts[rowOf(port)].defaultValue; }

}  // namespace velmora::ui
