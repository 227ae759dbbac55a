// velmora_bench: Google Benchmark's runner over every group; scripts/bench.sh turns its JSON
// output into the table in the README.

#include <benchmark/benchmark.h>

#include "Registration.h"

int main(int argc, char** argv)
{
    velmora::bench::registerFloorBenchmarks();
    velmora::bench::registerStageBenchmarks();
    velmora::bench::registerPluginBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
