// Running out of memory inside PFFFT's plan creation, which does not check its own mallocs:
// our allocation route must turn every such failure into a clean error with nothing leaked.
// (Failures across a whole instantiation are tested through the shared object, in
// tests/host/test_instantiation.cpp.)

#include <gtest/gtest.h>

#include <new>

#include "dsp/common/PffftResources.h"
#include "support/AllocationCounter.h"

namespace {

using velmora::test::AllocationWatch;
using velmora::test::failAllocationNumber;
using velmora::test::failureDelivered;

TEST(PlanCreationFailure, EveryFailedAllocationThrowsBadAllocAndLeaksNothing)
{
    for (std::size_t size : {1024u, 1280u}) {
        long long ordinal = 0;
        for (;; ++ordinal) {
            SCOPED_TRACE("size " + std::to_string(size) + ", failing allocation " + std::to_string(ordinal));
            AllocationWatch watch;
            failAllocationNumber(ordinal);
            bool threw = false;
            try {
                velmora::FftPlan plan(size);
                EXPECT_NE(plan.get(), nullptr);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            const bool failed = failureDelivered();
            failAllocationNumber(-1);
            EXPECT_EQ(threw, failed);
            EXPECT_EQ(watch.stats().outstandingBytes, 0);
            if (!failed || HasFailure()) break;
        }
        EXPECT_GE(ordinal, 2) << "the setup and its twiddle table";
    }
}

// A plan that failed leaves the route ready for the next one, on this thread or another.
TEST(PlanCreationFailure, NextPlanAfterAFailureIsWhole)
{
    failAllocationNumber(1);
    EXPECT_THROW(velmora::FftPlan(1280), std::bad_alloc);
    failAllocationNumber(-1);
    velmora::FftPlan plan(1280);
    EXPECT_NE(plan.get(), nullptr);
    velmora::AlignedFloats buffer(1280);
    EXPECT_NE(buffer.data(), nullptr);
}

// PFFFT returns no plan for a size it cannot factor (7 x 32 here); the owner turns that into
// the same failure as running out of memory.
TEST(PlanCreationFailure, UnplannableTransformSizeThrowsBadAllocAndLeaksNothing)
{
    AllocationWatch watch;
    EXPECT_THROW(velmora::FftPlan(224), std::bad_alloc);
    EXPECT_EQ(watch.stats().outstandingBytes, 0);
    EXPECT_NO_THROW(velmora::FftPlan(1280));
}

}  // namespace
