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
