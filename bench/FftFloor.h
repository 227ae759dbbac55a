#pragma once
// The FFT floor: per 128-sample block the plugin cannot do less than one forward real
// transform of the frame and one inverse per voice. Built with the very PFFFT library the
// plugin links (the same CMake target, so the same compiler flags), each transform with its
// own plan and input and the voices' inverses sharing one output and work area, as in the
// plugin, so that the cache sees the same working set. The timing benchmark and the
// instruction counter both run this arrangement.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/common/PffftResources.h"

namespace velmora::bench {

struct FloorTransform {
    explicit FloorTransform(std::size_t n) : plan(n), in(n), out(n), work(n)
    {
        std::uint32_t state = 0x2468aceu;
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            in[i] = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
        }
    }
    FftPlan plan;
    AlignedFloats in;
    AlignedFloats out;
    AlignedFloats work;
};

// One block's transforms: the analysis frame forward, then the four voices back. `Ordered`
// picks PFFFT's ordered layout (what the plugin's spectrum passes read) or its internal one.
class FftFloor {
public:
    explicit FftFloor(std::size_t n) : analysis_(n), voices_{FloorTransform(n), FloorTransform(n), FloorTransform(n), FloorTransform(n)} {}

    template <bool Ordered> void runBlock()
    {
        transform<Ordered>(analysis_.plan, analysis_.in, analysis_.out, analysis_.work, PFFFT_FORWARD);
        // The voices share one output and work area, as in the plugin.
        for (FloorTransform& voice : voices_) {
            transform<Ordered>(voice.plan, voice.in, voices_[0].out, voices_[0].work, PFFFT_BACKWARD);
        }
    }

private:
    template <bool Ordered>
    static void transform(const FftPlan& plan, const AlignedFloats& in, AlignedFloats& out, AlignedFloats& work,
                          pffft_direction_t direction)
    {
        if constexpr (Ordered) {
            pffft_transform_ordered(plan.get(), in.data(), out.data(), work.data(), direction);
        } else {
            pffft_transform(plan.get(), in.data(), out.data(), work.data(), direction);
        }
    }

    FloorTransform analysis_;
    std::array<FloorTransform, 4> voices_;
};

}  // namespace velmora::bench
