// The model of the 30 controls: values from the host and from the panel, and what a voice
// synced to a note value is heard at.

#include <gtest/gtest.h>

#include <cmath>

#include "ui/ControlPorts.h"
#include "ui/PanelModel.h"

namespace velmora::ui {
namespace {

TEST(PanelModel, StartsAtTheDefaultsAndKeepsWhatThePluginUses)
{
    PanelModel model;
    for (const PortFacts& f : kPortFacts) EXPECT_EQ(model.value(f.index), f.defaultValue) << f.symbol;
    EXPECT_EQ(model.value(0), 0.0f);   // an audio port
    EXPECT_EQ(model.value(33), 0.0f);  // past the last control
    EXPECT_FALSE(model.setFromHost(33, 1.0f));
    EXPECT_TRUE(model.setFromHost(kScalePort, 2.6f));
    EXPECT_EQ(model.value(kScalePort), 3.0f);
    EXPECT_FALSE(model.setFromHost(kScalePort, 3.4f));  // the same mode to the plugin
    // The panel's own values are kept on the 0.1 dB grid: -5.96 is the -6 already shown.
    EXPECT_FALSE(model.setFromPanel(kWetPorts[0], -5.96f));
    EXPECT_TRUE(model.setFromPanel(kWetPorts[0], -5.94f));
    EXPECT_FLOAT_EQ(model.value(kWetPorts[0]), -5.9f);
    EXPECT_TRUE(model.setFromPanel(kKeyPort, 20.0f));
    EXPECT_EQ(model.value(kKeyPort), 11.0f);
    EXPECT_FALSE(model.setFromPanel(kKeyPort, NAN));
    EXPECT_EQ(model.value(kKeyPort), 11.0f);
}

TEST(PanelModel, ASyncedVoiceIsHeardAtItsNoteValueAtTheTempo)
{
    struct Case {
        float sync;
        float tempo;
        float ms;
    };
    const Case cases[] = {
        {0.0f, 120.0f, -1.0f},   // set in milliseconds
        {8.0f, 120.0f, 250.0f},  // 1/8 note
        {8.0f, 100.0f, 300.0f},
        {13.0f, 100.0f, 900.0f},  // 1/4 dotted
        {17.0f, 40.0f, 6000.0f},  // 1/1 note at the slowest tempo
        {1.0f, 300.0f, 1000.0f / 60.0f},  // 1/32 triplet at the fastest
    };
    for (const Case& c : cases) {
        PanelModel model;
        model.setFromHost(kSyncPorts[2], c.sync);
        model.setFromHost(kTempoPort, c.tempo);
        EXPECT_FLOAT_EQ(model.syncedDelayMs(2), c.ms) << "sync " << c.sync << " at " << c.tempo;
        EXPECT_EQ(model.syncedDelayMs(1), -1.0f);
    }
}

}  // namespace
}  // namespace velmora::ui
