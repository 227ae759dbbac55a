/*
 * Checks the voice start and stop rule as a table, passing each combination of switch, active flag
 * and fade to voiceActivation and comparing both results. In these rows a voice starts only when
 * switched on while inactive, and a switched-off voice keeps running only while it is active with
 * a nonzero fade.
 */
#include <gtest/gtest.h>

#include "dsp/synthesis/VoiceActivation.h"

using velmora::voiceActivation;

// Every condition a voice can be in at a block boundary, and what the block does with it.
TEST(VoiceActivation, EachConditionGivesItsTransition)
{
    struct Case {
        const char* name;
        bool on, active;
        float fade;
        bool start, running;
    };
    // The fade is compared with exact zero, without a tolerance: 1.0e-45f becomes the smallest
    // positive denormal and still renders, so flushing denormals to zero would break that row.
    const Case cases[] = {
        {"stopped, switched on", true, false, 0.0f, true, true},
        {"running", true, true, 1.0f, false, true},
        {"running, still held at fade 0", true, true, 0.0f, false, true},
        {"releasing, switched on again: no fresh start", true, true, 0.3f, false, true},
        {"releasing", false, true, 0.3f, false, true},
        {"released to exactly 0: stops", false, true, 0.0f, false, false},
        {"released to -0 counts as 0", false, true, -0.0f, false, false},
        {"stopped stays stopped", false, false, 0.0f, false, false},
        {"stopped with a fade left over is not restarted", false, false, 0.5f, false, false},
        {"the smallest fade above 0 still renders", false, true, 1.0e-45f, false, true},
    };
    for (const Case& c : cases) {
        const auto activation = voiceActivation(c.on, c.active, c.fade);
        EXPECT_EQ(activation.start, c.start) << c.name;
        EXPECT_EQ(activation.running, c.running) << c.name;
    }
}
