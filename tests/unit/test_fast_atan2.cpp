/*
 * Holds the fast arctangent to std::atan2, and its four-lane, eight-lane and array forms to the
 * scalar form. Accuracy is measured on the scalar alone; the other forms are only compared with
 * it, so the error bound reaches them through that equality. The arguments for those comparisons
 * come from one seeded generator, called with different seeds for y and x. The large comparison
 * runs once in the default float environment and once with denormals flushed, and the scalar is
 * recomputed in each so that both sides see the same mode.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

#include "support/FloatBits.h"
#include "dsp/analysis/FastAtan2.h"
#include "dsp/common/FloatEnvironment.h"

using velmora::fastAtan2;
using velmora::fastAtan2Array;
using velmora::fastAtan2Lanes;
using velmora::test::bitsOf;
using velmora::test::floatOf;
using velmora::test::sameResult;

namespace {

// Arguments that exercise every branch and representation: signed zeros, denormals,
// extremes, infinities, NaN, equal magnitudes, and ordinary values of all exponents.
std::vector<float> awkwardArguments(std::size_t count, std::uint32_t seed)
{
    // FLT_TRUE_MIN, 1e-40 and -3e-39 lie below FLT_MIN (about 1.18e-38) and are therefore
    // denormals, which the flushing run may treat as zero.
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX,
                              FLT_TRUE_MIN, -FLT_TRUE_MIN, 1.0e-40f, -3.0e-39f, 1.0e38f, -1.0e30f,
                              INFINITY, -INFINITY, NAN, 0.5f, 3.0f, -7.25f};
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1000.0f);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (random() % 4) {
        // With y and x each taking this case one time in four, about one pair in sixteen is
        // special on both sides: some 65000 of 2^20 pairs, or roughly 160 for each of the 20 x 20
        // combinations.
        case 0: values[i] = specials[random() % (sizeof specials / sizeof specials[0])]; break;
        case 1: values[i] = floatOf(static_cast<std::uint32_t>(random())); break;  // any bit pattern
        case 2: values[i] = normal(random); break;
        // Gives either sign and magnitudes from 2^-30 to just under 2^30. The mantissa moves in
        // steps of 1/1024, which a float holds exactly. The cast to int comes before the
        // subtraction because unsigned arithmetic would wrap instead of reaching negative
        // exponents.
        default: values[i] = (random() % 2 ? 1.0f : -1.0f) * std::ldexp(1.0f + (random() % 1024) / 1024.0f,
                                                                     static_cast<int>(random() % 60) - 30);
        }
    }
    return values;
}

}  // namespace

TEST(FastAtan2, QuadrantAndAxisValues)
{
    struct Case { float y, x, expected, tolerance; };
    // A tolerance of 0 demands the exact float, which the axis cases must meet; only the diagonals
    // have slack. EXPECT_NEAR cannot tell 0 from -0, hence the bit comparisons after the loop.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 1.5707964f, 0.0f},
        {0.0f, -1.0f, 3.1415927f, 0.0f},
        {-0.0f, -1.0f, -3.1415927f, 0.0f},
        {-1.0f, 0.0f, -1.5707964f, 0.0f},
        {1.0f, 1.0f, 0.78539819f, 4.0e-7f},
        {-1.0f, -1.0f, -2.3561945f, 4.0e-7f},
        {1.0f, -1.0f, 2.3561945f, 4.0e-7f},
        {-1.0f, 1.0f, -0.78539819f, 4.0e-7f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fastAtan2(c.y, c.x), c.expected, c.tolerance) << "(" << c.y << ", " << c.x << ")";
    }
    // The result carries y's sign bit; x = -0 is not negative, so no half turn is added.
    EXPECT_EQ(bitsOf(fastAtan2(-0.0f, 0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(fastAtan2(-0.0f, -0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(fastAtan2(0.0f, -0.0f)), bitsOf(0.0f));
    // At x = -1 the sign of a zero y alone decides between pi and -pi.
    EXPECT_EQ(fastAtan2(-0.0f, -1.0f), -fastAtan2(0.0f, -1.0f));
}

TEST(FastAtan2, StaysCloseToTheLibraryArctangent)
{
    // A dense sweep of angles around the circle plus radii far from 1.
    double maxError = 0.0;
    const int steps = 1 << 20;
    for (int i = 0; i < steps; ++i) {
        // The half step samples midpoints, so no angle falls on an axis; the nearest is about 3e-6
        // rad away.
        const double angle = -3.14159265358979 + 6.28318530717959 * (i + 0.5) / steps;
        // The angle depends only on the ratio, so the radius should not matter. The square of 3e25
        // would overflow a float and that of 1e-30 would vanish, while the components themselves
        // stay normal: the smallest is about 3e-36.
        for (const float radius : {1.0f, 1.0e-30f, 3.0e25f}) {
            const float y = radius * static_cast<float>(std::sin(angle));
            const float x = radius * static_cast<float>(std::cos(angle));
            // The reference takes the rounded floats y and x, not the angle they came from, so
            // rounding in the sine, cosine and radius is not counted as error.
            const double error = std::fabs(static_cast<double>(fastAtan2(y, x)) - std::atan2(double(y), double(x)));
            maxError = std::max(maxError, error);
        }
    }
    std::cout << "fastAtan2 max |error| vs atan2: " << maxError << " rad\n";
    ::testing::Test::RecordProperty("max_abs_error_rad", std::to_string(maxError));
    // Near pi neighbouring floats are about 2.4e-7 apart, so the bound allows roughly four steps
    // there.
    EXPECT_LT(maxError, 1.0e-6);
}

// Lane-for-lane equality of the vector forms, so vectorising the peak pass changes no bit.
TEST(FastAtan2, VectorFormsMatchScalarBitForBit)
{
    const std::size_t count = 1 << 20;
    const std::vector<float> ys = awkwardArguments(count, 12345u);
    // A second seed is needed: with the same one y would equal x in every pair, and only the
    // diagonal would be tested.
    const std::vector<float> xs = awkwardArguments(count, 67890u);
    std::vector<float> arrayOut(count);
    const auto check = [&](const char* mode) {
        std::size_t mismatches = 0;
        fastAtan2Array(arrayOut.size(), ys.data(), xs.data(), arrayOut.data());
        // The count is a multiple of 8, so the groups cover every element and no tail is skipped.
        for (std::size_t i = 0; i + 8 <= count; i += 8) {
            float four[8], eight[8];
            velmora::storeFrom(four, fastAtan2Lanes(velmora::loadAs<velmora::FloatLanes>(&ys[i]),
                                                    velmora::loadAs<velmora::FloatLanes>(&xs[i])));
            velmora::storeFrom(four + 4, fastAtan2Lanes(velmora::loadAs<velmora::FloatLanes>(&ys[i + 4]),
                                                        velmora::loadAs<velmora::FloatLanes>(&xs[i + 4])));
            velmora::storeFrom(eight, fastAtan2Lanes(velmora::loadAs<velmora::EightFloats>(&ys[i]),
                                                     velmora::loadAs<velmora::EightFloats>(&xs[i])));
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const float scalar = fastAtan2(ys[i + lane], xs[i + lane]);
                const float array = arrayOut[i + lane];
                // The increment stands last in the condition, so it runs only on a mismatch. Five
                // are printed, but the count goes on and the check after the loop sees the total.
                if ((!sameResult(four[lane], scalar) || !sameResult(eight[lane], scalar) ||
                     !sameResult(array, scalar)) &&
                    ++mismatches <= 5) {
                    ADD_FAILURE() << mode << ": fastAtan2(" << ys[i + lane] << ", " << xs[i + lane]
                                  << ") = " << scalar << ", four lanes give " << four[lane] << ", eight lanes "
                                  << eight[lane] << ", the array form " << array;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << mode;
    };
    check("default float environment");
    {
        // The audio thread runs with denormals flushed.
        velmora::ScopedFlushToZero flush;
        check("flush-to-zero");
    }
    // Printed for information only; the forms must agree whatever this value is.
    std::cout << "four-lane fused multiply-add one instruction on this build: " << velmora::kFourLanesVectorised
              << "\n";
}

TEST(FastAtan2, ArrayFormHandlesEveryRemainderLength)
{
    const std::vector<float> ys = awkwardArguments(64, 1u);
    const std::vector<float> xs = awkwardArguments(64, 2u);
    // Lengths 0 to 40 meet every remainder of groups of four and eight, with up to five full
    // eights before it. At n = 0 nothing may be written, so the two guards are then the whole
    // buffer. The highest input index read is 40, well within the 64 values.
    for (std::size_t n = 0; n <= 40; ++n) {
        // Unaligned start and a guard element that must stay untouched.
        std::vector<float> out(n + 2, 42.0f);
        fastAtan2Array(n, ys.data() + 1, xs.data() + 1, out.data() + 1);
        EXPECT_EQ(out[0], 42.0f);
        EXPECT_EQ(out[n + 1], 42.0f) << "n = " << n;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(sameResult(out[i + 1], fastAtan2(ys[i + 1], xs[i + 1]))) << "n = " << n << ", i = " << i;
        }
    }
}
