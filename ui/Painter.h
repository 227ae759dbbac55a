#pragma once
// Drawing helpers of the panel on a cairo context at the panel's scale: filled and outlined
// rounded rectangles on whole device pixels, discs, and text centred on its font's own
// ascent and descent, shrunk by whole pixels to fit its place. UI thread.

#include <algorithm>
#include <cmath>
#include <string>

#include <cairo.h>

#include "ui/PanelLayout.h"
#include "ui/Theme.h"

namespace velmora::ui {

enum class Align { Left, Centre, Right };

struct Painter {
    cairo_t* cr;
    double scale;
    cairo_font_face_t* regular;
    cairo_font_face_t* bold;
    int* overflows;  // texts wider than their box even at the smallest size allowed

    void colour(const Colour& c, double alpha = 1.0) const { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

    void rounded(const Rect& r, double radius) const
    {
        const double rad = std::min({radius * scale, r.w * 0.5, r.h * 0.5});
        cairo_new_sub_path(cr);
        cairo_arc(cr, r.right() - rad, r.y + rad, rad, -M_PI / 2.0, 0.0);
        cairo_arc(cr, r.right() - rad, r.bottom() - rad, rad, 0.0, M_PI / 2.0);
        cairo_arc(cr, r.x + rad, r.bottom() - rad, rad, M_PI / 2.0, M_PI);
        cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 1.5 * M_PI);
        cairo_close_path(cr);
    }

    void fill(const Rect& r, const Colour& c, double radius = 0.0, double alpha = 1.0) const
    {
        if (radius > 0.0) {
            rounded(r, radius);
        } else {
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        }
        colour(c, alpha);
        cairo_fill(cr);
    }

    // A line of `width` logical pixels inside the rectangle's edge, on whole device pixels.
    void outline(const Rect& r, const Colour& c, double radius, double width = 1.0) const
    {
        const double w = std::max(1.0, std::round(width * scale));
        const Rect inner{r.x + w * 0.5, r.y + w * 0.5, r.w - w, r.h - w};
        rounded(inner, radius);
        cairo_set_line_width(cr, w);
        colour(c);
        cairo_stroke(cr);
    }

    // Text in `box`, vertically centred on the font's own ascent and descent so that rows of
    // text share a baseline; shrunk to fit the box's width, down to 70 %.
    void text(const std::string& s, const Rect& box, double size, const Colour& c, Align align = Align::Left,
              bool strong = false, double alpha = 1.0) const
    {
        cairo_set_font_face(cr, strong ? bold : regular);
        double px = std::round(size * scale);
        cairo_set_font_size(cr, px);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, s.c_str(), &extents);
        // Whole pixel sizes, smaller until the text fits: hinted widths do not shrink in
        // proportion to the size.
        const double smallest = std::round(size * scale * 0.7);
        if (extents.x_advance > box.w && extents.x_advance > 0.0) {
            px = std::max(std::floor(px * box.w / extents.x_advance), smallest);
            cairo_set_font_size(cr, px);
            cairo_text_extents(cr, s.c_str(), &extents);
            while (extents.x_advance > box.w && px > smallest) {
                px -= 1.0;
                cairo_set_font_size(cr, px);
                cairo_text_extents(cr, s.c_str(), &extents);
            }
            if (extents.x_advance > box.w + 0.5) ++*overflows;
        }
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        double x = box.x;
        if (align == Align::Centre) x = box.x + (box.w - extents.x_advance) * 0.5;
        if (align == Align::Right) x = box.right() - extents.x_advance;
        const double baseline = box.y + (box.h + font.ascent - font.descent) * 0.5;
        cairo_move_to(cr, std::round(x), std::round(baseline));
        colour(c, alpha);
        cairo_show_text(cr, s.c_str());
    }

    double textWidth(const std::string& s, double size, bool strong) const
    {
        cairo_set_font_face(cr, strong ? bold : regular);
        cairo_set_font_size(cr, std::round(size * scale));
        cairo_text_extents_t extents;
        cairo_text_extents(cr, s.c_str(), &extents);
        return extents.x_advance;
    }

    void disc(double x, double y, double radius, const Colour& c, double alpha = 1.0) const
    {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, radius * scale, 0.0, 2.0 * M_PI);
        colour(c, alpha);
        cairo_fill(cr);
    }
};

inline Rect inset(const Rect& r, double d) { return {r.x + d, r.y + d, r.w - 2.0 * d, r.h - 2.0 * d}; }

}  // namespace velmora::ui
