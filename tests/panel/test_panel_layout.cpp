// The panel's geometry: at every size and scale it declares, every control is reachable,
// nothing overlaps and everything lies inside the window.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "plugin/PortFacts.h"
#include "ui/ControlPorts.h"
#include "ui/PanelLayout.h"

namespace velmora::ui {
namespace {

struct Size {
    double scale;
    int width;
    int height;
};

// Twelve windows: four shapes at each of three scales. The wide and the tall one change the
// proportions, which the default and minimum sizes alone would leave nearly alike.
std::vector<Size> sizes()
{
    std::vector<Size> out;
    for (double scale : {1.0, 1.5, 2.0}) {
        const PixelSize d = defaultPixelSize(scale);
        const PixelSize m = minimumPixelSize(scale);
        out.push_back({scale, d.width, d.height});
        out.push_back({scale, m.width, m.height});
        out.push_back({scale, d.width * 2, d.height});    // wide
        out.push_back({scale, m.width, d.height * 2});    // tall
    }
    return out;
}

bool inside(const Rect& r, const Size& s)
{
    // Edges may touch the window's. An empty rectangle fails, as it could meet the four limits and
    // still show nothing.
    return r.x >= 0.0 && r.y >= 0.0 && r.right() <= s.width && r.bottom() <= s.height && !r.empty();
}

TEST(PanelLayout, DefaultAndMinimumSizes)
{
    EXPECT_EQ(defaultPixelSize(1.0).width, 900);
    EXPECT_EQ(defaultPixelSize(1.0).height, 500);
    EXPECT_EQ(defaultPixelSize(2.0).width, 1800);
    EXPECT_EQ(defaultPixelSize(1.5).height, 750);
    EXPECT_EQ(minimumPixelSize(1.0).width, 800);
    EXPECT_EQ(minimumPixelSize(1.0).height, 460);
    // A scale factor that makes no sense counts as 1.
    EXPECT_EQ(defaultPixelSize(std::nan("")).width, 900);
    EXPECT_EQ(defaultPixelSize(0.0).width, 900);
    EXPECT_EQ(defaultPixelSize(-2.0).width, 900);
}

TEST(PanelLayout, HitBoxesReachEveryControlWithoutOverlapInsideTheWindow)
{
    for (const Size& s : sizes()) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " at " << s.scale);
        const std::vector<HitBox> boxes = panelHitBoxes(s.width, s.height, s.scale);
        std::set<std::uint32_t> ports;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const HitBox& a = boxes[i];
            ports.insert(a.port);
            EXPECT_TRUE(inside(a.rect, s)) << "port " << a.port;
            // Big enough to hit: at least 14 logical pixels each way.
            EXPECT_GE(a.rect.w, 14.0 * s.scale) << "port " << a.port;
            // At scale 1.5 that is 21 px.
            EXPECT_GE(a.rect.h, 14.0 * s.scale) << "port " << a.port;
            // Whole pixels, so the drawing is sharp.
            EXPECT_EQ(a.rect.x, std::round(a.rect.x));
            EXPECT_EQ(a.rect.w, std::round(a.rect.w));
            // Starting after i compares each pair once and no box with itself.
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                EXPECT_FALSE(a.rect.intersects(boxes[j].rect)) << "ports " << a.port << " and " << boxes[j].port;
            }
        }
        // A port may own several boxes, as the key does with twelve, so the set counts ports and
        // shows that none is left out.
        EXPECT_EQ(ports.size(), kControlPortCount);
    }
}

TEST(PanelLayout, KeysAndModesCarryTheirValues)
{
    const PixelSize d = defaultPixelSize(1.0);
    std::set<float> keys;
    std::set<float> modes;
    for (const HitBox& box : panelHitBoxes(d.width, d.height, 1.0)) {
        if (box.kind == HitKind::Choice && box.port == kKeyPort) keys.insert(box.value);
        if (box.kind == HitKind::Choice && box.port == kScalePort) modes.insert(box.value);
        // Only a choice has a value of its own; the others carry NaN, so comparing their value
        // with anything for equality is false.
        if (box.kind != HitKind::Choice) EXPECT_TRUE(std::isnan(box.value));
    }
    EXPECT_EQ(keys.size(), 12u);
    // A set is sorted, so its first and last elements are the smallest and largest value; with
    // twelve of them the keys run from 0 to 11.
    EXPECT_EQ(*keys.begin(), 0.0f);
    EXPECT_EQ(*keys.rbegin(), 11.0f);
    EXPECT_EQ(modes.size(), 9u);
    // A (9) lies right of G (7) and left of B (11) on the keyboard.
    const PanelGeometry g = panelGeometry(d.width, d.height, 1.0);
    // keys is indexed by pitch class, black keys included, so 7, 9 and 11 are three white keys in
    // a row.
    EXPECT_LT(g.keys.keys[7].x, g.keys.keys[9].x);
    EXPECT_LT(g.keys.keys[9].x, g.keys.keys[11].x);
    // The upper part of a white key, between two black keys, still plays it.
    const Rect& d4 = g.keys.keys[2];
    const std::vector<HitBox> boxes = g.hitBoxes();
    // 3 px below the top edge is where black keys reach down on both sides, so the hit must come
    // from the strip between them.
    const HitBox* hit = g.hitAt(boxes, d4.centerX(), d4.y + 3.0);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->value, 2.0f);
}

TEST(PanelLayout, EveryFocusedControlHasARingInsideTheWindowAndSectionsDoNotOverlap)
{
    // The set drops duplicates, so a port listed twice in place of another would leave it too
    // small.
    EXPECT_EQ(std::set<std::uint32_t>(kFocusOrder.begin(), kFocusOrder.end()).size(), kControlPortCount);
    for (const Size& s : sizes()) {
        const PanelGeometry g = panelGeometry(s.width, s.height, s.scale);
        for (std::uint32_t port : kFocusOrder) {
            const Rect r = g.controlRect(port);
            EXPECT_TRUE(inside(r, s)) << "port " << port;
        }
        // Sections can be redrawn separately, so two that overlapped could paint over each other.
        std::vector<Rect> sections = {g.header, g.keys.section, g.map.section, g.global.strip};
        for (const VoiceStripGeometry& v : g.voices) sections.push_back(v.strip);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_TRUE(inside(sections[i], s)) << "section " << i;
            for (std::size_t j = i + 1; j < sections.size(); ++j) {
                EXPECT_FALSE(sections[i].intersects(sections[j])) << "sections " << i << " and " << j;
            }
        }
        // Port 0 is an audio port with no control, so it gets an empty rectangle.
        EXPECT_TRUE(g.controlRect(0).empty());
    }
}

TEST(PanelLayout, ABiggerWindowSpreadsTheControlsOut)
{
    const PanelGeometry small = panelGeometry(800, 460, 1.0);
    const PanelGeometry big = panelGeometry(1600, 920, 1.0);
    // The window doubles each way; asking for 1.5 times leaves room for parts that keep a fixed
    // size.
    EXPECT_GT(big.voices[3].level.w, small.voices[3].level.w * 1.5);
    EXPECT_GT(big.map.table.h, small.map.table.h * 1.5);
    // Below the minimum the panel keeps its minimum layout (cut off by the window).
    const PanelGeometry tiny = panelGeometry(400, 200, 1.0);
    // The tempo ends where it does at 800 x 460, not squeezed into 400 px.
    EXPECT_EQ(tiny.global.tempo.right(), small.global.tempo.right());
}

}  // namespace
}  // namespace velmora::ui
