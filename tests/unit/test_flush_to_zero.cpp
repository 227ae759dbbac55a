// The float environment around run: denormal single-precision results are flushed to zero
// while run processes, and whatever the caller had set comes back afterwards, bit for bit.
// On AArch64 the switch is FPCR bit 24 (FZ); on x86-64 it is MXCSR's FTZ and DAZ bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "dsp/common/FloatEnvironment.h"
#include "support/InstanceDriver.h"

namespace {

#if defined(__aarch64__)
using ControlWord = std::uint64_t;
constexpr ControlWord kFlushBits = ControlWord{1} << 24;  // FZ
// DN (default NaN), a bit run leaves alone: it must survive the save and restore too.
constexpr ControlWord kUnrelatedBit = ControlWord{1} << 25;
ControlWord readControl()
{
    ControlWord word;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(word));
    return word;
}
void writeControl(ControlWord word) { __asm__ __volatile__("msr fpcr, %0" : : "r"(word)); }
#elif defined(__x86_64__) || defined(__i386__)
using ControlWord = unsigned;
constexpr ControlWord kFlushBits = 0x8040u;  // FTZ | DAZ
// The sticky inexact flag: the caller's flags come back as they were, too.
constexpr ControlWord kUnrelatedBit = 0x0020u;
ControlWord readControl() { return _mm_getcsr(); }
void writeControl(ControlWord word) { _mm_setcsr(word); }
#endif

#if defined(__aarch64__) || defined(__x86_64__) || defined(__i386__)

// Restores the test process's environment however a case ends.
class ControlWordRestorer {
public:
    ControlWordRestorer() : saved_(readControl()) {}
    ~ControlWordRestorer() { writeControl(saved_); }

private:
    ControlWord saved_;
};

struct CallerState {
    const char* name;
    bool flushing;       // the caller's own flush setting
    bool unrelatedFlip;  // also flip a bit that has nothing to do with flushing
};

void PrintTo(const CallerState& caller, std::ostream* os) { *os << caller.name; }

class FlushToZero : public ::testing::TestWithParam<CallerState> {};

// The dry path scales the input by 0.70710677 and the dry gain (0.001 here): from an input
// of 1e-36 that gives about 7e-40, a denormal, which comes out as 0 only when run flushes.
constexpr float kTinyInput = 1.0e-36f;
constexpr float kDryDecibels = -60.0f + 1e-3f;

TEST_P(FlushToZero, RunFlushesDenormalsAndHandsBackTheCallersControlWord)
{
    const ControlWordRestorer restorer;
    {
        // Without flushing the product is a nonzero denormal, so a zero output shows the flush.
        writeControl(readControl() & ~kFlushBits);
        volatile float tiny = kTinyInput, gain = 0.001f;
        ASSERT_NE(tiny * 0.70710677f * gain, 0.0f);
    }

    velmora::test::InstanceDriver driver;
    for (const char* on : {"on1", "on2", "on3", "on4"}) driver.control(on) = 0.0f;
    driver.control("dry") = kDryDecibels;
    driver.plugin->activate();

    const CallerState& caller = GetParam();
    ControlWord word = readControl();
    word = caller.flushing ? (word | kFlushBits) : (word & ~kFlushBits);
    if (caller.unrelatedFlip) word ^= kUnrelatedBit;
    writeControl(word);
    const ControlWord before = readControl();

    const std::vector<float> in(300, kTinyInput);  // crosses two block boundaries
    const auto out = driver.run(in, 150);
    const ControlWord after = readControl();

    EXPECT_EQ(after, before) << std::hex << "caller had 0x" << before << ", run left 0x" << after;
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[0][i], 0.0f) << "sample " << i << " was not flushed";
        ASSERT_EQ(out[1][i], 0.0f) << "sample " << i << " was not flushed";
    }
    if (!caller.flushing) {
        volatile float tiny = kTinyInput, gain = 0.001f;
        EXPECT_NE(tiny * 0.70710677f * gain, 0.0f) << "denormals are back after run";
    }
}

// Flushing results alone is not enough: a denormal input to an operation whose result is
// normal (here 1e-40 x 1e30) is computed at the processor's slow pace unless inputs are taken
// as zero as well (DAZ on x86-64; FZ does both on AArch64).
TEST(FlushToZeroScope, DenormalInputsCountAsZeroInsideTheScope)
{
    const ControlWordRestorer restorer;
    writeControl(readControl() & ~kFlushBits);
    volatile float denormal = 1.0e-40f, large = 1.0e30f;
    ASSERT_NE(denormal * large, 0.0f) << "without the guard the product is about 1e-10";
    {
        const velmora::ScopedFlushToZero flush;
        EXPECT_EQ(denormal * large, 0.0f);
    }
    EXPECT_NE(denormal * large, 0.0f) << "the caller's environment is back";
}

INSTANTIATE_TEST_SUITE_P(Callers, FlushToZero,
                         ::testing::Values(CallerState{"clear", false, false},
                                           CallerState{"set", true, false},
                                           CallerState{"clearWithOtherBit", false, true},
                                           CallerState{"setWithOtherBit", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
