// Cost of each step of the block processor and of the per-sample run loop, on an instance
// driven as a plain C++ object in the steady state of a harmonic tone with four voices.
// Each single step is repeated on the same frame, so its figure is one block's worth of that step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "Registration.h"
#include "dsp/common/FloatEnvironment.h"
#include "plugin/HarmonizerPlugin.h"
#include "plugin/PortTable.h"

namespace velmora::bench {

namespace {

constexpr std::size_t kRate = 48000;

// An instance with every voice on, its control ports connected to storage it owns, run for
// a second of the tone so that the note is tracked and every voice sounds.
class SteadyInstance {
public:
    explicit SteadyInstance(bool economy) : plugin_(HarmonizerPlugin::create(static_cast<double>(kRate))), signal_(Signal::Tone, kRate)
    {
        for (std::size_t r = 0; r < kControlPortCount; ++r) {
            const std::string symbol = kPortTable[r].symbol;
            controls_[r] = kPortTable[r].defaultValue;
            if (symbol == "on4") controls_[r] = 1.0f;
            if (symbol == "economy") controls_[r] = economy ? 1.0f : 0.0f;
            plugin_->connectPort(static_cast<std::uint32_t>(kPortTable[r].index), &controls_[r]);
        }
        plugin_->connectPort(1, left_.data());
        plugin_->connectPort(2, right_.data());
        plugin_->activate();
        for (std::size_t done = 0; done < kRate; done += kBlockSize) run(kBlockSize);
    }

    void run(std::size_t count)
    {
        plugin_->connectPort(0, const_cast<float*>(signal_.next(count)));
        plugin_->run(static_cast<std::uint32_t>(count));
    }

    // Puts the next block of the tone where the run loop would have collected it.
    void collectBlock()
    {
        const float* block = signal_.next(kBlockSize);
        engine().writeInput(block, kBlockSize);
    }

    HarmonizerPlugin& plugin() { return *plugin_; }
    ShiftEngine& engine() { return plugin_->activeShiftEngine(); }

private:
    std::unique_ptr<HarmonizerPlugin> plugin_;
    std::array<float, kControlPortCount> controls_{};
    std::array<float, kMaxCall> left_{};
    std::array<float, kMaxCall> right_{};
    LoopedSignal signal_;
};

void setBlockCounters(benchmark::State& state, SteadyInstance& instance)
{
    state.counters["n"] = static_cast<double>(instance.engine().frameSize());
}

void analysis(benchmark::State& state, SteadyInstance& instance)
{
    ShiftEngine& engine = instance.engine();
    for (auto _ : state) {
        engine.pushBlock();
        engine.analyse();
        benchmark::ClobberMemory();
    }
}

void peakPicking(benchmark::State& state, SteadyInstance& instance)
{
    ShiftEngine& engine = instance.engine();
    for (auto _ : state) {
        engine.findPeaks();
        benchmark::ClobberMemory();
    }
}

void pitchEstimate(benchmark::State& state, SteadyInstance& instance)
{
    const ShiftEngine& engine = instance.engine();
    const PitchTracker& tracker = instance.plugin().tracker();
    for (auto _ : state) benchmark::DoNotOptimize(tracker.estimatePitch(engine.peaks(), engine.frameSize()));
}

// Voice 1 at the shift it plays on the tone (three semitones up).
void oneVoice(benchmark::State& state, SteadyInstance& instance)
{
    ShiftEngine& engine = instance.engine();
    for (std::size_t voice = 0; voice < kVoiceCount; ++voice) engine.setVoiceActive(voice, voice == 0);
    for (auto _ : state) {
        engine.renderVoices();
        benchmark::ClobberMemory();
    }
}

// All spectral work of one block on a fresh block of the tone, as the run loop calls it
// (the copy of the block is part of the figure).
void blockProcessor(benchmark::State& state, SteadyInstance& instance)
{
    HarmonizerPlugin& plugin = instance.plugin();
    for (auto _ : state) {
        instance.collectBlock();
        plugin.processBlock();
        benchmark::ClobberMemory();
    }
}

// The run loop without spectral work: 127-sample calls stop one sample short of the block
// boundary, and the fill position is put back before the next call. The voices keep playing
// the last real block. The table scales the figure to 128 samples.
void runLoop(benchmark::State& state, SteadyInstance& instance)
{
    constexpr std::size_t count = kBlockSize - 1;
    ShiftEngine& engine = instance.engine();
    for (auto _ : state) {
        instance.run(count);
        engine.setInputFill(0);
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = static_cast<double>(count);
}

using Stage = void (*)(benchmark::State&, SteadyInstance&);

struct StageCase {
    const char* name;
    Stage stage;
};

constexpr std::array<StageCase, 6> kStages = {{
    {"analysis", analysis},
    {"peaks", peakPicking},
    {"pitch", pitchEstimate},
    {"voice", oneVoice},
    {"block", blockProcessor},
    {"runloop", runLoop},
}};

}  // namespace

void registerStageBenchmarks()
{
    for (const StageCase& s : kStages) {
        for (bool economy : {false, true}) {
            const std::string name = std::string("stage/") + s.name + "/engine:" + (economy ? "economy" : "normal");
            const Stage stage = s.stage;
            benchmark::RegisterBenchmark(name.c_str(), [stage, economy](benchmark::State& state) {
                SteadyInstance instance(economy);
                // The steps run inside run() in the plugin, with denormals flushed.
                const ScopedFlushToZero flushToZero;
                stage(state, instance);
                setBlockCounters(state, instance);
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace velmora::bench
