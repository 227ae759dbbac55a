/*
 * Holds the fast sine and cosine to the double-precision library functions over [-pi, pi], and the
 * four-lane and eight-lane forms to the scalar form. Accuracy is measured on the scalar only and
 * reaches the lanes through the comparison. Much of the effort goes to the fold at pi/2, where the
 * calculation changes branch: it appears in the fixed points, in the sweep and in the generated
 * arguments.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/FloatBits.h"
#include "dsp/common/FloatEnvironment.h"
#include "dsp/synthesis/FastSinCos.h"

using velmora::test::bitsOf;
using velmora::test::floatOf;
using velmora::test::sameResult;
using velmora::CosSin;
using velmora::fastSinCos;
using velmora::fastSinCosLanes;
using velmora::kHalfPi;
using velmora::kPi;

namespace {

// Mostly phases in [-pi, pi] as the resynthesis passes them, with the fold threshold and its
// neighbours, signed zeros, denormals and, since the lanes must agree even where accuracy
// is not promised, arguments outside the range and arbitrary bit patterns.
std::vector<float> sampleArguments(std::size_t count, std::uint32_t seed)
{
    const float specials[] = {0.0f, -0.0f, kHalfPi, -kHalfPi, std::nextafter(kHalfPi, 0.0f),
                              std::nextafter(kHalfPi, 4.0f), std::nextafter(-kHalfPi, -4.0f), kPi, -kPi,
                              std::nextafter(kPi, 0.0f), FLT_TRUE_MIN, -FLT_MIN, 1.0e-30f, 4.0f, -100.0f,
                              INFINITY, -INFINITY, NAN};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> phase(-kPi, kPi);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        // One value in eight is a special and one in eight a random bit pattern; the other six are
        // phases in range. Over 2^20 values each of the 18 specials turns up about 7000 times.
        switch (random() % 8) {
        case 0: values[i] = specials[random() % (sizeof specials / sizeof specials[0])]; break;
        case 1: values[i] = floatOf(static_cast<std::uint32_t>(random())); break;
        default: values[i] = phase(random);
        }
    }
    return values;
}

// The lane form of width Lanes over whole groups of `phases`.
template <typename Lanes>
void sinCosInLanes(const std::vector<float>& phases, std::vector<float>& cosines, std::vector<float>& sines)
{
    // The group size follows from the lane type, so one template serves both widths.
    constexpr std::size_t width = sizeof(Lanes) / sizeof(float);
    for (std::size_t i = 0; i + width <= phases.size(); i += width) {
        const auto r = fastSinCosLanes(velmora::loadAs<Lanes>(phases.data() + i));
        velmora::storeFrom(cosines.data() + i, r.cosine);
        velmora::storeFrom(sines.data() + i, r.sine);
    }
}

void expectLanesMatchScalar(const std::vector<float>& phases)
{
    // A tail shorter than a group would never be written and would keep the zeros the output
    // vectors start with, showing up as false mismatches. A failed ASSERT_EQ returns from this
    // function, which must therefore stay void.
    ASSERT_EQ(phases.size() % 8, 0u);
    const std::size_t n = phases.size();
    struct Form {
        const char* name;
        std::vector<float> cosines, sines;
    };
    Form forms[] = {{"four lanes", std::vector<float>(n), std::vector<float>(n)},
                    {"eight lanes", std::vector<float>(n), std::vector<float>(n)}};
    sinCosInLanes<velmora::FloatLanes>(phases, forms[0].cosines, forms[0].sines);
    sinCosInLanes<velmora::EightFloats>(phases, forms[1].cosines, forms[1].sines);
    for (const Form& form : forms) {
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The scalar runs here, in the float environment of the caller, so a call under
            // flush-to-zero compares both forms in that mode.
            const CosSin expected = fastSinCos(phases[i]);
            if (!sameResult(form.cosines[i], expected.cosine) || !sameResult(form.sines[i], expected.sine)) {
                if (++mismatches <= 5) ADD_FAILURE() << form.name << " differs at x = " << phases[i] << " (bits "
                                                     << std::hex << bitsOf(phases[i]) << ")";
            }
        }
        EXPECT_EQ(mismatches, 0u) << form.name;
    }
}

}  // namespace

TEST(FastSinCos, ValuesAtTheKnownPoints)
{
    struct Case { float x, cosine, sine, tolerance; };
    // The cosine at the threshold may lie between -9e-8 and -3e-8, so its sign is checked as well.
    // At 2 the fold gives pi - 2 = 1.1416, whose cosine 0.41615 changes sign while its sine
    // 0.90930 is kept.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f},
        // Exactly the threshold: not folded, so the cosine polynomial runs at its edge.
        {kHalfPi, -6.0e-8f, 1.0f, 3.0e-8f},
        // Folded onto y = 0: exact.
        {kPi, -1.0f, 0.0f, 0.0f},
        {-kPi, -1.0f, 0.0f, 0.0f},
        {2.0f, -0.41614676f, 0.9092974f, 1.5e-7f},
        {-2.0f, -0.41614676f, -0.9092974f, 1.5e-7f},
    };
    for (const Case& c : cases) {
        const CosSin r = fastSinCos(c.x);
        EXPECT_NEAR(r.cosine, c.cosine, c.tolerance) << c.x;
        EXPECT_NEAR(r.sine, c.sine, c.tolerance) << c.x;
    }
    EXPECT_EQ(fastSinCos(kHalfPi).sine, 1.0f);
}

TEST(FastSinCos, WithinTwoTenMillionthsOverTheWholeTurn)
{
    double worstCos = 0.0, worstSin = 0.0;
    const int steps = 1 << 21;
    auto check = [&](float x) {
        const CosSin r = fastSinCos(x);
        // The reference is taken at the float x itself, widened to double, so rounding in the
        // sweep's formula does not count as error.
        worstCos = std::max(worstCos, std::fabs(r.cosine - std::cos(static_cast<double>(x))));
        worstSin = std::max(worstSin, std::fabs(r.sine - std::sin(static_cast<double>(x))));
    };
    // Both ends are included: i and steps stay below 2^24 and convert exactly, and at i = steps
    // the formula gives kPi itself.
    for (int i = 0; i <= steps; ++i) check(-kPi + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(steps));
    // Every float on both sides of the fold, where the two branches meet.
    for (float edge : {kHalfPi, -kHalfPi}) {
        float x = edge;
        for (int i = 0; i < 2000; ++i) x = std::nextafter(x, 0.0f);
        // Starting 2000 floats nearer zero, this checks those, the edge and the 1999 beyond it.
        // The target 4 x edge carries the edge's sign, so the walk leads away from zero on both
        // sides.
        for (int i = 0; i < 4000; ++i, x = std::nextafter(x, 4.0f * edge)) check(x);
    }
    EXPECT_LE(worstCos, 2.0e-7);
    EXPECT_LE(worstSin, 2.0e-7);
}

TEST(FastSinCos, VectorFormsAreBitIdenticalToScalar)
{
    // Only recorded in the test report; the comparison is the same either way.
    RecordProperty("vectorised", velmora::kFourLanesVectorised ? "yes" : "no");
    const std::vector<float> phases = sampleArguments(1 << 20, 20240611u);
    expectLanesMatchScalar(phases);
    // Flush-to-zero is on inside run; both forms must agree there too.
    const velmora::ScopedFlushToZero flush;
    // The guard lasts to the end of the test, so it covers this second pass over the same phases
    // but not the first.
    expectLanesMatchScalar(phases);
}
