#include <gtest/gtest.h>

#include "dsp/common/DelayLine.h"

using velmora::DelayLine;

TEST(DelayLine, LengthHoldsSixSecondsAndInterpolationRoom)
{
    EXPECT_EQ(DelayLine::lengthFor(44100.0f), 264605u);
    EXPECT_EQ(DelayLine::lengthFor(48000.0f), 288005u);
    EXPECT_EQ(DelayLine::lengthFor(96000.0f), 576005u);
}

TEST(DelayLine, ReadsInterpolateAndWrapAroundTheEnd)
{
    DelayLine line(8);
    for (std::size_t i = 0; i < 8; ++i) line.write(i, static_cast<float>(i * 10));
    struct Case { float position, value; };
    const Case cases[] = {
        {3.0f, 30.0f},   // whole positions read the sample
        {3.25f, 32.5f},  // fractions interpolate towards the next one
        {7.5f, 35.0f},   // the last sample's neighbour is the first
        {9.5f, 15.0f},   // positions past the end come back from the start
    };
    for (const Case& c : cases) EXPECT_EQ(line.read(c.position), c.value) << c.position;
}

// The interpolation is one fused multiply-add: for these neighbours the separately rounded
// product and sum land one step away from the fused result.
TEST(DelayLine, InterpolationIsFused)
{
    DelayLine line(8);
    line.write(3, 0x1.924924p-1f);
    line.write(4, 0x1.1e79e8p+0f);
    const float position = 0x1.9b8p+1f;  // 3.21484375
    EXPECT_EQ(line.read(position), 0x1.b6f3cep-1f);
    EXPECT_NE(line.read(position), 0x1.b6f3dp-1f);  // what an unfused multiply and add gives
}
