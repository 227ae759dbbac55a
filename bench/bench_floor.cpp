// The FFT floor, timed: one forward and four inverse transforms per block (FftFloor.h).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "FftFloor.h"
#include "Registration.h"

namespace velmora::bench {

namespace {

void runFloor(benchmark::State& state, std::size_t n)
{
    FftFloor floor(n);
    for (auto _ : state) {
        floor.runBlock<true>();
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
