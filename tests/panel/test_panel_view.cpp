// The drawing: redrawing only the sections a change marks gives the very pixels of a whole
// new drawing, at every scale; and the drawing changes where the values change.

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <memory>

#include "ui/ControlPorts.h"
#include "ui/PanelInput.h"
#include "ui/PanelView.h"

namespace velmora::ui {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface image(const PanelGeometry& g)
{
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.widthPx, g.heightPx), &cairo_surface_destroy);
}

void draw(PanelView& view, cairo_surface_t* surface, const PanelGeometry& g, const PanelModel& model,
          std::uint32_t focus, std::uint32_t sections)
{
    cairo_t* cr = cairo_create(surface);
    view.draw(cr, g, model, focus, sections);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

bool samePixels(cairo_surface_t* a, cairo_surface_t* b)
{
    const int stride = cairo_image_surface_get_stride(a);
    const int height = cairo_image_surface_get_height(a);
    return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                       static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) == 0;
}

// How many pixels of the rectangle differ between the two drawings.
int changedPixels(cairo_surface_t* a, cairo_surface_t* b, const Rect& r)
{
    const int stride = cairo_image_surface_get_stride(a) / 4;
    const auto* pa = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(a));
    const auto* pb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b));
    int changed = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y) {
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
            changed += (pa[y * stride + x] & 0xffffffu) != (pb[y * stride + x] & 0xffffffu) ? 1 : 0;
        }
    }
    return changed;
}

class Redraw : public ::testing::TestWithParam<double> {};

TEST_P(Redraw, OnlyTheChangedSectionsGiveTheWholeNewPicture)
{
    const double scale = GetParam();
    PanelView view;
    PanelModel model;
    PanelInput input(model, [](std::uint32_t, float) {});
    const PixelSize size = defaultPixelSize(scale);
    input.setGeometry(panelGeometry(size.width, size.height, scale));
    const PanelGeometry& g = input.geometry();

    Surface partial = image(g);
    draw(view, partial.get(), g, model, input.focusedPort(), input.takeDirty());
    Surface before = image(g);
    draw(view, before.get(), g, model, input.focusedPort(), kSectionAll);
    ASSERT_TRUE(samePixels(partial.get(), before.get()));

    // Changes of every kind, each followed by a redraw of what it marked.
    struct Change {
        std::uint32_t port;
        float value;
    };
    const Change changes[] = {{kKeyPort, 9.0f},      {kScalePort, 1.0f},         {kJustPort, 1.0f},
                              {kOnPorts[3], 1.0f},   {kIntervalPorts[1], 13.0f}, {kPanPorts[2], -100.0f},
                              {kSyncPorts[0], 8.0f}, {kTempoPort, 90.0f},        {kOnPorts[0], 0.0f}};
    for (const Change& c : changes) {
        input.hostValue(c.port, c.value);
        const std::uint32_t dirty = input.takeDirty();
        ASSERT_NE(dirty, 0u) << "port " << c.port;
        draw(view, partial.get(), g, model, input.focusedPort(), dirty);
        Surface whole = image(g);
        draw(view, whole.get(), g, model, input.focusedPort(), kSectionAll);
        EXPECT_TRUE(samePixels(partial.get(), whole.get())) << "after port " << c.port;
        // The drawing moved where the control is.
        EXPECT_GT(changedPixels(before.get(), whole.get(), PanelView::sectionRect(g, sectionOf(c.port))), 0)
            << "port " << c.port;
        before = std::move(whole);
    }
    // Focus moving by Tab redraws the old and the new place.
    input.key(Key::Tab, {});
    input.key(Key::Tab, {});
    draw(view, partial.get(), g, model, input.focusedPort(), input.takeDirty());
    Surface whole = image(g);
    draw(view, whole.get(), g, model, input.focusedPort(), kSectionAll);
    EXPECT_TRUE(samePixels(partial.get(), whole.get()));
}

INSTANTIATE_TEST_SUITE_P(Panel, Redraw, ::testing::Values(1.0, 1.5, 2.0));

// Every label of every enumeration, and the longest values, fit their places at the smallest
// size and at the default size, at every scale.
TEST(PanelText, EveryTextFitsItsPlace)
{
    PanelView view;
    for (double scale : {1.0, 1.5, 2.0}) {
        for (const PixelSize size : {minimumPixelSize(scale), defaultPixelSize(scale)}) {
            const PanelGeometry g = panelGeometry(size.width, size.height, scale);
            Surface surface = image(g);
            for (int i = 0; i < 18; ++i) {
                PanelModel model;
                model.setFromHost(kKeyPort, static_cast<float>(i % 12));
                model.setFromHost(kScalePort, static_cast<float>(i % 9));
                model.setFromHost(kJustPort, static_cast<float>(i % 2));
                for (std::size_t v = 0; v < kVoiceCount; ++v) {
                    model.setFromHost(kOnPorts[v], 1.0f);
                    model.setFromHost(kIntervalPorts[v], static_cast<float>((i + static_cast<int>(v) * 4) % 15));
                    model.setFromHost(kSyncPorts[v], static_cast<float>((i + static_cast<int>(v) * 5) % 18));
                    model.setFromHost(kWetPorts[v], i % 2 == 0 ? -59.9f : 12.0f);
                    model.setFromHost(kPanPorts[v], i % 3 == 0 ? -99.5f : 100.0f);
                    model.setFromHost(kDelayPorts[v], i % 2 == 0 ? 999.5f : 1000.0f);
                }
                model.setFromHost(kDryPort, -59.9f);
                model.setFromHost(kTempoPort, i % 2 == 0 ? 40.0f : 299.9f);  // also shows "from host"
                draw(view, surface.get(), g, model, kFocusOrder[static_cast<std::size_t>(i)], kSectionAll);
                EXPECT_EQ(view.overflows(), 0) << size.width << " x " << size.height << " at " << scale
                                               << ", settings " << i;
            }
        }
    }
}

TEST(Redraw, NothingChangedNothingToDraw)
{
    PanelModel model;
    PanelInput input(model, [](std::uint32_t, float) {});
    input.setGeometry(panelGeometry(900, 500, 1.0));
    EXPECT_EQ(input.takeDirty(), kSectionAll);
    EXPECT_EQ(input.takeDirty(), 0u);
    input.hostValue(kWetPorts[0], model.value(kWetPorts[0]));
    input.hostValue(999, 1.0f);
    EXPECT_EQ(input.takeDirty(), 0u);
}

// cairo and fontconfig keep fonts in caches of their own for the process's life; released at
// the end, so that the leak checker sees only what the panel itself keeps.
class FontCaches : public ::testing::Environment {
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const ::testing::Environment* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace
}  // namespace velmora::ui
