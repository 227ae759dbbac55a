#pragma once
// Turns the musician's pointer and key gestures into value changes: drag up/down and the
// wheel (Shift or Ctrl for fine steps), double-click for the default, Escape to cancel a
// drag, Tab/Shift+Tab between controls, arrows to step, Home/End for the ends, Delete for the
// default. Every change the musician makes goes to the host through the writer, as the
// port's own value; values from the host never do. No X: the glue translates its events.

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/PanelLayout.h"
#include "ui/PanelModel.h"

namespace velmora::ui {

enum class Key : std::uint8_t { Tab, BackTab, Up, Down, Left, Right, PageUp, PageDown, Home, End, Escape, Space, Return, Delete, Other };

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool fine() const { return shift || control; }
};

// Parts of the panel to draw again, as bits.
enum Section : std::uint32_t {
    kSectionHeader = 1u << 0,
    kSectionKeys = 1u << 1,
    kSectionMap = 1u << 2,
    kSectionVoice1 = 1u << 3,  // voice v: kSectionVoice1 << v
    kSectionGlobal = 1u << 7,
    kSectionAll = (1u << 8) - 1u,
};

// The sections that show `port`'s value in `model` (the map for the harmony settings, the
// stereo field of the global strip for the voices' pans and switches, the strips of the voices
// synced to a note value for the tempo).
std::uint32_t sectionsShowing(std::uint32_t port, const PanelModel& model);
// The section a control sits in.
std::uint32_t sectionOf(std::uint32_t port);

class PanelInput {
public:
    using Writer = std::function<void(std::uint32_t port, float value)>;

    PanelInput(PanelModel& model, Writer writer);

    void setGeometry(const PanelGeometry& geometry);
    const PanelGeometry& geometry() const { return geometry_; }

    // Pointer events in window pixels; `timeMs` is the event's server time, for double-clicks.
    void press(double x, double y, Modifiers modifiers, std::uint32_t timeMs);
    void motion(double x, double y, Modifiers modifiers);
    void release();
    void wheel(double x, double y, int notches, Modifiers modifiers);  // notches > 0: up
    void key(Key key, Modifiers modifiers);

    // A value from the host: shown, never written back.
    void hostValue(std::uint32_t port, float value);

    std::uint32_t focusedPort() const { return focus_; }
    bool dragging() const { return drag_.port != 0; }

    // Sections changed since the last call; clears them.
    std::uint32_t takeDirty();
    void markDirty(std::uint32_t sections) { dirty_ |= sections; }

private:
    void choose(std::uint32_t port, float value);
    void step(std::uint32_t port, int count, bool fine);
    void setFocus(std::uint32_t port);
    void cancelDrag();

    struct Drag {
        std::uint32_t port = 0;  // 0: no drag
        float original = 0.0f;   // value before the drag, for Escape
        float anchor = 0.0f;     // value at the anchor position
        double anchorY = 0.0;
        bool fine = false;
    };

    PanelModel& model_;
    Writer writer_;
    PanelGeometry geometry_;
    std::vector<HitBox> boxes_;
    std::uint32_t focus_ = 0;
    std::uint32_t dirty_ = kSectionAll;
    Drag drag_;
    std::uint32_t lastPressPort_ = 0;
    std::uint32_t lastPressTime_ = 0;
    double lastPressX_ = 0.0;
    double lastPressY_ = 0.0;
};

}  // namespace velmora::ui
