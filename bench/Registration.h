#pragma once
// The benchmark groups of velmora_bench; each registers its cases with Google Benchmark.

namespace velmora::bench {

void registerFloorBenchmarks();   // one forward and four inverse transforms per block
void registerStageBenchmarks();   // steps of the block processor and the run loop, as a plain object
void registerPluginBenchmarks();  // the whole plugin through lilv, and the outside comparison

}  // namespace velmora::bench
