// Gestures to writes: what a click, a drag, the wheel and the keys write, as the port's own
// value, and that the host's values are shown but never written back.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/ControlPorts.h"
#include "ui/PanelInput.h"

namespace velmora::ui {
namespace {

struct Write {
    std::uint32_t port;
    float value;
};

// Joins a real model and PanelInput with a callback that records writes instead of passing them to
// a host. Nothing is drawn: gestures are aimed through the hit boxes alone.
class Gestures : public ::testing::Test {
protected:
    explicit Gestures(double scale = 1.0) : input(model, [this](std::uint32_t port, float value) {
        writes.push_back({port, value});
    })
    {
        const PixelSize size = defaultPixelSize(scale);
        // The geometry must be set before the boxes are taken from it; they are in window pixels
        // and so include the scale.
        input.setGeometry(panelGeometry(size.width, size.height, scale));
        boxes = input.geometry().hitBoxes();
    }

    // Returns the first box of that port and kind. A NaN value means any, tested with isnan
    // because NaN never equals itself. The reference points into boxes, so that vector must not
    // change while a caller holds it.
    const HitBox& box(std::uint32_t port, HitKind kind, float value = NAN) const
    {
        for (const HitBox& b : boxes) {
            if (b.port == port && b.kind == kind && (std::isnan(value) || b.value == value)) return b;
        }
        throw std::logic_error("no such box");
    }

    // Presses and releases at the centre with no motion between. Successive clicks on one control
    // need times far enough apart, or they count as a double-click.
    void click(const HitBox& b, std::uint32_t time = 1000, Modifiers m = {})
    {
        input.press(b.rect.centerX(), b.rect.centerY(), m, time);
        input.release();
    }

    // model and writes stand before input, which takes the one and fills the other, so both exist
    // before it and outlive it.
    PanelModel model;
    std::vector<Write> writes;
    PanelInput input;
    std::vector<HitBox> boxes;
};

TEST_F(Gestures, AClickOnAKeyWritesItsPitchClassOnce)
{
    click(box(kKeyPort, HitKind::Choice, 9.0f));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, kKeyPort);
    EXPECT_EQ(writes[0].value, 9.0f);
    // The key already chosen: nothing to write.
    click(box(kKeyPort, HitKind::Choice, 9.0f), 5000);
    EXPECT_EQ(writes.size(), 1u);
    click(box(kScalePort, HitKind::Choice, 4.0f), 9000);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].port, kScalePort);
    EXPECT_EQ(writes[1].value, 4.0f);
}

TEST_F(Gestures, DraggingALevelUpWritesRisingValuesUpToTheTop)
{
    const HitBox& level = box(kWetPorts[1], HitKind::Value);
    const double x = level.rect.centerX();
    double y = level.rect.centerY();
    input.press(x, y, {}, 1000);
    EXPECT_TRUE(writes.empty());  // a press alone changes nothing
    // 60 steps of 5 px make 300 px, more than the 200 px that cover the range, so the drag reaches
    // the top from any start.
    for (int i = 0; i < 60; ++i) {
        y -= 5.0;
        input.motion(x, y, {});
    }
    input.release();
    ASSERT_GE(writes.size(), 5u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].port, kWetPorts[1]);
        // Strictly greater: motion beyond the top must not write 12 again.
        if (i > 0) EXPECT_GT(writes[i].value, writes[i - 1].value);
    }
    EXPECT_EQ(writes.back().value, 12.0f);
    EXPECT_EQ(model.value(kWetPorts[1]), 12.0f);
}

TEST_F(Gestures, ShiftDragsFineAndEscapeRestoresTheValueFromBeforeTheDrag)
{
    const HitBox& pan = box(kPanPorts[0], HitKind::Value);
    const double x = pan.rect.centerX();
    const double y = pan.rect.centerY();
    input.press(x, y, {}, 1000);
    input.motion(x, y - 10.0, {});  // 10 px: 10 % of pan
    ASSERT_FALSE(writes.empty());
    // Pan starts at -60 and moves 1 per pixel: -60 + 10 = -50.
    EXPECT_EQ(writes.back().value, -50.0f);
    Modifiers shift;
    shift.shift = true;
    // The change to fine restarts the drag from here. Were these 5 px counted, the next motion
    // would end at -44 at the coarse rate or -48.5 at the fine one, not at -49.
    input.motion(x, y - 15.0, shift);  // switching to fine moves nothing
    input.motion(x, y - 25.0, shift);  // 10 px fine: 1 %
    EXPECT_EQ(writes.back().value, -49.0f);
    // Escape sends the old value through the callback too, since the drag's values have already
    // gone out that way.
    input.key(Key::Escape, {});
    EXPECT_EQ(writes.back().value, -60.0f);
    EXPECT_EQ(model.value(kPanPorts[0]), -60.0f);
    const std::size_t count = writes.size();
    input.motion(x, y - 100.0, {});  // the drag is over
    input.release();
    EXPECT_EQ(writes.size(), count);
}

TEST_F(Gestures, DoubleClickWritesTheDefault)
{
    model.setFromHost(kDelayPorts[2], 400.0f);
    const HitBox& delay = box(kDelayPorts[2], HitKind::Value);
    click(delay, 1000);
    EXPECT_TRUE(writes.empty());
    // 200 after the first click counts as a double-click; 600, as further down, does not.
    click(delay, 1200);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, kDelayPorts[2]);
    EXPECT_EQ(writes[0].value, 0.0f);
    // A double-click on the default already shown writes nothing.
    click(delay, 3000);
    click(delay, 3200);
    EXPECT_EQ(writes.size(), 1u);
    // Too slow for a double-click: two single clicks write nothing.
    model.setFromHost(kDelayPorts[2], 400.0f);
    click(delay, 5000);
    click(delay, 5600);
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(Gestures, TogglesSteppersAndTheWheel)
{
    click(box(kOnPorts[3], HitKind::Toggle));  // voice 4 starts off
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 1.0f);
    click(box(kIntervalPorts[0], HitKind::Increment), 3000);
    EXPECT_EQ(writes.back().port, kIntervalPorts[0]);
    EXPECT_EQ(writes.back().value, 10.0f);
    click(box(kSyncPorts[0], HitKind::Decrement), 6000);  // already at Off: no write
    // The last write is still the interval's, which shows that the step below Off wrote nothing.
    EXPECT_EQ(writes.back().port, kIntervalPorts[0]);
    const HitBox& dry = box(kDryPort, HitKind::Value);
    input.wheel(dry.rect.centerX(), dry.rect.centerY(), 2, {});
    EXPECT_EQ(writes.back().port, kDryPort);
    EXPECT_EQ(writes.back().value, 2.0f);
    Modifiers control;
    control.control = true;
    // With Control a notch is 0.1: 2.0 - 0.1 = 1.9, compared loosely because a float can't hold
    // 1.9 exactly.
    input.wheel(dry.rect.centerX(), dry.rect.centerY(), -1, control);
    EXPECT_FLOAT_EQ(writes.back().value, 1.9f);
    const HitBox& keyC = box(kKeyPort, HitKind::Choice, 0.0f);
    input.wheel(keyC.rect.centerX(), keyC.rect.centerY(), 1, {});
    EXPECT_EQ(writes.back().port, kKeyPort);
    EXPECT_EQ(writes.back().value, 1.0f);
}

TEST_F(Gestures, KeyboardReachesEveryControlInFocusOrder)
{
    input.key(Key::Tab, {});
    EXPECT_EQ(input.focusedPort(), kKeyPort);
    input.key(Key::Tab, {});
    EXPECT_EQ(input.focusedPort(), kScalePort);
    input.key(Key::Up, {});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, kScalePort);
    EXPECT_EQ(writes[0].value, 1.0f);
    input.key(Key::End, {});
    EXPECT_EQ(writes.back().value, 8.0f);
    input.key(Key::Home, {});
    EXPECT_EQ(writes.back().value, 0.0f);
    // The first step goes back from the scale to the key, the second wraps to the last control.
    input.key(Key::BackTab, {});
    input.key(Key::BackTab, {});
    EXPECT_EQ(input.focusedPort(), kTempoPort);  // round the end
    input.key(Key::Down, {});
    EXPECT_EQ(writes.back().port, kTempoPort);
    EXPECT_EQ(writes.back().value, 119.0f);
    input.key(Key::Delete, {});
    EXPECT_EQ(writes.back().value, 120.0f);
    // Every control gets the focus once in a round of Tab.
    std::vector<std::uint32_t> seen;
    // The focus stands on the last control, so the first Tab wraps to the first and the round
    // matches kFocusOrder from its start.
    for (std::size_t i = 0; i < kFocusOrder.size(); ++i) {
        input.key(Key::Tab, {});
        seen.push_back(input.focusedPort());
    }
    EXPECT_EQ(seen.front(), kKeyPort);
    EXPECT_EQ(std::vector<std::uint32_t>(kFocusOrder.begin(), kFocusOrder.end()), seen);
    // A switch flips with Space.
    while (input.focusedPort() != kJustPort) input.key(Key::Tab, {});
    input.key(Key::Space, {});
    EXPECT_EQ(writes.back().port, kJustPort);
    EXPECT_EQ(writes.back().value, 1.0f);
}

TEST_F(Gestures, HostValuesAreShownAndNeverWritten)
{
    input.takeDirty();
    // The range takes in audio ports below the controls and numbers past the last one, 32.
    for (std::uint32_t port = 0; port < 40; ++port) {
        input.hostValue(port, 5.0f);
        input.hostValue(port, NAN);
        input.hostValue(port, -INFINITY);
        input.hostValue(port, 1.0e9f);
    }
    EXPECT_TRUE(writes.empty());
    // The last value sent was 1e9, held to the top of the range.
    EXPECT_EQ(model.value(kTempoPort), 300.0f);
    // What changed is drawn again: a pan moves the voice's strip and the stereo field.
    input.takeDirty();
    input.hostValue(kPanPorts[1], 0.0f);
    // Voice v, counted from 0, has the bit kSectionVoice1 << v, so pan 1 marks the second strip.
    EXPECT_EQ(input.takeDirty(), kSectionVoice1 << 1 | kSectionGlobal);
    input.hostValue(kPanPorts[1], 0.0f);  // the same value again: nothing to draw
    EXPECT_EQ(input.takeDirty(), 0u);
    input.hostValue(kIntervalPorts[2], 3.0f);
    EXPECT_EQ(input.takeDirty(), kSectionVoice1 << 2 | kSectionMap);
    input.hostValue(kKeyPort, 4.0f);
    EXPECT_EQ(input.takeDirty(), kSectionKeys | kSectionMap);
    // The tempo: the global strip, and the strips of the voices synced to it.
    for (std::uint32_t port : kSyncPorts) input.hostValue(port, 0.0f);
    // Drops the marks left by switching sync off, so that the next mask comes from the tempo
    // alone.
    input.takeDirty();
    input.hostValue(kTempoPort, 100.0f);
    EXPECT_EQ(input.takeDirty(), kSectionGlobal);
    input.hostValue(kSyncPorts[1], 5.0f);
    input.hostValue(kSyncPorts[3], 11.0f);
    input.takeDirty();
    input.hostValue(kTempoPort, 90.0f);
    EXPECT_EQ(input.takeDirty(), kSectionGlobal | kSectionVoice1 << 1 | kSectionVoice1 << 3);
}

TEST_F(Gestures, TempoFromTheHostUntilTheMusicianSetsIt)
{
    EXPECT_FALSE(model.tempoFromHost());
    // A host that repeats the value on show hasn't set the tempo, so the flag stays false.
    input.hostValue(kTempoPort, 120.0f);  // the value it already shows
    EXPECT_FALSE(model.tempoFromHost());
    input.hostValue(kTempoPort, 96.0f);
    EXPECT_TRUE(model.tempoFromHost());
    input.hostValue(kTempoPort, 96.0f);
    EXPECT_TRUE(model.tempoFromHost());
    const HitBox& tempo = box(kTempoPort, HitKind::Value);
    // The musician's step, 96 to 97, takes the tempo back from the host.
    input.wheel(tempo.rect.centerX(), tempo.rect.centerY(), 1, {});
    EXPECT_EQ(writes.back().value, 97.0f);
    EXPECT_FALSE(model.tempoFromHost());
}

// At scale 2 the same gestures need twice the pixels.
class GesturesAtScaleTwo : public Gestures {
protected:
    GesturesAtScaleTwo() : Gestures(2.0) {}
};

TEST_F(GesturesAtScaleTwo, ADragCoversTheRangeInTwiceThePixels)
{
    const HitBox& level = box(kWetPorts[0], HitKind::Value);
    const double y = level.rect.centerY();
    input.press(level.rect.centerX(), y, {}, 1000);
    input.motion(level.rect.centerX(), y - 100.0, {});  // 50 logical pixels: a quarter of the range
    // The full range is 72 dB over 400 px here, so 100 px is 18 dB: -6 + 18 = 12, and downwards -6
    // - 18 = -24.
    EXPECT_EQ(writes.back().value, 12.0f);
    input.motion(level.rect.centerX(), y + 100.0, {});
    EXPECT_FLOAT_EQ(writes.back().value, -24.0f);
}

}  // namespace
}  // namespace velmora::ui
