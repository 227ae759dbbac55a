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

// Four lanes in the states that take each branch of the law: far from the target, within the
// snap distance, stalled by rounding next to it, and settled; every lane must follow its own
// scalar smoother step for step.
TEST(SmootherLanes, EveryLaneStepsExactlyLikeItsScalarSmoother)
{
    struct Case { float rate, ms, current, target; };
    const Case cases[] = {
        {48000.0f, 20.0f, 0.5011872f, 1.0f},
        {48000.0f, 100.0f, 1.0f - 5.0e-8f, 1.0f},
        {44100.0f, 20.0f, 250000.0f, 250000.03f},
        {96000.0f, 20.0f, -0.0f, 0.0f},
    };
    OnePoleSmoother scalar[4];
    velmora::SmootherLanes lanes;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        scalar[lane].setup(cases[lane].rate, cases[lane].ms);
        scalar[lane].current = cases[lane].current;
        scalar[lane].target = cases[lane].target;
        lanes.load(lane, scalar[lane]);
    }
    for (int step = 0; step < 20000; ++step) {
        const velmora::FloatLanes stepped = lanes.next();
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const float expected = scalar[lane].next();
            ASSERT_EQ(std::signbit(stepped[lane]), std::signbit(expected)) << "lane " << lane << ", step " << step;
            ASSERT_EQ(stepped[lane], expected) << "lane " << lane << ", step " << step;
        }
    }
}
