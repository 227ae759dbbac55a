// The model of the 30 controls.

#include "ui/PanelModel.h"

#include <cmath>

#include "plugin/DelayTime.h"
#include "ui/ControlPorts.h"
#include "ui/ControlValues.h"

namespace velmora::ui {

PanelModel::PanelModel()
{
    // The defaults go through the same conversion as values from the host, so the values compared
    // in setFromHost have the same form from the start.
    for (std::size_t r = 0; r < kControlPortCount; ++r) {
        values_[r] = usedValue(kPortFacts[r], kPortFacts[r].defaultValue, kPortFacts[r].defaultValue);
    }
}

bool PanelModel::setFromHost(std::uint32_t port, float value)
{
    const PortFacts* facts = portFactsAt(port);
    if (facts == nullptr) return false;
    float& shown = values_[rowOf(port)];
    const float used = usedValue(*facts, value, shown);
    if (used == shown) return false;
    shown = used;
    // This comes after the comparison, so a host that merely repeats a tempo set in the panel does
    // not take it over.
    if (port == kTempoPort) tempoFromHost_ = true;
    return true;
}

bool PanelModel::setFromPanel(std::uint32_t port, float value)
{
    const PortFacts* facts = portFactsAt(port);
    if (facts == nullptr || std::isnan(value)) return false;
    float& shown = values_[rowOf(port)];
    const float written = writableValue(*facts, value);
    // This comes before the comparison, so choosing the tempo already shown still makes it the
    // musician's, although the result is false.
    if (port == kTempoPort) tempoFromHost_ = false;
    if (written == shown) return false;
    shown = written;
    return true;
}

float PanelModel::value(std::uint32_t port) const
{
    return portFactsAt(port) != nullptr ? values_[rowOf(port)] : 0.0f;
}

HarmonySettings PanelModel::harmony() const
{
    HarmonySettings s;
    s.key = static_cast<std::int32_t>(value(kKeyPort));
    s.scale = static_cast<std::int32_t>(value(kScalePort));
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        // The port holds the interval shifted by kIntervalPortOffset; subtracting it gives the
        // signed interval. The cast cuts off fractions, so it relies on the stored values being
        // whole.
        s.intervals[v] = static_cast<std::int32_t>(value(kIntervalPorts[v])) - kIntervalPortOffset;
        s.on[v] = value(kOnPorts[v]) > 0.5f;
    }
    s.just = value(kJustPort) > 0.5f;
    return s;
}

float PanelModel::syncedDelayMs(std::size_t voice) const
{
    const std::uint64_t sync = syncIndexOf(value(kSyncPorts[voice]));
    if (sync == 0) return -1.0f;
    const double beats = kSyncDivisions[sync - 1].beats;
    // A beat lasts 60000 / tempo milliseconds: half a beat at 120 gives 0.5 * 60000 / 120 = 250.
    // The tempo must not be zero.
    return static_cast<float>(beats * 60000.0 / static_cast<double>(value(kTempoPort)));
}

}  // namespace velmora::ui
