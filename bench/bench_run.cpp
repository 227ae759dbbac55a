// Cost of the plugin's run call on a harmonic tone: per 128-sample block, with the voices
// the default settings play (three) and with all four, in normal and economy mode.
// Real time at 48 kHz is 2.67 ms per 128 samples; the report's time per iteration is the
// cost of one block.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plugin/HarmonizerPlugin.h"
#include "plugin/PortTable.h"

namespace {

std::vector<float> harmonicTone(std::size_t count)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0.0;
        for (int k = 1; k <= 8; ++k) v += std::sin(6.283185307179586 * 220.0 * k * double(i) / 48000.0) / (k * 4.0);
        out[i] = static_cast<float>(v);
    }
    return out;
}

void runBlocks(benchmark::State& state, bool economy, bool allVoices)
{
    using namespace velmora;
    auto plugin = HarmonizerPlugin::create(48000.0);
    std::array<float, kControlPortCount> controls{};
    for (std::size_t r = 0; r < kControlPortCount; ++r) {
        controls[r] = kPortTable[r].defaultValue;
        if (allVoices && std::string(kPortTable[r].symbol) == "on4") controls[r] = 1.0f;
        if (economy && std::string(kPortTable[r].symbol) == "economy") controls[r] = 1.0f;
        plugin->connectPort(static_cast<std::uint32_t>(kPortTable[r].index), &controls[r]);
    }
    plugin->activate();
    const std::vector<float> input = harmonicTone(48000);
    std::vector<float> left(kBlockSize), right(kBlockSize);
    plugin->connectPort(1, left.data());
    plugin->connectPort(2, right.data());
    std::size_t at = 0;
    for (auto _ : state) {
        plugin->connectPort(0, const_cast<float*>(input.data() + at));
        plugin->run(kBlockSize);
        benchmark::DoNotOptimize(left.data());
        at = (at + kBlockSize) % (input.size() - kBlockSize);
    }
    state.SetItemsProcessed(state.iterations() * kBlockSize);
}

void BM_DefaultVoices(benchmark::State& s) { runBlocks(s, false, false); }
void BM_FourVoices(benchmark::State& s) { runBlocks(s, false, true); }
void BM_FourVoicesEconomy(benchmark::State& s) { runBlocks(s, true, true); }

}  // namespace

BENCHMARK(BM_DefaultVoices);
BENCHMARK(BM_FourVoices);
BENCHMARK(BM_FourVoicesEconomy);
BENCHMARK_MAIN();
