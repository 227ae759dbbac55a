#include <gtest/gtest.h>

#include <cmath>

#include "dsp/common/OnePoleSmoother.h"

using velmora::OnePoleSmoother;

TEST(OnePoleSmoother, CoefficientsFollowTheTimeConstant)
{
    struct Case { float rate, ms, coeff; };
    const Case cases[] = {
        {48000.0f, 20.0f, 0.99895895f},
        {48000.0f * 0.0078125f, 5.0f, 0.58664626f},
    };
    for (const Case& c : cases) {
        OnePoleSmoother s;
        s.setup(c.rate, c.ms);
        EXPECT_FLOAT_EQ(s.coeff, c.coeff) << c.rate << " Hz, " << c.ms << " ms";
    }
}

TEST(OnePoleSmoother, StepIsFusedAndLandsExactlyOnTarget)
{
    OnePoleSmoother s;
    s.setup(48000.0f, 20.0f);
    s.current = 0.5011872f;
    s.target = 1.0f;
    const float first = s.next();
    EXPECT_EQ(first, std::fma(0.5011872f - 1.0f, s.coeff, 1.0f));
    int steps = 1;
    while (s.current != s.target && steps < 100000) {
        s.next();
        ++steps;
    }
    EXPECT_EQ(s.current, 1.0f);
    EXPECT_LT(steps, 100000);
    EXPECT_EQ(s.next(), 1.0f);  // stays put once there
}

TEST(OnePoleSmoother, SnapsWhenTheDistanceIsBelowTheThreshold)
{
    OnePoleSmoother s;
    s.setup(48000.0f, 20.0f);
    s.target = 1.0f;
    s.current = 1.0f - 5.0e-8f;
    EXPECT_EQ(s.next(), 1.0f);
}

// 1000 / timeMs is formed from the single-precision reciprocal of a millisecond, so K is
// 49.999996 for 20 ms and 9.999999 for 100 ms. At the common rates that gives the same pole as
// an exact 1000 would; at these rates the pole lands one step lower.
TEST(OnePoleSmoother, TimeConstantUsesTheSinglePrecisionMillisecond)
{
    EXPECT_EQ(velmora::kMillisecondsPerSecond / 20.0f, 49.999996f);
    EXPECT_EQ(velmora::kMillisecondsPerSecond / 100.0f, 9.999999f);
    struct Case { float rate, ms, k; };
    const Case cases[] = {{12970.0f, 20.0f, 49.999996f}, {8184.0f, 100.0f, 9.999999f}};
    for (const Case& c : cases) {
        OnePoleSmoother s;
        s.setup(c.rate, c.ms);
        EXPECT_EQ(s.coeff, std::exp(-(1.0f / c.rate) * c.k)) << c.rate << " Hz";
        EXPECT_NE(s.coeff, std::exp(-(1.0f / c.rate) * (1000.0f / c.ms))) << c.rate << " Hz";
    }
}
