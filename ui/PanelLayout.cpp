// The panel's geometry: sections, controls and hit boxes for a window size and scale factor.
// Worked out in logical units on a canvas of at least the minimum size, then snapped to
// whole window pixels.

#include "ui/PanelLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/ControlPorts.h"

namespace velmora::ui {

namespace {

constexpr double kMargin = 12.0;   // around the panel
constexpr double kGap = 10.0;      // between sections
constexpr double kPad = 8.0;       // inside a strip
constexpr double kRowHeight = 22.0;
constexpr double kLabelWidth = 42.0;
constexpr double kArrowWidth = 20.0;
constexpr double kHeaderHeight = 28.0;

// White keys of one octave by pitch class, and the black keys with the white key they follow.
constexpr std::array<int, 7> kWhitePitch = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 5> kBlackPitch = {1, 3, 6, 8, 10};
// The white keys are counted by their index in kWhitePitch, not by pitch. Pitch 6 follows white
// key 3 (pitch 5), and index 2 is left out because pitches 4 and 5 have no black key between them.
// Entries must stay in step with kBlackPitch, as layoutKeys reads both with one index.
constexpr std::array<int, 5> kBlackAfterWhite = {0, 1, 3, 4, 5};

// Logical units to window pixels with whole-pixel edges.
struct Snap {
    double scale;
    Rect operator()(double x, double y, double w, double h) const
    {
        // Both edges are rounded from their absolute positions and the size is their difference;
        // rounding the width itself would open gaps or overlaps between neighbours. At scale 1,
        // boxes 10.4 wide starting at 0 and at 10.4 get the edges 0, 10 and 21, so they are 10 and
        // 11 pixels wide and still touch.
        const double x0 = std::round(x * scale);
        const double y0 = std::round(y * scale);
        const double x1 = std::round((x + w) * scale);
        const double y1 = std::round((y + h) * scale);
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

void layoutKeys(KeyGeometry& k, const Snap& snap, double x, double y, double w, double h)
{
    k.section = snap(x, y, w, h);
    k.title = snap(x + 10.0, y + 6.0, w - 20.0, 18.0);
    const double top = y + 30.0;
    const double contentHeight = h - 40.0;
    // The keyboard takes what the mode list leaves, keys no longer than a real key's shape.
    const double listWidth = std::max(170.0, (w - 20.0) * 0.42);
    // The 34 units are the 10 at either side and the 14 between keyboard and list. At the minimum
    // section width of 400 the list takes 170, since 42% of 380 is less, and a white key gets (400
    // - 34 - 170) / 7 = 28.
    const double whiteWidth = (w - 34.0 - listWidth) / 7.0;
    const double keyboardWidth = whiteWidth * 7.0;
    // The 22 units held back leave room under the keys for the legend, which starts 6 below them
    // and is 14 high. At the minimum size this limit applies: 156 - 22 = 134, against 28 * 5.5 =
    // 154.
    const double keyboardHeight = std::min(contentHeight - 22.0, whiteWidth * 5.5);
    k.keyboard = snap(x + 10.0, top, keyboardWidth, keyboardHeight);
    k.legend = snap(x + 10.0, top + keyboardHeight + 6.0, keyboardWidth + 40.0, 14.0);
    const double blackWidth = whiteWidth * 0.62;
    const double blackHeight = keyboardHeight * 0.6;
    for (std::size_t i = 0; i < kWhitePitch.size(); ++i) {
        const auto pitch = static_cast<std::size_t>(kWhitePitch[i]);
        const double kx = x + 10.0 + whiteWidth * static_cast<double>(i);
        k.keys[pitch] = snap(kx, top, whiteWidth, keyboardHeight);
        // Only the part below the black keys goes in as the white key's hit box, so that it
        // overlaps no black key. PanelGeometry::hitAt adds the upper part of the white key by a
        // second search.
        k.keyHits[pitch] = snap(kx, top + blackHeight, whiteWidth, keyboardHeight - blackHeight);
        k.black[pitch] = false;
    }
    for (std::size_t i = 0; i < kBlackPitch.size(); ++i) {
        const auto pitch = static_cast<std::size_t>(kBlackPitch[i]);
        // A black key is centred on the right edge of the white key it follows, hence the + 1.
        // Pitch 6 follows white key 3, so its centre lies four white widths from the keyboard's
        // left edge.
        const double boundary = x + 10.0 + whiteWidth * static_cast<double>(kBlackAfterWhite[i] + 1);
        k.keys[pitch] = snap(boundary - blackWidth * 0.5, top, blackWidth, blackHeight);
        k.keyHits[pitch] = k.keys[pitch];
        k.black[pitch] = true;
    }
    const double listX = x + 10.0 + keyboardWidth + 14.0;
    const double itemHeight = contentHeight / 9.0;
    k.modeList = snap(listX, top, listWidth, itemHeight * 9.0);
    for (std::size_t i = 0; i < k.modes.size(); ++i) {
        // Each item gives up one unit of its height, which leaves a thin gap between the entries;
        // a pointer in that gap hits no mode.
        k.modes[i] = snap(listX, top + itemHeight * static_cast<double>(i), listWidth, itemHeight - 1.0);
    }
}

void layoutMap(MapGeometry& m, const Snap& snap, double x, double y, double w, double h)
{
    m.section = snap(x, y, w, h);
    m.title = snap(x + 10.0, y + 6.0, w - 20.0, 18.0);
    const double tx = x + 10.0;
    const double ty = y + 30.0;
    const double tw = w - 20.0;
    const double th = h - 40.0;
    m.table = snap(tx, ty, tw, th);
    const double sungWidth = 56.0;
    const double voiceWidth = (tw - sungWidth) / 4.0;
    // The column and row edges are single positions rather than Rects, so they are scaled and
    // rounded here in the same way as Snap does it.
    m.columnX[0] = std::round(tx * snap.scale);
    for (std::size_t c = 1; c < m.columnX.size(); ++c) {
        // Entry 1 is the right edge of the sung column, and entry 5 falls on the table's right end
        // because four voice widths fill the rest. At the minimum window the table is 346 wide, so
        // a voice column gets (346 - 56) / 4 = 72.5.
        m.columnX[c] = std::round((tx + sungWidth + voiceWidth * static_cast<double>(c - 1)) * snap.scale);
    }
    const double headerHeight = 20.0;
    const double rowHeight = (th - headerHeight) / 7.0;
    m.rowY[0] = std::round(ty * snap.scale);
    for (std::size_t r = 1; r < m.rowY.size(); ++r) {
        // Entry 1 is the bottom of the header row and entry 8 the end of the seventh scale row, so
        // scale row r lies between entries r + 1 and r + 2. drawMap counts on this offset.
        m.rowY[r] = std::round((ty + headerHeight + rowHeight * static_cast<double>(r - 1)) * snap.scale);
    }
}

// Top of control row `row` (0 ... 4) of a strip at `y` with height `h`.
double rowTop(double y, double h, int row)
{
    const double first = y + 34.0;
    // Of the 42 units, 34 lie above the first row for the strip's header and 8 below the last.
    // With the minimum strip height of 194 the pitch is 152 / 5 = 30.4, and a row of 22 is centred
    // in it with 4.2 above and below. A pitch under 22 would make the rows overlap.
    const double pitch = (h - 42.0) / 5.0;
    return first + pitch * static_cast<double>(row) + (pitch - kRowHeight) * 0.5;
}

// The strip has a header and five rows placed by rowTop. Since layoutGlobal uses the same rowTop
// with the same height, the rows of all five strips line up.
void layoutVoice(VoiceStripGeometry& v, const Snap& snap, double x, double y, double w, double h)
{
    v.strip = snap(x, y, w, h);
    const double inner = w - 2.0 * kPad;
    const double left = x + kPad;
    v.header = snap(left, y + 6.0, inner, 20.0);
    // The switch covers the right end of the header rectangle, so whoever draws text in the header
    // has to subtract the switch's width.
    v.on = snap(left + inner - 46.0, y + 6.0, 46.0, 20.0);
    auto selector = [&](double top, Rect& down, Rect& value, Rect& up) {
        down = snap(left, top, kArrowWidth, kRowHeight);
        // The value takes what the two arrows leave, and the three boxes share their edges.
        // PanelGeometry::controlRect relies on their standing in one row when it joins the outer
        // two into one rectangle.
        value = snap(left + kArrowWidth, top, inner - 2.0 * kArrowWidth, kRowHeight);
        up = snap(left + inner - kArrowWidth, top, kArrowWidth, kRowHeight);
    };
    auto slider = [&](double top, Rect& label, Rect& bar) {
        label = snap(left, top, kLabelWidth, kRowHeight);
        bar = snap(left + kLabelWidth, top, inner - kLabelWidth, kRowHeight);
    };
    selector(rowTop(y, h, 0), v.intervalDown, v.interval, v.intervalUp);
    slider(rowTop(y, h, 1), v.levelLabel, v.level);
    slider(rowTop(y, h, 2), v.panLabel, v.pan);
    slider(rowTop(y, h, 3), v.delayLabel, v.delay);
    selector(rowTop(y, h, 4), v.syncDown, v.sync, v.syncUp);
}

void layoutGlobal(GlobalStripGeometry& g, const Snap& snap, double x, double y, double w, double h)
{
    g.strip = snap(x, y, w, h);
    const double inner = w - 2.0 * kPad;
    const double left = x + kPad;
    g.header = snap(left, y + 6.0, inner, 20.0);
    g.dryLabel = snap(left, rowTop(y, h, 0), kLabelWidth, kRowHeight);
    g.dry = snap(left + kLabelWidth, rowTop(y, h, 0), inner - kLabelWidth, kRowHeight);
    // The two switches share one row with 6 units between them: an inner width of 131.2 gives each
    // 62.6.
    const double half = (inner - 6.0) * 0.5;
    g.just = snap(left, rowTop(y, h, 1), half, kRowHeight);
    g.economy = snap(left + half + 6.0, rowTop(y, h, 1), half, kRowHeight);
    g.tempoLabel = snap(left, rowTop(y, h, 2), kLabelWidth, kRowHeight);
    g.tempo = snap(left + kLabelWidth, rowTop(y, h, 2), inner - kLabelWidth, kRowHeight);
    g.tempoNote = snap(left, rowTop(y, h, 3), inner, kRowHeight);
    g.stereoLabel = snap(left, rowTop(y, h, 4), kLabelWidth, kRowHeight);
    g.stereo = snap(left + kLabelWidth, rowTop(y, h, 4), inner - kLabelWidth, kRowHeight);
}

}  // namespace

// The order is two ports, then six for each of four voices, then four more, 30 in all. The size is
// fixed in the header, so removing an entry without changing it there would leave a port 0 at the
// end of the list.
const std::array<std::uint32_t, 30> kFocusOrder = {
    kKeyPort,       kScalePort,
    kOnPorts[0],    kIntervalPorts[0], kWetPorts[0], kPanPorts[0], kDelayPorts[0], kSyncPorts[0],
    kOnPorts[1],    kIntervalPorts[1], kWetPorts[1], kPanPorts[1], kDelayPorts[1], kSyncPorts[1],
    kOnPorts[2],    kIntervalPorts[2], kWetPorts[2], kPanPorts[2], kDelayPorts[2], kSyncPorts[2],
    kOnPorts[3],    kIntervalPorts[3], kWetPorts[3], kPanPorts[3], kDelayPorts[3], kSyncPorts[3],
    kDryPort,       kJustPort,         kEconomyPort, kTempoPort,
};

double usableScale(double scale)
{
    // A scale outside the range falls back to 1 and is not clamped to the nearest limit: 5.0 gives
    // 1.0, not 4.0. The limits themselves are accepted. Since NaN and infinity are turned away
    // too, the divisions in panelGeometry always have a usable divisor.
    if (!std::isfinite(scale) || scale < 0.5 || scale > 4.0) return 1.0;
    return scale;
}

PixelSize defaultPixelSize(double scale)
{
    const double s = usableScale(scale);
    return {static_cast<int>(std::round(kDefaultWidth * s)), static_cast<int>(std::round(kDefaultHeight * s))};
}

PixelSize minimumPixelSize(double scale)
{
    const double s = usableScale(scale);
    // Rounding up keeps the minimum window from being a fraction of a pixel too small for the
    // minimum canvas. At scale 1.33 the height is 460 * 1.33 = 611.8, which becomes 612.
    return {static_cast<int>(std::ceil(kMinimumWidth * s)), static_cast<int>(std::ceil(kMinimumHeight * s))};
}

PanelGeometry panelGeometry(int widthPx, int heightPx, double scale)
{
    PanelGeometry g;
    g.scale = usableScale(scale);
    g.widthPx = widthPx;
    g.heightPx = heightPx;
    const Snap snap{g.scale};
    // The window is converted to logical units first and then raised to the minimum canvas, so a
    // zero or negative size still gives a full layout. A window of 1800 x 1000 at scale 2 is laid
    // out as 900 x 500, while widthPx and heightPx keep the real window size.
    const double width = std::max(static_cast<double>(widthPx) / g.scale, kMinimumWidth);
    const double height = std::max(static_cast<double>(heightPx) / g.scale, kMinimumHeight);
    const double spareWidth = width - kMinimumWidth;
    const double spareHeight = height - kMinimumHeight;

    g.header = snap(kMargin, kMargin, width - 2.0 * kMargin, kHeaderHeight);
    const double upperY = kMargin + kHeaderHeight + 8.0;
    // The upper sections take half of the spare height, and the strips get the other half because
    // their height is whatever is left. At 500 units high, 40 are spare: the upper part is 216 and
    // the strips are 500 - 12 - 274 = 214.
    const double upperHeight = 196.0 + spareHeight * 0.5;
    // A fifth of the spare width goes to the keys and the rest to the map: at 900 units the keys
    // grow from 400 to 420 and the map from 366 to 446.
    const double keyWidth = 400.0 + spareWidth * 0.2;
    layoutKeys(g.keys, snap, kMargin, upperY, keyWidth, upperHeight);
    const double mapX = kMargin + keyWidth + kGap;
    layoutMap(g.map, snap, mapX, upperY, width - kMargin - mapX, upperHeight);

    const double lowerY = upperY + upperHeight + kGap;
    const double lowerHeight = height - kMargin - lowerY;
    const double stripWidth = (width - 2.0 * kMargin - 4.0 * kGap) / 5.0;
    for (std::size_t v = 0; v < g.voices.size(); ++v) {
        layoutVoice(g.voices[v], snap, kMargin + (stripWidth + kGap) * static_cast<double>(v), lowerY, stripWidth,
                    lowerHeight);
    }
    layoutGlobal(g.global, snap, kMargin + (stripWidth + kGap) * 4.0, lowerY, stripWidth, lowerHeight);
    return g;
}

std::vector<HitBox> PanelGeometry::hitBoxes() const
{
    constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
    std::vector<HitBox> boxes;
    boxes.reserve(12 + 9 + 4 * 10 + 4);
    for (std::size_t pitch = 0; pitch < keys.keyHits.size(); ++pitch) {
        // The pitch serves both as the value to write and as the mark by which hitAt finds a key's
        // box again. Small whole numbers are exact in a float, so comparing them with == works
        // there.
        boxes.push_back({kKeyPort, HitKind::Choice, keys.keyHits[pitch], static_cast<float>(pitch)});
    }
    for (std::size_t mode = 0; mode < keys.modes.size(); ++mode) {
        boxes.push_back({kScalePort, HitKind::Choice, keys.modes[mode], static_cast<float>(mode)});
    }
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const VoiceStripGeometry& s = voices[v];
        boxes.push_back({kOnPorts[v], HitKind::Toggle, s.on, kNoValue});
        boxes.push_back({kIntervalPorts[v], HitKind::Decrement, s.intervalDown, kNoValue});
        boxes.push_back({kIntervalPorts[v], HitKind::Value, s.interval, kNoValue});
        boxes.push_back({kIntervalPorts[v], HitKind::Increment, s.intervalUp, kNoValue});
        boxes.push_back({kWetPorts[v], HitKind::Value, s.level, kNoValue});
        boxes.push_back({kPanPorts[v], HitKind::Value, s.pan, kNoValue});
        boxes.push_back({kDelayPorts[v], HitKind::Value, s.delay, kNoValue});
        boxes.push_back({kSyncPorts[v], HitKind::Decrement, s.syncDown, kNoValue});
        boxes.push_back({kSyncPorts[v], HitKind::Value, s.sync, kNoValue});
        boxes.push_back({kSyncPorts[v], HitKind::Increment, s.syncUp, kNoValue});
    }
    boxes.push_back({kDryPort, HitKind::Value, global.dry, kNoValue});
    boxes.push_back({kJustPort, HitKind::Toggle, global.just, kNoValue});
    boxes.push_back({kEconomyPort, HitKind::Toggle, global.economy, kNoValue});
    boxes.push_back({kTempoPort, HitKind::Value, global.tempo, kNoValue});
    return boxes;
}

Rect PanelGeometry::controlRect(std::uint32_t port) const
{
    // The joined rectangle keeps the top of the left box and reaches to the far corner of the
    // right one, so the ring surrounds both arrows and the value.
    auto span = [](const Rect& a, const Rect& b) { return Rect{a.x, a.y, b.right() - a.x, b.bottom() - a.y}; };
    if (port == kKeyPort) return keys.keyboard;
    if (port == kScalePort) return keys.modeList;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const VoiceStripGeometry& s = voices[v];
        if (port == kOnPorts[v]) return s.on;
        if (port == kIntervalPorts[v]) return span(s.intervalDown, s.intervalUp);
        if (port == kWetPorts[v]) return s.level;
        if (port == kPanPorts[v]) return s.pan;
        if (port == kDelayPorts[v]) return s.delay;
        if (port == kSyncPorts[v]) return span(s.syncDown, s.syncUp);
    }
    if (port == kDryPort) return global.dry;
    if (port == kJustPort) return global.just;
    if (port == kEconomyPort) return global.economy;
    if (port == kTempoPort) return global.tempo;
    return {};
}

const HitBox* PanelGeometry::hitAt(const std::vector<HitBox>& boxes, double x, double y) const
{
    for (const HitBox& box : boxes) {
        // Black keys have boxes of their own and are found here, which is why the search below may
        // give the whole upper part to the white key. The result points into `boxes`, so it is
        // valid only while that vector lives and is not changed. The boxes should come from this
        // same geometry, since the second search uses its key shapes.
        if (box.rect.contains(x, y)) return &box;
    }
    // The upper part of a white key, between the black keys, belongs to the white key.
    for (std::size_t pitch = 0; pitch < keys.keys.size(); ++pitch) {
        if (!keys.black[pitch] && keys.keys[pitch].contains(x, y)) {
            for (const HitBox& box : boxes) {
                if (box.port == kKeyPort && box.value == static_cast<float>(pitch)) return &box;
            }
        }
    }
    return nullptr;
}

std::vector<HitBox> panelHitBoxes(int widthPx, int heightPx, double scale)
{
    return panelGeometry(widthPx, heightPx, scale).hitBoxes();
}

}  // namespace velmora::ui
