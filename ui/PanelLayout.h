#pragma once
// Where everything of the panel sits, for a window of a given size in pixels at a given scale
// factor. Pure geometry: no X, no cairo, no state, so the drawing, the pointer handling and a
// test host that wants to click a control all ask the same function.
//
// The panel is laid out in logical units (1 unit = 1 pixel at scale 1) on a canvas of at
// least kMinimumWidth x kMinimumHeight units; a larger window spreads the sections out, a
// smaller one shows the minimum canvas cut off at the right and bottom. Every rectangle is
// in window pixels with whole-pixel edges, so lines drawn on them are sharp at any scale.
//
// Hit boxes: one per place a pointer acts on, never overlapping. A Value box is a control
// dragged up/down or turned with the wheel (double-click: default); Toggle flips 0/1 on a
// click; Choice writes its `value` on a click (a key of the keyboard, a mode of the list);
// Decrement/Increment step the port one value down/up on a click. The focus order (Tab) is
// kFocusOrder below; see ui/README-for-tests.md for the gestures.

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::ui {

constexpr double kDefaultWidth = 900.0;  // logical units
constexpr double kDefaultHeight = 500.0;
constexpr double kMinimumWidth = 800.0;
constexpr double kMinimumHeight = 460.0;

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;

    double right() const { return x + w; }
    double bottom() const { return y + h; }
    double centerX() const { return x + w * 0.5; }
    double centerY() const { return y + h * 0.5; }
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool intersects(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
    bool empty() const { return w <= 0.0 || h <= 0.0; }
};

enum class HitKind : std::uint8_t { Value, Toggle, Choice, Decrement, Increment };

struct HitBox {
    std::uint32_t port;  // LV2 port index of the control
    HitKind kind;
    Rect rect;           // window pixels
    float value;         // the value a Choice box writes; NaN for other kinds
};

// Window size in pixels for the default layout at `scale` (hosts' ui:scaleFactor).
struct PixelSize {
    int width;
    int height;
};
PixelSize defaultPixelSize(double scale);
PixelSize minimumPixelSize(double scale);

// The panel's hit boxes for a window of `widthPx` x `heightPx` pixels at `scale` (a scale
// that is not a finite number above 0 counts as 1). Stable interface: the test host uses it.
std::vector<HitBox> panelHitBoxes(int widthPx, int heightPx, double scale);

// Tab order of the controls, by LV2 port index: key, scale, then each voice's on, interval,
// level, pan, delay and sync, then dry, just, economy, tempo.
extern const std::array<std::uint32_t, 30> kFocusOrder;

// The full geometry the drawing needs, beyond the hit boxes.
struct VoiceStripGeometry {
    Rect strip;
    Rect header;
    Rect on;
    Rect intervalDown, interval, intervalUp;
    Rect levelLabel, level;
    Rect panLabel, pan;
    Rect delayLabel, delay;
    Rect syncDown, sync, syncUp;
};

struct GlobalStripGeometry {
    Rect strip;
    Rect header;
    Rect dryLabel, dry;
    Rect just, economy;
    Rect tempoLabel, tempo;
    Rect tempoNote;     // "from host"
    Rect stereoLabel, stereo;  // where the voices sit, drawn only
};

struct MapGeometry {
    Rect section;
    Rect title;
    Rect table;
    std::array<double, 6> columnX;  // left edges: sung note, voices 1-4, and the right end
    std::array<double, 9> rowY;     // top edges: header, 7 scale notes, and the bottom end
};

struct KeyGeometry {
    Rect section;
    Rect title;
    Rect keyboard;                 // all keys
    std::array<Rect, 12> keys;     // drawn shape of each key (white keys under black ones)
    std::array<Rect, 12> keyHits;  // the part that is the key's alone
    std::array<bool, 12> black;
    Rect legend;
    Rect modeList;
    std::array<Rect, 9> modes;
};

struct PanelGeometry {
    double scale = 1.0;
    int widthPx = 0;
    int heightPx = 0;
    Rect header;
    KeyGeometry keys;
    MapGeometry map;
    std::array<VoiceStripGeometry, 4> voices;
    GlobalStripGeometry global;

    std::vector<HitBox> hitBoxes() const;
    // The rectangle a control is drawn in (and its focus ring around); empty for unknown ports.
    Rect controlRect(std::uint32_t port) const;
    // The topmost hit box at a window position, or nullptr.
    const HitBox* hitAt(const std::vector<HitBox>& boxes, double x, double y) const;
};

PanelGeometry panelGeometry(int widthPx, int heightPx, double scale);

// `scale` as the layout uses it: finite and within 0.5 ... 4, else 1.
double usableScale(double scale);

}  // namespace velmora::ui
