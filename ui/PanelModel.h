#pragma once
// The panel's model of the 30 controls: each one's value as the plugin uses it, where the
// value came from, and the harmony settings the map is drawn from. No X, no drawing; the
// main (UI) thread only.

#include <array>
#include <cstdint>

#include "plugin/PortFacts.h"
#include "ui/HarmonyMap.h"

namespace velmora::ui {

class PanelModel {
public:
    PanelModel();

    // A value the host reports for `port` (port_event). Unknown ports and NaN change nothing;
    // other values are kept as the plugin uses them (clamped, rounded, switched). True when
    // the shown value changed.
    bool setFromHost(std::uint32_t port, float value);

    // A value the musician chose for `port`: kept as written (in range, the port's type).
    // True when it differs from the value shown; the caller then writes it to the host.
    bool setFromPanel(std::uint32_t port, float value);

    // The value shown for a control port (its default before anything arrived); 0 for others.
    float value(std::uint32_t port) const;

    // Tempo counts as the host's once an outside value has changed it (the host's transport,
    // automation or a preset) and as the musician's again after a change in the panel.
    bool tempoFromHost() const { return tempoFromHost_; }

    HarmonySettings harmony() const;

    // The delay a voice synced to a note value has at the tempo shown, in milliseconds;
    // negative for a voice whose delay is set in milliseconds.
    float syncedDelayMs(std::size_t voice) const;

private:
    std::array<float, kControlPortCount> values_{};
    bool tempoFromHost_ = false;
};

}  // namespace velmora::ui
