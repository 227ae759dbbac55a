// The FFT floor, timed: one forward and four inverse transforms per block (FftFloor.h).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "FftFloor.h"
#include "Registration.h"

namespace velmora::bench {

namespace {

template <bool Ordered>
void runFloor(benchmark::State& state, std::size_t n)
{
    FftFloor floor(n);
    for (auto _ : state) {
        floor.runBlock<Ordered>();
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
    // The ordered floor is the one the goals are read against; the unordered one (PFFFT's
    // internal layout, no reordering pass) is the least any arrangement of the spectrum could cost.
    for (std::size_t n : {1280u, 1024u}) {
        const std::string name = "floor/n:" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State& state) { runFloor<true>(state, n); })
            ->Repetitions(kFloorRepetitions)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/order:unordered").c_str(),
                                     [n](benchmark::State& state) { runFloor<false>(state, n); })
            ->Repetitions(kFloorRepetitions)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace velmora::bench
