// The panel's drawing with cairo: sections, keyboard, mode list, harmony map, voice strips
// and the global strip, in the theme's colours.

#include "ui/PanelView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/ControlPorts.h"
#include "ui/ControlValues.h"
#include "ui/HarmonyMap.h"
#include "ui/Painter.h"
#include "ui/PanelInput.h"
#include "ui/Theme.h"

namespace velmora::ui {

namespace {

std::string intervalShort(std::int32_t interval)
{
    if (interval == 0) return "0";
    // The sign is put in front as a string of its own, so std::abs is needed to keep
    // std::to_string from adding a second one for negative numbers.
    return (interval > 0 ? "+" : "\xe2\x88\x92") + std::to_string(std::abs(interval));
}

// The pointer is followed without a test, so `port` must be one that portFactsAt knows. The ports
// passed in this file are the named control ports.
const PortFacts& facts(std::uint32_t port) { return *portFactsAt(port); }

void drawSectionBack(const Painter& p, const Rect& section)
{
    p.fill(section, theme::kSection, 6.0);
    p.outline(section, theme::kSectionEdge, 6.0);
}

void drawHeader(const Painter& p, const PanelGeometry& g)
{
    const Rect& h = g.header;
    // The rectangles of the geometry are already in window pixels, so only the offsets and sizes
    // added here are multiplied by the scale. Font sizes are handed to the painter unscaled, as
    // are corner and disc radii.
    p.text("Velmora", {h.x + 4.0 * p.scale, h.y, 120.0 * p.scale, h.h}, 17.0, theme::kText, Align::Left, true);
    p.text("four-voice harmonizer", {h.x + 94.0 * p.scale, h.y + 1.0 * p.scale, 200.0 * p.scale, h.h}, 11.0,
           theme::kTextDim);
    p.text("drag or wheel: change \xc2\xb7 Shift: fine \xc2\xb7 double-click: default \xc2\xb7 Tab: next",
           {h.x + 300.0 * p.scale, h.y, h.w - 304.0 * p.scale, h.h}, 10.0, theme::kTextFaint, Align::Right);
}

void drawKeys(const Painter& p, const PanelGeometry& g, const PanelModel& m)
{
    const KeyGeometry& k = g.keys;
    drawSectionBack(p, k.section);
    const auto key = static_cast<std::int32_t>(m.value(kKeyPort));
    const auto scale = static_cast<std::int32_t>(m.value(kScalePort));
    p.text("KEY & MODE", k.title, 10.5, theme::kTextDim, Align::Left, true);
    p.text(std::string(pitchName(key, key, scale)) + "  " + formatValue(facts(kScalePort), static_cast<float>(scale)),
           k.title, 11.0, theme::kText, Align::Right, true);

    // White keys, then the black keys over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t pitch = 0; pitch < 12; ++pitch) {
            const auto i = static_cast<std::size_t>(pitch);
            // Pitches of the other colour are skipped in this pass. The black keys overlap the
            // upper part of the white ones, so drawing in plain pitch order would let a later
            // white key cover half of the black key before it.
            if (k.black[i] != (pass == 1)) continue;
            const Rect& r = k.keys[i];
            const bool lit = inMode(pitch, key, scale);
            const Colour face = k.black[i] ? (lit ? theme::kBlackKey : theme::kBlackKeyOut)
                                           : (lit ? theme::kWhiteKey : theme::kWhiteKeyOut);
            // A white key is filled a little narrower than its place, so that the background shows
            // as a line between neighbours. The line is at least one pixel wide: 1 at scale 1, 2
            // at scale 2. Black keys get an outline in the background colour to the same end.
            const Rect body = k.black[i] ? r : Rect{r.x, r.y, r.w - std::max(1.0, std::round(p.scale)), r.h};
            p.fill(body, face, 2.5);
            if (k.black[i]) p.outline(body, theme::kBackground, 2.5);
            const double cx = r.centerX();
            if (lit) {
                // On a white key the disc sits higher because the note's name takes the lowest 14
                // units; black keys carry no name, so theirs can stand near the bottom edge.
                const double y = k.black[i] ? r.bottom() - 9.0 * p.scale : r.bottom() - 24.0 * p.scale;
                if (pitch == key) {
                    p.disc(cx, y, 6.0, theme::kFocus);
                } else {
                    p.disc(cx, y, 3.5, theme::kInMode);
                }
            }
            if (!k.black[i]) {
                const Colour ink = lit ? hex(0x20242c) : hex(0x2f333b);
                p.text(pitchName(pitch, key, scale), {r.x, r.bottom() - 14.0 * p.scale, r.w, 12.0 * p.scale}, 9.5,
                       ink, Align::Centre, pitch == key);
            }
        }
    }
    // Legend under the keyboard.
    const Rect& l = k.legend;
    p.disc(l.x + 4.0 * p.scale, l.centerY(), 3.5, theme::kInMode);
    p.text("in the mode", {l.x + 11.0 * p.scale, l.y, 80.0 * p.scale, l.h}, 9.5, theme::kTextDim);
    p.disc(l.x + 90.0 * p.scale, l.centerY(), 5.0, theme::kFocus);
    p.text("tonic", {l.x + 99.0 * p.scale, l.y, 60.0 * p.scale, l.h}, 9.5, theme::kTextDim);

    for (std::size_t i = 0; i < k.modes.size(); ++i) {
        const Rect& r = k.modes[i];
        // The position in the list is itself the value of the scale port, the same one that
        // hitBoxes gives to the mode's box.
        const bool chosen = static_cast<std::int32_t>(i) == scale;
        if (chosen) {
            p.fill(r, theme::kControl, 3.0);
            p.fill({r.x, r.y + 2.0 * p.scale, std::round(3.0 * p.scale), r.h - 4.0 * p.scale}, theme::kFocus);
        }
        p.text(formatValue(facts(kScalePort), static_cast<float>(i)), {r.x + 9.0 * p.scale, r.y, r.w - 12.0 * p.scale, r.h},
               10.5, chosen ? theme::kText : theme::kTextDim, Align::Left, chosen);
    }
}

void drawMap(const Painter& p, const PanelGeometry& g, const PanelModel& m)
{
    const MapGeometry& mg = g.map;
    drawSectionBack(p, mg.section);
    const HarmonySettings settings = m.harmony();
    const HarmonyMap map = harmonyMap(settings);
    p.text("HARMONY MAP", mg.title, 10.5, theme::kTextDim, Align::Left, true);
    // The title is measured so that the explanation on the same line begins after it, with 12
    // units between them.
    const double titleWidth = p.textWidth("HARMONY MAP", 10.5, true) + 12.0 * p.scale;
    p.text(settings.just ? "sung note \xe2\x86\x92 each voice; \xc2\xa2 off equal temperament"
                         : "sung note \xe2\x86\x92 the note each voice sings",
           {mg.title.x + titleWidth, mg.title.y, mg.title.w - titleWidth, mg.title.h}, 10.0, theme::kTextFaint,
           Align::Right);

    auto cell = [&](std::size_t column, std::size_t row) {
        // Each cell reaches to the next edge in the arrays, so neighbours meet without gaps. That
        // allows columns 0 to 4 and rows 0 to 7; anything higher would read past the end of the
        // arrays.
        return Rect{mg.columnX[column], mg.rowY[row], mg.columnX[column + 1] - mg.columnX[column],
                    mg.rowY[row + 1] - mg.rowY[row]};
    };
    const double pad = 6.0 * p.scale;
    p.text("sung", inset(cell(0, 0), 0.0), 10.0, theme::kTextDim, Align::Left, true);
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const Rect c = cell(v + 1, 0);
        const bool on = settings.on[v];
        // A voice that is off keeps its colour bar at a quarter of the strength, so the column can
        // still be matched to its strip.
        p.fill({c.x + pad, c.bottom() - 3.0 * p.scale, c.w - 2.0 * pad, std::round(2.0 * p.scale)}, theme::kVoices[v],
               0.0, on ? 1.0 : 0.25);
        const std::string title = "Voice " + std::to_string(v + 1) + "  " + intervalShort(settings.intervals[v]);
        p.text(on ? title : "Voice " + std::to_string(v + 1) + "  off", {c.x + pad, c.y, c.w - 2.0 * pad, c.h - 3.0 * p.scale},
               10.0, on ? theme::kVoices[v] : theme::kTextFaint, Align::Left, true);
    }
    for (std::size_t r = 0; r < map.size(); ++r) {
        const HarmonyMapRow& row = map[r];
        // Map row r is table row r + 1, because the header takes row 0; the last of seven rows
        // ends at rowY[8]. The shading on every second row is drawn first so that it lies under
        // the text.
        const Rect rowRect{mg.columnX[0], mg.rowY[r + 1], mg.columnX[5] - mg.columnX[0], mg.rowY[r + 2] - mg.rowY[r + 1]};
        if (r % 2 == 0) p.fill(rowRect, theme::kControl, 2.0, 0.45);
        const Rect sung = cell(0, r + 1);
        // The first row's note has the same colour as the tonic's disc on the keyboard.
        p.text(pitchName(row.pitchClass, settings.key, settings.scale), {sung.x + pad, sung.y, 30.0 * p.scale, sung.h},
               12.5, r == 0 ? theme::kFocus : theme::kText, Align::Left, true);
        // The degree is counted from 0 in the map and shown from 1.
        p.text(std::to_string(row.degree + 1), {sung.x + 30.0 * p.scale, sung.y, sung.w - 34.0 * p.scale, sung.h}, 9.0,
               theme::kTextFaint, Align::Left);
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            const HarmonyMapCell& c = row.voices[v];
            const Rect box = cell(v + 1, r + 1);
            if (!c.on) {
                p.text("\xe2\x80\x93", {box.x + pad, box.y, box.w - 2.0 * pad, box.h}, 11.0, theme::kTextFaint);
                continue;
            }
            const std::string name = pitchName(c.pitchClass, settings.key, settings.scale);
            p.text(name, {box.x + pad, box.y, box.w - 2.0 * pad, box.h}, 12.5, theme::kVoices[v], Align::Left, true);
            // The name is measured in the size and weight it was drawn with, so the octave mark
            // can follow it directly. The mark's box is moved up 3 units, which makes it stand
            // raised beside the name.
            const double nameWidth = p.textWidth(name, 12.5, true);
            if (c.octave != 0) {
                p.text(intervalShort(c.octave), {box.x + pad + nameWidth + 2.0 * p.scale, box.y - 3.0 * p.scale,
                                                 22.0 * p.scale, box.h},
                       9.0, theme::kTextDim);
            }
            if (settings.just) {
                // The sign is chosen separately from the digits, so a deviation of zero is shown
                // without one.
                const std::string cents = (c.cents > 0 ? "+" : c.cents < 0 ? "\xe2\x88\x92" : "") +
                                          std::to_string(std::abs(c.cents)) + "\xc2\xa2";
                p.text(cents, {box.x + pad, box.y, box.w - 2.0 * pad, box.h}, 9.5, theme::kTextDim, Align::Right);
            }
        }
    }
    // Octave marks explained where the rows end.
    const Rect foot{mg.table.x, mg.rowY[8], mg.table.w, mg.table.bottom() - mg.rowY[8]};
    if (foot.h >= 10.0 * p.scale) {
        p.text("+1 / \xe2\x88\x92" "1: an octave above / below the sung note's octave", foot, 9.0, theme::kTextFaint);
    }
}

// The slider shows a value as a bar along the bottom edge with a mark at its end, and as text
// above. `dim` fades the bar and the text for a setting that is not in effect, and `text` replaces
// the formatted value.
void drawSlider(const Painter& p, const Rect& r, std::uint32_t port, float value, const Colour& fillColour, bool dim,
                const std::string& text = {})
{
    const PortFacts& f = facts(port);
    p.fill(r, theme::kControl, 3.0);
    const double range = static_cast<double>(f.maximum - f.minimum);
    // The clamp keeps the bar and its mark inside the control even for a value outside the port's
    // range. The port's maximum must be above its minimum, or the division has no meaning.
    const double fraction = std::clamp((static_cast<double>(value) - f.minimum) / range, 0.0, 1.0);
    const double barHeight = std::round(3.0 * p.scale);
    const double inner = r.w - 4.0 * p.scale;
    const double left = r.x + 2.0 * p.scale;
    const double at = left + inner * fraction;
    // A percentage that can be negative grows from the middle, other values from the left. With a
    // range of -100 to 100, a value of 50 has the fraction 0.75, so its bar runs from 0.5 to 0.75.
    // The middle stands for zero only if the range is symmetrical.
    const bool fromCentre = f.minimum < 0.0f && f.maximum > 0.0f && f.unit == PortUnit::Percent;
    const double from = fromCentre ? left + inner * 0.5 : left;
    const double alpha = dim ? 0.35 : 1.0;
    // Left of the middle the value's end comes before the start, so the smaller of the two is the
    // left edge and the width is taken without its sign.
    p.fill({std::min(from, at), r.bottom() - barHeight - 2.0 * p.scale, std::fabs(at - from), barHeight}, fillColour,
           0.0, alpha);
    if (fromCentre) {
        p.fill({std::round(from), r.bottom() - barHeight - 4.0 * p.scale, std::max(1.0, std::round(p.scale)),
                barHeight + 4.0 * p.scale},
               theme::kControlEdge);
    }
    // The value's mark stands on the bar, below the text.
    p.fill({std::round(at - p.scale), r.bottom() - barHeight - 4.0 * p.scale, std::round(2.0 * p.scale),
            barHeight + 4.0 * p.scale},
           fillColour, 0.0, alpha);
    // The text sits above the bar and its mark.
    const Rect textBox{r.x + 4.0 * p.scale, r.y + 1.0 * p.scale, r.w - 8.0 * p.scale, r.h - barHeight - 7.0 * p.scale};
    p.text(text.empty() ? formatValue(f, value) : text, textBox, 10.5, dim ? theme::kTextDim : theme::kText,
           Align::Centre);
}

void drawSelector(const Painter& p, const Rect& down, const Rect& middle, const Rect& up, const std::string& text,
                  bool atMinimum, bool atMaximum)
{
    // One background runs under both arrows and the value, so the three boxes look like a single
    // control. At an end of the range the arrow that would lead further is only drawn fainter.
    const Rect whole{down.x, down.y, up.right() - down.x, down.h};
    p.fill(whole, theme::kControl, 3.0);
    p.text("\xe2\x97\x80", down, 8.5, atMinimum ? theme::kTextFaint : theme::kTextDim, Align::Centre);
    p.text("\xe2\x96\xb6", up, 8.5, atMaximum ? theme::kTextFaint : theme::kTextDim, Align::Centre);
    p.text(text, inset(middle, 2.0 * p.scale), 10.5, theme::kText, Align::Centre);
}

void drawToggle(const Painter& p, const Rect& r, const std::string& name, bool on, const Colour& lit)
{
    if (on) {
        p.fill(r, lit, 10.0);
        p.text(name, r, 10.0, hex(0x111318), Align::Centre, true);
    } else {
        p.fill(r, theme::kControl, 10.0);
        p.outline(r, theme::kControlEdge, 10.0);
        p.text(name, r, 10.0, theme::kTextDim, Align::Centre, true);
    }
}

void drawVoice(const Painter& p, const PanelGeometry& g, const PanelModel& m, std::size_t v)
{
    const VoiceStripGeometry& s = g.voices[v];
    const Colour& colour = theme::kVoices[v];
    const bool on = m.value(kOnPorts[v]) > 0.5f;
    drawSectionBack(p, s.strip);
    // A voice that is off is drawn faded, all but its switch.
    if (!on) cairo_push_group(p.cr);
    p.fill({s.strip.x + 6.0 * p.scale, s.strip.y, s.strip.w - 12.0 * p.scale, std::round(3.0 * p.scale)}, colour);
    // The header rectangle runs under the switch, so the switch's width is taken off for the
    // title.
    p.text("VOICE " + std::to_string(v + 1), {s.header.x, s.header.y, s.header.w - s.on.w, s.header.h}, 11.0, colour,
           Align::Left, true);
    const auto interval = m.value(kIntervalPorts[v]);
    drawSelector(p, s.intervalDown, s.interval, s.intervalUp, formatValue(facts(kIntervalPorts[v]), interval),
                 interval <= facts(kIntervalPorts[v]).minimum, interval >= facts(kIntervalPorts[v]).maximum);
    p.text("Level", s.levelLabel, 10.5, theme::kTextDim);
    drawSlider(p, s.level, kWetPorts[v], m.value(kWetPorts[v]), colour, false);
    p.text("Pan", s.panLabel, 10.5, theme::kTextDim);
    drawSlider(p, s.pan, kPanPorts[v], m.value(kPanPorts[v]), colour, false);
    const float sync = m.value(kSyncPorts[v]);
    p.text("Delay", s.delayLabel, 10.5, theme::kTextDim);
    // A synced voice shows the length its note value has at the tempo, in place of the
    // millisecond setting it does not use.
    const float synced = m.syncedDelayMs(v);
    drawSlider(p, s.delay, kDelayPorts[v], m.value(kDelayPorts[v]), colour, synced >= 0.0f,
               synced >= 0.0f ? "\xe2\x99\xaa " + formatValue(facts(kDelayPorts[v]), std::round(synced)) : "");
    drawSelector(p, s.syncDown, s.sync, s.syncUp, "\xe2\x99\xaa " + formatValue(facts(kSyncPorts[v]), sync),
                 sync <= facts(kSyncPorts[v]).minimum, sync >= facts(kSyncPorts[v]).maximum);
    if (!on) {
        // The group must be closed exactly when it was opened, so both tests use the same constant
        // `on`. Without the pop, later drawing would still go to the temporary surface.
        cairo_pop_group_to_source(p.cr);
        cairo_paint_with_alpha(p.cr, 0.4);
    }
    // The switch is drawn after the group has been painted, which keeps it at full strength when
    // the voice is off.
    drawToggle(p, s.on, on ? "ON" : "OFF", on, colour);
}

void drawGlobal(const Painter& p, const PanelGeometry& g, const PanelModel& m)
{
    const GlobalStripGeometry& s = g.global;
    drawSectionBack(p, s.strip);
    p.fill({s.strip.x + 6.0 * p.scale, s.strip.y, s.strip.w - 12.0 * p.scale, std::round(3.0 * p.scale)}, theme::kGlobal);
    p.text("GLOBAL", s.header, 11.0, theme::kGlobal, Align::Left, true);
    p.text("Dry", s.dryLabel, 10.5, theme::kTextDim);
    drawSlider(p, s.dry, kDryPort, m.value(kDryPort), theme::kGlobal, false);
    drawToggle(p, s.just, "Just", m.value(kJustPort) > 0.5f, theme::kGlobal);
    drawToggle(p, s.economy, "Economy", m.value(kEconomyPort) > 0.5f, theme::kGlobal);
    p.text("Tempo", s.tempoLabel, 10.5, theme::kTextDim);
    drawSlider(p, s.tempo, kTempoPort, m.value(kTempoPort), theme::kGlobal, false);
    if (m.tempoFromHost()) {
        p.text("\xe2\x97\x8f tempo from host", s.tempoNote, 10.0, theme::kFocus, Align::Right);
    } else {
        p.text("tempo set in the panel", s.tempoNote, 10.0, theme::kTextFaint, Align::Right);
    }
    p.text("Field", s.stereoLabel, 10.5, theme::kTextDim);
    const Rect& f = s.stereo;
    p.fill({f.x, f.centerY() - std::round(p.scale * 0.5), f.w, std::max(1.0, std::round(p.scale))}, theme::kControlEdge);
    p.text("L", {f.x, f.y, f.w, 9.0 * p.scale}, 8.0, theme::kTextFaint, Align::Left);
    p.text("R", {f.x, f.y, f.w, 9.0 * p.scale}, 8.0, theme::kTextFaint, Align::Right);
    // The upright line marks the centre, where a voice with pan 0 stands.
    p.fill({std::round(f.centerX()), f.y + 4.0 * p.scale, std::max(1.0, std::round(p.scale)), f.h - 8.0 * p.scale},
           theme::kControlEdge);
    // The margin is slightly more than the discs' radius of 4.5, so a voice panned fully to one
    // side still lies inside the field.
    const double margin = 5.0 * p.scale;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        if (m.value(kOnPorts[v]) <= 0.5f) continue;
        const double pan = static_cast<double>(m.value(kPanPorts[v])) / 100.0;
        // The pan is mapped from -1 ... 1 to the width between the margins. In a field 110 wide at
        // scale 1, a pan of 50 gives 5 + 100 * 1.5 * 0.5 = 80 from the left edge.
        const double x = f.x + margin + (f.w - 2.0 * margin) * (pan + 1.0) * 0.5;
        // The voices are set -3, -1, 1 and 3 units off the middle line, so that discs with the
        // same pan do not hide one another completely.
        p.disc(x, f.centerY() + (static_cast<double>(v) - 1.5) * 2.0 * p.scale, 4.5, theme::kVoices[v], 0.9);
    }
}

}  // namespace

PanelView::PanelView()
    : regular_(cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL)),
      bold_(cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD))
{
}

PanelView::~PanelView()
{
    cairo_font_face_destroy(bold_);
    cairo_font_face_destroy(regular_);
}

Rect PanelView::sectionRect(const PanelGeometry& g, std::uint32_t sectionBit)
{
    switch (sectionBit) {
    case kSectionHeader: return g.header;
    case kSectionKeys: return g.keys.section;
    case kSectionMap: return g.map.section;
    case kSectionGlobal: return g.global.strip;
    default: break;
    }
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        // The four voices use the bits from kSectionVoice1 upwards, one each, just below
        // kSectionGlobal. A value that is no single section bit, such as kSectionAll, falls
        // through to the whole window.
        if (sectionBit == (kSectionVoice1 << v)) return g.voices[v].strip;
    }
    return {0.0, 0.0, static_cast<double>(g.widthPx), static_cast<double>(g.heightPx)};
}

// Draws the requested sections and leaves the caller's cairo state as it was. Each section is
// cleared and drawn inside its own clip, so the rest of the window stays untouched; a request for
// all of them is done in one pass over the whole window, which also covers the gaps between
// sections.
void PanelView::draw(cairo_t* cr, const PanelGeometry& g, const PanelModel& m, std::uint32_t focusPort,
                     std::uint32_t sections)
{
    if (sections == 0) return;
    cairo_save(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    // Cairo copies the options when they are set, so they can be released at once.
    cairo_font_options_destroy(options);
    // The count starts again with each drawing, and the painter gets its address, so afterwards it
    // belongs to the latest call that had something to draw.
    overflows_ = 0;
    const Painter p{cr, g.scale, regular_, bold_, &overflows_};

    for (std::uint32_t bit = 1; bit <= kSectionGlobal; bit <<= 1) {
        if ((sections & bit) == 0 && sections != kSectionAll) continue;
        // For a full drawing only the first bit is let through, and that one round draws
        // everything. Without this test the whole panel would be painted eight times.
        if (sections == kSectionAll && bit != kSectionHeader) continue;  // one pass for everything
        // A cairo clip can only be narrowed, so it has to be saved and restored for each section;
        // otherwise the second section would be cut to its overlap with the first.
        cairo_save(cr);
        const Rect area = sections == kSectionAll ? sectionRect(g, kSectionAll) : sectionRect(g, bit);
        cairo_rectangle(cr, area.x, area.y, area.w, area.h);
        cairo_clip(cr);
        // The old content has to be covered first: the sections have rounded corners that leave
        // the background visible, and the faded parts of a voice would build up over earlier
        // drawings.
        p.fill(area, theme::kBackground);
        const std::uint32_t drawn = sections == kSectionAll ? kSectionAll : bit;
        if (drawn & kSectionHeader) drawHeader(p, g);
        if (drawn & kSectionKeys) drawKeys(p, g, m);
        if (drawn & kSectionMap) drawMap(p, g, m);
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            if (drawn & (kSectionVoice1 << v)) drawVoice(p, g, m, v);
        }
        if (drawn & kSectionGlobal) drawGlobal(p, g, m);
        // The ring comes last so that nothing covers it, and only when the focused control's
        // section is being drawn. When the focus moves to another section, both sections must be
        // requested, or the old ring stays visible.
        if ((drawn & sectionOf(focusPort)) != 0) {
            const Rect ring = inset(g.controlRect(focusPort), -3.0 * g.scale);
            p.outline(ring, theme::kFocus, 5.0, 2.0);
        }
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

}  // namespace velmora::ui
