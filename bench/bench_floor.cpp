// The FFT floor: per 128-sample block the plugin cannot do less than one forward real
// transform of the frame and one inverse per voice. Measured with the very PFFFT library the
// plugin links (the same CMake target, so the same compiler flags), each transform with its
// own plan and input and the voices' inverses sharing one output and work area, as in the
// plugin, so that the cache sees the same working set.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "Registration.h"
#include "dsp/common/PffftResources.h"

namespace velmora::bench {

namespace {

struct Transform {
    explicit Transform(std::size_t n) : plan(n), in(n), out(n), work(n)
    {
        std::uint32_t state = 0x2468aceu;
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            in[i] = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
        }
    }
    void run(pffft_direction_t direction) { pffft_transform_ordered(plan.get(), in.data(), out.data(), work.data(), direction); }
    FftPlan plan;
    AlignedFloats in;
    AlignedFloats out;
    AlignedFloats work;
};

void runFloor(benchmark::State& state, std::size_t n)
{
    Transform analysis(n);
    std::array<Transform, 4> voices = {Transform(n), Transform(n), Transform(n), Transform(n)};
    for (auto _ : state) {
        analysis.run(PFFFT_FORWARD);
        // The voices share one output and work area, as in the plugin.
        for (Transform& voice : voices) {
            pffft_transform_ordered(voice.plan.get(), voice.in.data(), voices[0].out.data(), voices[0].work.data(),
                                    PFFFT_BACKWARD);
        }
        benchmark::ClobberMemory();
    }
    state.counters["n"] = static_cast<double>(n);
}

}  // namespace

// Every whole-plugin figure is divided by the floor, so it gets more repetitions than the
// others: the least of them is what the table uses.
constexpr int kFloorRepetitions = 15;

void registerFloorBenchmarks()
{
    for (std::size_t n : {1280u, 1024u}) {
        const std::string name = "floor/n:" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State& state) { runFloor(state, n); })
            ->Repetitions(kFloorRepetitions)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace velmora::bench
