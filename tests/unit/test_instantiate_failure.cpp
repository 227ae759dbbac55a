// Running out of memory during instantiation: every allocation the instance makes may fail,
// and each failure must give no instance and leave nothing behind.

#include <gtest/gtest.h>

#include <new>

#include "dsp/common/PffftResources.h"
#include "plugin/HarmonizerPlugin.h"
#include "support/AllocationCounter.h"

namespace {

using velmora::test::AllocationWatch;
using velmora::test::failAllocationNumber;
using velmora::test::failureDelivered;

// Fails allocation 0, then 1, then 2, ... until an attempt sees no failure, so that every
// allocation of a complete instance has been made to fail once.
TEST(InstantiateFailure, EveryFailedAllocationGivesNoInstanceAndLeaksNothing)
{
    long long ordinal = 0;
    for (;; ++ordinal) {
        SCOPED_TRACE("failing allocation " + std::to_string(ordinal));
        AllocationWatch watch;
        failAllocationNumber(ordinal);
        std::unique_ptr<velmora::HarmonizerPlugin> plugin = velmora::HarmonizerPlugin::create(48000.0);
        const bool failed = failureDelivered();
        failAllocationNumber(-1);
        if (!failed) {
            EXPECT_NE(plugin, nullptr);
            break;
        }
        EXPECT_EQ(plugin, nullptr);
        plugin.reset();
        EXPECT_EQ(watch.stats().outstandingBytes, 0);
        if (HasFailure()) break;
    }
    // The instance, its two engines with their shifters, plans and buffers, and four delay
    // lines: far more than a handful of allocations.
    EXPECT_GT(ordinal, 10);
}

// PFFFT returns no plan for a size it cannot factor (7 x 32 here); the owner turns that into
// the same failure as running out of memory.
TEST(InstantiateFailure, UnplannableTransformSizeThrowsBadAlloc)
{
    EXPECT_THROW(velmora::FftPlan(224), std::bad_alloc);
    EXPECT_NO_THROW(velmora::FftPlan(1280));
}

}  // namespace
