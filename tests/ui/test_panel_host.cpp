// The panel driven as a desktop host drives it: instantiated from the built bundle inside a
// window of the host's, told of port values with port_event, and played with real pointer and
// key events at the places its layout reports. Every write the panel makes is checked for
// port, type and value here and, for range and whole numbers, after every test.

#include "PanelFixture.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "support/Pictures.h"

namespace velmora::uitest {
namespace {

using ui::HitKind;

// Finds a port's index by its symbol. An unknown symbol marks the test as failed but lets it run
// on with port 0, because gtest's fatal assertions cannot be used in a function that returns a
// value.
std::uint32_t portOf(const char* symbol)
{
    for (const PortFacts& facts : kPortFacts)
        if (std::strcmp(facts.symbol, symbol) == 0) return facts.index;
    ADD_FAILURE() << "no port " << symbol;
    return 0;
}

// The symbol must be one listed in kPortFacts, since the lookup result is dereferenced at once.
const PortFacts& factsOf(const char* symbol) { return *portFactsAt(portOf(symbol)); }

// XQueryTree also allocates the list of children, which has to be freed although only the parent
// is wanted. The 0 returned on failure is no window's id, so it matches neither the host's window
// nor the root.
Window parentOf(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

// Exact equality with no tolerance. The size has to be checked as well, because pictures of
// different sizes come back with a count of zero differing pixels.
bool samePicture(const Picture& a, const Picture& b)
{
    const PictureDifference d = comparePictures(a, b, 0);
    return d.sameSize && d.differingPixels == 0;
}

using PanelHostTest = PanelTest;

// The first size requested and the size the X server reports must both equal the layout's default,
// so asking for the right size but opening at another still fails. Closing at the end of each
// round lets the next scale start with a new instance.
TEST_F(PanelHostTest, IsEmbeddedInTheHostWindowAtTheSizeItAsksFor)
{
    for (float s : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(s);
        openAt(s);
        EXPECT_NE(host->panel(), 0u);
        EXPECT_EQ(parentOf(host->display(), host->panel()), host->parent());
        const ui::PixelSize expected = ui::defaultPixelSize(s);
        ASSERT_FALSE(host->resizeRequests().empty()) << "the panel never asked for a size through ui:resize";
        EXPECT_EQ(host->resizeRequests().front(), std::make_pair(expected.width, expected.height));
        EXPECT_EQ(host->panelSize(), std::make_pair(expected.width, expected.height));
        host->close();
    }
}

TEST_F(PanelHostTest, OpensInAWindowOfItsOwnWithoutAParentOrScaleFactor)
{
    PanelOptions options;
    options.withParent = false;
    options.withResize = false;
    // A scale of 0 leaves the option out, so the panel has to fall back to the size for scale 1.
    options.scale = 0.0f;
    ASSERT_TRUE(host->open(options)) << host->problem();
    // The root is the direct parent only where no window manager puts the window into a frame.
    EXPECT_EQ(parentOf(host->display(), host->panel()), DefaultRootWindow(host->display()));
    const ui::PixelSize expected = ui::defaultPixelSize(1.0);
    EXPECT_EQ(host->panelSize(), std::make_pair(expected.width, expected.height));
    host->pump(50);
    EXPECT_TRUE(host->writes().empty());
}

TEST_F(PanelHostTest, ShowAndHideMapAndUnmapItsWindow)
{
    openAt();
    ASSERT_TRUE(host->hasShowInterface());
    // Asks the server rather than the panel. IsViewable needs the window and all its ancestors
    // mapped, so the check also depends on the host's window being mapped.
    auto mapState = [&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(host->display(), host->panel(), &attributes);
        return attributes.map_state;
    };
    host->hide();
    host->pump(30);
    EXPECT_NE(mapState(), IsViewable);
    host->show();
    host->pump(30);
    EXPECT_EQ(mapState(), IsViewable);
}

// No value the host sends, good or bad, for a known port or not, makes the panel write.
TEST_F(PanelHostTest, PortEventsAloneWriteNothing)
{
    openAt();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each port gets both ends, its default, the middle, 100 beyond either end, a fraction, NaN,
    // both infinities and a huge number, then an idle call in which the panel could react.
    for (const PortFacts& facts : kPortFacts) {
        for (float value : {facts.minimum, facts.maximum, facts.defaultValue, (facts.minimum + facts.maximum) / 2,
                            facts.maximum + 100.0f, facts.minimum - 100.0f, 0.5f, nan, inf, -inf, 1e30f})
            host->portEvent(facts.index, value);
        host->idle();
    }
    const float one = 1.0f;
    const double wide = 1.0;
    for (std::uint32_t port : {0u, 1u, 2u, 33u, 34u, 1000u, 0xffffffffu}) host->portEvent(port, 1.0f);
    host->portEventRaw(portOf("key"), sizeof wide, 0, &wide);    // a float port sent a double
    host->portEventRaw(portOf("key"), 0, 0, nullptr);              // no value at all
    host->portEventRaw(portOf("scale"), sizeof one, 12345, &one);  // an event protocol it does not take
    host->pump(100);
    // The message is evaluated only when the check fails, so front() is reached only with at least
    // one write in the list.
    EXPECT_TRUE(host->writes().empty()) << host->writes().size() << " writes, the first to port "
                                        << host->writes().front().port;
}

// Values out of range are shown as the plugin clamps them; NaN changes nothing, as in the
// plugin; events of unknown ports or formats change nothing.
TEST_F(PanelHostTest, ShowsOutOfRangeValuesClampedAndIgnoresNonsense)
{
    openAt();
    struct Case {
        const char* symbol;
        float sent;
        float shown;  // NaN: the value before stays
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first row reads: 40 sent to key must look just as 11 does. A NaN in the last column
    // stands for the default that was sent before.
    const Case cases[] = {{"key", 40.0f, 11.0f},  {"key", -3.0f, 0.0f},    {"scale", inf, 8.0f},
                          {"wet2", 99.0f, 12.0f}, {"wet2", -inf, -60.0f}, {"pan3", -1000.0f, -100.0f},
                          {"tempo", 1.0f, 40.0f}, {"delay1", 5000.0f, 1000.0f}, {"interval1", nan, nan},
                          {"on4", nan, nan},      {"dry", nan, nan}};
    // The panel's values cannot be read from here, so pictures are compared: one after sending the
    // value expected to show, one after sending the odd value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " = " + std::to_string(c.sent));
        const PortFacts& facts = factsOf(c.symbol);
        host->portEvent(facts.index, facts.defaultValue);
        host->pump(30);
        const Picture before = host->capture();
        host->portEvent(facts.index, std::isnan(c.shown) ? facts.defaultValue : c.shown);
        host->pump(30);
        const Picture expected = host->capture();
        // Going back to the default first matters: without it a panel that ignored the odd value
        // would still show the expected one and pass.
        host->portEvent(facts.index, facts.defaultValue);
        host->pump(30);
        host->portEvent(facts.index, c.sent);
        host->pump(30);
        const Picture shown = host->capture();
        EXPECT_TRUE(samePicture(shown, expected));
        // Two equal pictures prove nothing if the control never changes its looks, so the expected
        // value must differ visibly from the default. Rows whose expected value is the default
        // cannot be checked this way.
        if (!std::isnan(c.shown) && c.shown != facts.defaultValue) {
            EXPECT_FALSE(samePicture(before, expected)) << "the value does not show at all";
        }
    }
    const Picture before = host->capture();
    const float one = 1.0f;
    for (std::uint32_t port : {0u, 2u, 33u, 1000u}) host->portEvent(port, 3.0f);
    // The size is right for a float but the format is not 0, so the value must be ignored.
    host->portEventRaw(portOf("key"), sizeof one, 77, &one);
    host->pump(30);
    EXPECT_TRUE(samePicture(host->capture(), before));
}

// A value from the host appears in the very next idle call.
TEST_F(PanelHostTest, DrawsAHostChangeWithinOneIdleCall)
{
    openAt();
    const Picture before = host->capture();
    host->portEvent(portOf("key"), 7.0f);
    // A single idle call instead of pump, so a panel that put off drawing to a later call would
    // fail.
    host->idle();
    EXPECT_FALSE(samePicture(host->capture(), before));
    // A new baseline that already holds the key change, so the second comparison can only pass
    // through a change made by on4.
    const Picture after = host->capture();
    host->portEvent(portOf("on4"), 1.0f);
    host->idle();
    EXPECT_FALSE(samePicture(host->capture(), after));
}

TEST_F(PanelHostTest, AClickOnAKeyWritesThatKey)
{
    openAt();
    const std::uint32_t key = portOf("key");
    // From the second round on, each click asks for another value than the one before, so a write
    // is due every time.
    for (float pitchClass : {9.0f, 0.0f, 6.0f, 11.0f}) {
        SCOPED_TRACE(pitchClass);
        host->clearWrites();
        const auto [x, y] = centreOf(box(key, HitKind::Choice, pitchClass));
        host->click(x, y);
        ASSERT_EQ(host->writes().size(), 1u);
        EXPECT_EQ(host->writes()[0].port, key);
        // Comparing floats exactly is sound here, as whole numbers this small have an exact float
        // form.
        EXPECT_EQ(host->writes()[0].value, pitchClass);
        // The host hears of its own value; that is no reason to write again.
        host->portEvent(key, pitchClass);
        host->pump(30);
        EXPECT_EQ(host->writes().size(), 1u);
    }
}

TEST_F(PanelHostTest, AClickOnAModeWritesThatMode)
{
    openAt();
    const std::uint32_t scalePort = portOf("scale");
    for (float mode : {4.0f, 8.0f, 1.0f}) {
        SCOPED_TRACE(mode);
        host->clearWrites();
        const auto [x, y] = centreOf(box(scalePort, HitKind::Choice, mode));
        host->click(x, y);
        // The first check covers the value on this port, the second that no other port was written
        // along with it.
        EXPECT_EQ(writesTo(scalePort), std::vector<float>{mode});
        EXPECT_EQ(host->writes().size(), 1u);
    }
}

TEST_F(PanelHostTest, DraggingVoiceTwosLevelUpWritesRisingDecibelsToTheTop)
{
    openAt();
    const std::uint32_t wet2 = portOf("wet2");
    const auto [x, y] = centreOf(box(wet2, HitKind::Value));
    // Y grows downwards in X, so subtracting moves the pointer up: 30 steps of 20 pixels each.
    host->drag({x, y}, {x, y - 600}, 30);
    const std::vector<float> values = writesTo(wet2);
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values.size(), host->writes().size()) << "the drag wrote to other ports";
    // Strictly rising values also mean that the panel must not repeat the maximum while the
    // pointer keeps moving beyond it.
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]) << "write " << i;
    EXPECT_GT(values.front(), factsOf("wet2").defaultValue);
    EXPECT_EQ(values.back(), factsOf("wet2").maximum);
}

// Makes the same 40 pixel drag twice from the same value, first plain and then with Shift, and
// compares how far the value went.
TEST_F(PanelHostTest, ShiftMakesADragFine)
{
    openAt();
    const std::uint32_t pan1 = portOf("pan1");
    const float start = factsOf("pan1").defaultValue;
    const auto [x, y] = centreOf(box(pan1, HitKind::Value));
    host->drag({x, y}, {x, y - 40}, 8);
    const std::vector<float> coarse = writesTo(pan1);
    ASSERT_FALSE(coarse.empty());
    // The host sets the value back, so both drags start from the default and their distances can
    // be compared.
    host->portEvent(pan1, start);
    host->pump(500);  // a press soon after the last at the same place would be a double-click
    host->clearWrites();
    host->holdKey(XK_Shift_L);
    host->drag({x, y}, {x, y - 40}, 8);
    host->releaseKey(XK_Shift_L);
    const std::vector<float> fine = writesTo(pan1);
    ASSERT_FALSE(fine.empty());
    EXPECT_GT(fine.back(), start);
    // Fine has to be less than half of coarse: if the plain drag moved the value by 20, the one
    // with Shift must move it by less than 10, but still upwards.
    EXPECT_LT(fine.back() - start, (coarse.back() - start) / 2) << "coarse " << coarse.back() << ", fine " << fine.back();
}

TEST_F(PanelHostTest, EscapeCancelsADragBackToTheValueBefore)
{
    openAt();
    const std::uint32_t dry = portOf("dry");
    const auto [x, y] = centreOf(box(dry, HitKind::Value));
    // The button stays down, so Escape arrives in the middle of the drag.
    host->drag({x, y}, {x, y + 80}, 8, /*keepPressed=*/true);
    ASSERT_FALSE(writesTo(dry).empty());
    host->key(XK_Escape);
    // Letting go after the cancel must not write the dragged value again; the last write has to
    // remain the default.
    host->release(1);
    const std::vector<float> values = writesTo(dry);
    EXPECT_EQ(values.back(), factsOf("dry").defaultValue);
}

TEST_F(PanelHostTest, ADoubleClickWritesTheDefault)
{
    openAt();
    for (const char* symbol : {"wet2", "pan1", "delay3", "tempo", "dry"}) {
        SCOPED_TRACE(symbol);
        const PortFacts& facts = factsOf(symbol);
        // Starts from an end of the range that is not the default, so that returning to the
        // default is a real change.
        const float elsewhere = facts.defaultValue == facts.maximum ? facts.minimum : facts.maximum;
        host->portEvent(facts.index, elsewhere);
        host->pump(30);
        host->clearWrites();
        const auto [x, y] = centreOf(box(facts.index, HitKind::Value));
        host->doubleClick(x, y);
        const std::vector<float> values = writesTo(facts.index);
        ASSERT_FALSE(values.empty());
        // Only the last write has to be the default, since the two presses may write something on
        // the way.
        EXPECT_EQ(values.back(), facts.defaultValue);
        EXPECT_EQ(values.size(), host->writes().size());
        host->pump(400);
    }
}

TEST_F(PanelHostTest, TheWheelStepsAValue)
{
    openAt();
    const std::uint32_t delay2 = portOf("delay2");
    const auto [x, y] = centreOf(box(delay2, HitKind::Value));
    // X reports wheel turns as presses of buttons 4 and 5, so a click with these numbers is one
    // notch.
    host->click(x, y, 4);  // wheel up
    const std::vector<float> up = writesTo(delay2);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_GT(up[0], 0.0f);
    host->click(x, y, 5);  // wheel down
    const std::vector<float> down = writesTo(delay2);
    // The writes were not cleared in between, so the list holds the step up at index 0 and the
    // step down at index 1, which must land exactly on 0 again.
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[1], 0.0f);
}

TEST_F(PanelHostTest, TogglesAndStepButtonsWriteTheNextValue)
{
    openAt();
    const std::uint32_t on4 = portOf("on4"), interval1 = portOf("interval1"), sync2 = portOf("sync2");
    auto clickBox = [&](std::uint32_t port, HitKind kind) {
        const auto [x, y] = centreOf(box(port, kind));
        host->click(x, y);
    };
    clickBox(on4, HitKind::Toggle);
    EXPECT_EQ(writesTo(on4), std::vector<float>{1.0f});
    clickBox(interval1, HitKind::Increment);
    clickBox(interval1, HitKind::Decrement);
    // The interval starts at 9, so one step up writes 10 and one step down writes 9.
    EXPECT_EQ(writesTo(interval1), (std::vector<float>{10.0f, 9.0f}));
    clickBox(sync2, HitKind::Decrement);  // already at the lowest: nothing to write, or the same value
    for (float v : writesTo(sync2)) EXPECT_EQ(v, 0.0f);
    clickBox(sync2, HitKind::Increment);
    // Writes from the decrement may still be in the list, so only the last one is looked at.
    EXPECT_EQ(writesTo(sync2).back(), 1.0f);
}

// Tab walks the focus through every control; Home and End take the focused one to the ends
// of its range (writing only what changes), and nothing else is written.
TEST_F(PanelHostTest, TheKeyboardReachesAndChangesEveryControl)
{
    openAt();
    const auto [x, y] = host->panelSize();
    // While X's focus follows the pointer, keys go to the window beneath it, so the pointer has to
    // be over the panel before the first key.
    host->movePointer(x / 2, y / 2);
    std::vector<std::uint32_t> reached;
    // The first Tab must land on the first port of kFocusOrder and each further Tab on the next,
    // or the writes appear under another port.
    for (size_t i = 0; i < ui::kFocusOrder.size(); ++i) {
        const std::uint32_t port = ui::kFocusOrder[i];
        const PortFacts& facts = *portFactsAt(port);
        SCOPED_TRACE(facts.symbol);
        host->key(XK_Tab);
        host->clearWrites();
        host->key(XK_End);
        host->key(XK_Home);
        host->key(XK_End);
        // End, Home, End writes maximum, minimum, maximum: 11, 0, 11 for a range of 0 to 11 with
        // default 0. If the default is already the maximum, the first End changes nothing and two
        // writes remain.
        std::vector<float> expected{facts.minimum, facts.maximum};
        if (facts.defaultValue != facts.maximum) expected.insert(expected.begin(), facts.maximum);
        EXPECT_EQ(writesTo(port), expected);
        EXPECT_EQ(host->writes().size(), expected.size()) << "writes to other ports";
        if (!host->writes().empty()) reached.push_back(host->writes().front().port);
    }
    // Unique drops only neighbouring duplicates, hence the sort. A control reached twice in place
    // of another would bring the count below 30.
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(std::unique(reached.begin(), reached.end()) - reached.begin(), 30);
}

TEST_F(PanelHostTest, TabThenUpOnTheModeStepsItByOne)
{
    openAt();
    const std::uint32_t scalePort = portOf("scale");
    // The host moves the mode to 2, so the 3 written after Up shows that the step starts from the
    // host's value.
    host->portEvent(scalePort, 2.0f);
    host->pump(30);
    const auto [w, h] = host->panelSize();
    host->movePointer(w / 2, h / 2);
    // Focus goes key, then scale.
    host->key(XK_Tab);
    host->key(XK_Tab);
    host->clearWrites();
    host->key(XK_Up);
    EXPECT_EQ(writesTo(scalePort), std::vector<float>{3.0f});
    host->key(XK_Tab, XK_Shift_L);  // back to the key
    host->key(XK_Up);
    EXPECT_EQ(writesTo(portOf("key")), std::vector<float>{1.0f});
}

TEST_F(PanelHostTest, FollowsTheHostsResizeAndItsHitBoxesWithIt)
{
    openAt();
    host->resizeTo(1300, 760);
    EXPECT_EQ(host->panelSize(), std::make_pair(1300, 760));
    // The box is looked up after the resize, so the click tries the layout at the new size.
    const auto [x, y] = centreOf(box(portOf("key"), HitKind::Choice, 9.0f));
    host->click(x, y);
    EXPECT_EQ(writesTo(portOf("key")), std::vector<float>{9.0f});
}

TEST_F(PanelHostTest, ClicksLandWhereTheLayoutSaysAtScaleTwo)
{
    openAt(2.0f);
    const auto [x, y] = centreOf(box(portOf("key"), HitKind::Choice, 9.0f));
    host->click(x, y);
    EXPECT_EQ(writesTo(portOf("key")), std::vector<float>{9.0f});
    const auto [tx, ty] = centreOf(box(portOf("on3"), HitKind::Toggle));
    host->click(tx, ty);
    // Voice 3 starts switched on, so its toggle writes 0, where on4 in the toggle test goes from
    // off to 1.
    EXPECT_EQ(writesTo(portOf("on3")), std::vector<float>{0.0f});
}

// Every one of the 30 controls has a place the pointer acts on, at the default and the
// smallest size.
TEST(PanelLayoutReach, EveryControlHasAHitBox)
{
    // Only the layout is computed here, with no panel or X server: three scales at two sizes each,
    // six layouts in all.
    for (double s : {1.0, 1.5, 2.0}) {
        for (const ui::PixelSize size : {ui::defaultPixelSize(s), ui::minimumPixelSize(s)}) {
            const std::vector<ui::HitBox> all = ui::panelHitBoxes(size.width, size.height, s);
            for (const PortFacts& facts : kPortFacts) {
                bool found = false;
                // A box counts only if it has an area and its right and bottom edges lie within
                // the window, so a control pushed past those edges at the smallest size is
                // reported.
                for (const ui::HitBox& b : all)
                    found = found || (b.port == facts.index && b.rect.right() <= size.width &&
                                      b.rect.bottom() <= size.height && !b.rect.empty());
                EXPECT_TRUE(found) << facts.symbol << " at scale " << s << ", " << size.width << " x " << size.height;
            }
        }
    }
}

}  // namespace
}  // namespace velmora::uitest
