#pragma once
// Draws the panel with cairo on any surface (the glue's window buffer, or an image in tests):
// the whole panel or only the sections that changed. Text in DejaVu Sans through fontconfig.
// UI thread; allocates only inside cairo.

#include <cstdint>

#include <cairo.h>

#include "ui/PanelLayout.h"
#include "ui/PanelModel.h"

namespace velmora::ui {

class PanelView {
public:
    PanelView();
    ~PanelView();
    PanelView(const PanelView&) = delete;
    PanelView& operator=(const PanelView&) = delete;

    // Draws `sections` (bits of Section) of the panel; the whole window for kSectionAll.
    void draw(cairo_t* cr, const PanelGeometry& geometry, const PanelModel& model, std::uint32_t focusPort,
              std::uint32_t sections);

    // How many texts of the last drawing did not fit their place, even shrunk (0 in a
    // layout where nothing overlaps).
    int overflows() const { return overflows_; }

    // The window area a section covers, in pixels.
    static Rect sectionRect(const PanelGeometry& geometry, std::uint32_t sectionBit);

private:
    cairo_font_face_t* regular_;
    cairo_font_face_t* bold_;
    int overflows_ = 0;
};

}  // namespace velmora::ui
