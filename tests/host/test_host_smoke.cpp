/*
 * Renders noise with the four voices switched off and expects both outputs to be the input at one
 * fixed gain.
 */
#include <gtest/gtest.h>

#include "support/PluginHost.h"
#include "support/Signals.h"

using namespace velmora::test;

TEST(HostSmoke, DryPathWithAllVoicesOff)
{
    PluginHost host(48000.0);
    ASSERT_TRUE(host.valid());
    for (const char* on : {"on1", "on2", "on3", "on4"}) host.setControl(on, 0.0f);
    const auto input = noise(4096, 7);
    const auto out = host.process(input, {128});
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Exact equality at the same index, so added latency or a different rounding fails too.
        ASSERT_EQ(out.left[i], input[i] * 0.70710677f) << i;
        ASSERT_EQ(out.right[i], input[i] * 0.70710677f) << i;
    }
}
