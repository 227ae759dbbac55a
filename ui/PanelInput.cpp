// Gestures to value changes.

#include "ui/PanelInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/ControlPorts.h"
#include "ui/ControlValues.h"

namespace velmora::ui {

namespace {

// Turns pointer and keyboard gestures into port changes. Whatever the gesture, a new value goes
// through choose, directly or by way of step, which updates the model, passes a changed value to
// the writer and adds the affected sections to dirty_. Values from the host enter through
// hostValue, which marks sections but never calls the writer, so they are not echoed back. drag_
// links press, motion and release, and its port is 0 while no drag runs. setGeometry supplies the
// boxes that press and wheel search, and takeDirty collects the sections to redraw.
constexpr std::uint32_t kDoubleClickMs = 400;
constexpr double kDoubleClickDistance = 5.0;  // logical pixels

// Relies on the voice sections being consecutive bits, starting at kSectionVoice1.
std::uint32_t voiceSection(std::size_t voice) { return kSectionVoice1 << voice; }

}  // namespace

std::uint32_t sectionOf(std::uint32_t port)
{
    if (port == kKeyPort || port == kScalePort) return kSectionKeys;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        for (const VoicePorts* ports : {&kIntervalPorts, &kOnPorts, &kDelayPorts, &kSyncPorts, &kWetPorts, &kPanPorts}) {
            if ((*ports)[v] == port) return voiceSection(v);
        }
    }
    // Must follow the tests above, since it accepts any port that has facts. A port without facts
    // gives 0, which adds nothing when combined with other sections.
    if (portFactsAt(port) != nullptr) return kSectionGlobal;
    return 0;
}

// Extends the control's own section with others that depend on its value: a change to on1 marks
// its voice, the map and the global section, while interval1 marks only its voice and the map.
std::uint32_t sectionsShowing(std::uint32_t port, const PanelModel& model)
{
    std::uint32_t sections = sectionOf(port);
    const bool harmony = port == kKeyPort || port == kScalePort || port == kJustPort ||
                         std::find(kIntervalPorts.begin(), kIntervalPorts.end(), port) != kIntervalPorts.end() ||
                         std::find(kOnPorts.begin(), kOnPorts.end(), port) != kOnPorts.end();
    if (harmony) sections |= kSectionMap;
    const bool stereo = std::find(kPanPorts.begin(), kPanPorts.end(), port) != kPanPorts.end() ||
                        std::find(kOnPorts.begin(), kOnPorts.end(), port) != kOnPorts.end();
    if (stereo) sections |= kSectionGlobal;
    // The voices synced to a note value show their length at the tempo; the others do not
    // change with it, and a voice strip is most of a redraw's cost.
    if (port == kTempoPort) {
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            if (model.syncedDelayMs(v) >= 0.0f) sections |= voiceSection(v);
        }
    }
    return sections;
}

PanelInput::PanelInput(PanelModel& model, Writer writer) : model_(model), writer_(std::move(writer)) {}

void PanelInput::setGeometry(const PanelGeometry& geometry)
{
    // Ends the drag before the geometry changes, because its anchor is a pixel position in the old
    // layout. The starting value is restored through choose.
    cancelDrag();
    geometry_ = geometry;
    boxes_ = geometry_.hitBoxes();
    dirty_ = kSectionAll;
}

std::uint32_t PanelInput::takeDirty() { return std::exchange(dirty_, 0u); }

void PanelInput::hostValue(std::uint32_t port, float value)
{
    // Read before the model is updated, because the update may change where the tempo comes from,
    // and that alone calls for a redraw.
    const bool wasFromHost = model_.tempoFromHost();
    if (model_.setFromHost(port, value) || wasFromHost != model_.tempoFromHost()) dirty_ |= sectionsShowing(port, model_);
}

void PanelInput::choose(std::uint32_t port, float value)
{
    const bool wasFromHost = model_.tempoFromHost();
    const bool changed = model_.setFromPanel(port, value);
    // Only a value that changed is written: the host has every other one already.
    if (changed) writer_(port, model_.value(port));
    if (changed || wasFromHost != model_.tempoFromHost()) dirty_ |= sectionsShowing(port, model_);
}

void PanelInput::step(std::uint32_t port, int count, bool fine)
{
    const PortFacts* facts = portFactsAt(port);
    if (facts == nullptr || count == 0) return;
    choose(port, steppedValue(*facts, model_.value(port), count, fine));
}

void PanelInput::setFocus(std::uint32_t port)
{
    if (port == focus_) return;
    // Both the section losing the focus and the one gaining it are redrawn.
    dirty_ |= sectionOf(focus_) | sectionOf(port);
    focus_ = port;
}

void PanelInput::cancelDrag()
{
    if (drag_.port == 0) return;
    const std::uint32_t port = drag_.port;
    const float original = drag_.original;
    // Cleared only after the port and value are copied out. The value restored is the one from the
    // press, not the anchor, which motion moves when the fine modifier changes.
    drag_ = Drag{};
    choose(port, original);
}

void PanelInput::press(double x, double y, Modifiers modifiers, std::uint32_t timeMs)
{
    const HitBox* box = geometry_.hitAt(boxes_, x, y);
    if (box == nullptr) return;
    const double near = kDoubleClickDistance * geometry_.scale;
    // The unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to
    // 10 is 16 ms.
    const bool doubleClick = box->kind == HitKind::Value && box->port == lastPressPort_ &&
                             timeMs - lastPressTime_ <= kDoubleClickMs && std::fabs(x - lastPressX_) <= near &&
                             std::fabs(y - lastPressY_) <= near;
    // Forgetting the port after a double click makes a third quick click start a new pair instead
    // of resetting again.
    lastPressPort_ = doubleClick ? 0 : box->port;
    lastPressTime_ = timeMs;
    lastPressX_ = x;
    lastPressY_ = y;
    setFocus(box->port);
    switch (box->kind) {
    case HitKind::Value:
        drag_ = Drag{};
        // Returns with no drag running, so moving the pointer before release leaves the default in
        // place.
        if (doubleClick) {
            choose(box->port, portFactsAt(box->port)->defaultValue);
            return;
        }
        drag_ = {box->port, model_.value(box->port), model_.value(box->port), y, modifiers.fine()};
        return;
    case HitKind::Toggle: choose(box->port, model_.value(box->port) > 0.5f ? 0.0f : 1.0f); return;
    case HitKind::Choice: choose(box->port, box->value); return;
    case HitKind::Decrement: step(box->port, -1, modifiers.fine()); return;
    case HitKind::Increment: step(box->port, 1, modifiers.fine()); return;
    }
}

void PanelInput::motion(double, double y, Modifiers modifiers)
{
    if (drag_.port == 0) return;
    // Changing between fine and coarse goes on from where the value is, without a jump.
    if (modifiers.fine() != drag_.fine) {
        drag_.anchor = model_.value(drag_.port);
        drag_.anchorY = y;
        drag_.fine = modifiers.fine();
        // This event only moves the anchor; the next motion is measured from here at the new rate.
        return;
    }
    const PortFacts& facts = *portFactsAt(drag_.port);
    // Measured from the anchor rather than the previous event, so snapping errors do not add up.
    // Since y grows downwards, moving from 300 to 250 is 50 pixels up.
    choose(drag_.port, draggedValue(facts, drag_.anchor, drag_.anchorY - y, geometry_.scale, drag_.fine));
}

// Keeps the value, which motion has already passed on; a later Escape finds no drag to undo.
void PanelInput::release() { drag_ = Drag{}; }

void PanelInput::wheel(double x, double y, int notches, Modifiers modifiers)
{
    const HitBox* box = geometry_.hitAt(boxes_, x, y);
    if (box == nullptr || notches == 0) return;
    setFocus(box->port);
    step(box->port, notches, modifiers.fine());
}

void PanelInput::key(Key key, Modifiers modifiers)
{
    if (key == Key::Escape) {
        cancelDrag();
        return;
    }
    if (key == Key::Tab || key == Key::BackTab) {
        // A drag still running is undone before the focus moves on.
        cancelDrag();
        const auto at = std::find(kFocusOrder.begin(), kFocusOrder.end(), focus_);
        const auto count = static_cast<std::ptrdiff_t>(kFocusOrder.size());
        std::ptrdiff_t index = at - kFocusOrder.begin();
        // With the focus outside the order, Tab goes from -1 to the first control and BackTab from
        // count to the last.
        if (at == kFocusOrder.end()) index = key == Key::Tab ? -1 : count;
        // Adding count keeps the remainder from going negative: BackTab at index 0 gives count -
        // 1.
        index = (index + (key == Key::Tab ? 1 : -1) + count) % count;
        setFocus(kFocusOrder[static_cast<std::size_t>(index)]);
        return;
    }
    const PortFacts* facts = portFactsAt(focus_);
    if (facts == nullptr) return;
    switch (key) {
    case Key::Up:
    case Key::Right: step(focus_, 1, modifiers.fine()); return;
    case Key::Down:
    case Key::Left: step(focus_, -1, modifiers.fine()); return;
    // Ten coarse steps whatever the modifiers; steppedValue stops at the limit.
    case Key::PageUp: step(focus_, 10, false); return;
    case Key::PageDown: step(focus_, -10, false); return;
    case Key::Home: choose(focus_, facts->minimum); return;
    case Key::End: choose(focus_, facts->maximum); return;
    case Key::Delete: choose(focus_, facts->defaultValue); return;
    case Key::Space:
    case Key::Return:
        // Space and Return do nothing on controls that are not switches.
        if (facts->kind == PortKind::Toggle) choose(focus_, model_.value(focus_) > 0.5f ? 0.0f : 1.0f);
        return;
    default: return;
    }
}

}  // namespace velmora::ui
