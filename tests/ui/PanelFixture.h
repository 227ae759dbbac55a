// What the panel's host tests share: one private X server per test process, a host with the
// panel open at a chosen scale, the panel's hit boxes at its current size, and a check, after
// every test, that each value the panel wrote is a value of its port.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "plugin/PortFacts.h"
#include "support/PanelHost.h"
#include "support/PrivateDisplay.h"
#include "ui/PanelLayout.h"

namespace velmora::uitest {

inline PrivateDisplay& privateDisplay()
{
    static PrivateDisplay display;
    return display;
}

// cairo and fontconfig keep the panel's fonts in caches of their own for the life of the
// process; released at the end, so that the leak checker sees only what the panel keeps.
class FontCaches : public ::testing::Environment {
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
inline ::testing::Environment* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

// The first hit box of `port` of the given kind (and, for choices, the given value).
inline const ui::HitBox* findBox(const std::vector<ui::HitBox>& boxes, std::uint32_t port, ui::HitKind kind,
                                 float value = NAN)
{
    for (const ui::HitBox& box : boxes)
        if (box.port == port && box.kind == kind && (std::isnan(value) || box.value == value)) return &box;
    return nullptr;
}

inline std::pair<int, int> centreOf(const ui::HitBox& box)
{
    return {static_cast<int>(box.rect.centerX()), static_cast<int>(box.rect.centerY())};
}

// Whether `value` is one the port takes: finite, in range, whole unless continuous.
inline ::testing::AssertionResult isPortValue(std::uint32_t port, float value)
{
    const PortFacts* facts = portFactsAt(port);
    if (facts == nullptr) return ::testing::AssertionFailure() << "port " << port << " is no control port";
    if (!std::isfinite(value) || value < facts->minimum || value > facts->maximum)
        return ::testing::AssertionFailure() << facts->symbol << " = " << value << " is outside " << facts->minimum
                                             << " ... " << facts->maximum;
    if (facts->kind != PortKind::Continuous && value != std::round(value))
        return ::testing::AssertionFailure() << facts->symbol << " = " << value << " is not a whole number";
    return ::testing::AssertionSuccess();
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!privateDisplay().available()) GTEST_SKIP() << privateDisplay().why();
        host = std::make_unique<PanelHost>(VELMORA_BUNDLE_DIR, VELMORA_URI);
        ASSERT_EQ(host->problem(), "");
    }

    void TearDown() override
    {
        if (!host) return;
        for (const PortWrite& write : host->writes()) {
            EXPECT_EQ(write.protocol, 0u) << "port " << write.port;
            EXPECT_EQ(write.bufferSize, sizeof(float)) << "port " << write.port;
            EXPECT_TRUE(isPortValue(write.port, write.value));
        }
        host.reset();
    }

    // Opens the panel at `scale` and at the size it asks for; sets every control to its default.
    void openAt(float scale = 1.0f)
    {
        PanelOptions options;
        options.scale = scale;
        ASSERT_TRUE(host->open(options)) << host->problem();
        for (const PortFacts& facts : kPortFacts) host->portEvent(facts.index, facts.defaultValue);
        host->pump(60);
        this->scale = scale;
    }

    std::vector<ui::HitBox> boxes() const
    {
        const auto [width, height] = host->panelSize();
        return ui::panelHitBoxes(width, height, scale);
    }

    const ui::HitBox& box(std::uint32_t port, ui::HitKind kind, float value = NAN)
    {
        static const ui::HitBox none{};
        const std::vector<ui::HitBox> all = boxes();
        laidOut_ = all;
        const ui::HitBox* found = findBox(laidOut_, port, kind, value);
        if (found == nullptr) {
            ADD_FAILURE() << "no hit box for port " << port << " of kind " << static_cast<int>(kind);
            return none;
        }
        return *found;
    }

    // The values written to `port`, in order.
    std::vector<float> writesTo(std::uint32_t port) const
    {
        std::vector<float> values;
        for (const PortWrite& write : host->writes())
            if (write.port == port) values.push_back(write.value);
        return values;
    }

    std::unique_ptr<PanelHost> host;
    float scale = 1.0f;

private:
    std::vector<ui::HitBox> laidOut_;
};

}  // namespace velmora::uitest
