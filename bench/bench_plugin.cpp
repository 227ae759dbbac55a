// Whole-plugin cost through the LV2 interface, loaded from the built bundle by lilv as a host
// loads it: every figure is the CPU time of run calls over a stretch of steady input, and
// the largest single call next to the mean. Also four instances of Debian's rubberband-lv2
// mono pitch shifter on the same input, the outside comparison for four voices.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "CallTimes.h"
#include "Registration.h"

namespace velmora::bench {

namespace {

// Audio per benchmark iteration: the same amount whatever the call size, so iterations of
// different call sizes compare directly.
constexpr std::size_t kIterationSamples = 1024;

struct PluginCase {
    std::size_t rate;
    bool economy;
    int voices;  // voices 1 ... voices on, the others off
    Signal input;
    std::size_t call;
};

std::string nameOf(const PluginCase& c)
{
    return "plugin/rate:" + std::to_string(c.rate) + "/engine:" + (c.economy ? "economy" : "normal") +
           "/voices:" + std::to_string(c.voices) + "/input:" + signalName(c.input) +
           "/call:" + std::to_string(c.call);
}

// Runs `seconds` of input so that the measurement starts in the steady state: voices faded
// in, the note tracked, or (on silence) the plugin idling.
template <typename Run> void warmUp(LoopedSignal& signal, std::size_t rate, std::size_t call, double seconds, Run run)
{
    const auto calls = static_cast<std::size_t>(seconds * static_cast<double>(rate)) / call;
    for (std::size_t i = 0; i < calls; ++i) run(signal.next(call), call);
}

// Times calls one by one after the measured loop, `seconds` of audio and at least 200 calls.
// The largest call and the 99.9th percentile are of every call timed for the case so far, over
// all its repetitions: the last repetition's figures are those of the whole run.
template <typename Run>
void reportCallTimes(benchmark::State& state, const std::string& name, LoopedSignal& signal, std::size_t rate,
                     std::size_t call, double seconds, Run run)
{
    const std::size_t calls = std::max<std::size_t>(200, static_cast<std::size_t>(seconds * static_cast<double>(rate)) / call);
    CallTimes times(calls);
    for (std::size_t i = 0; i < calls; ++i) {
        const float* input = signal.next(call);
        times.time([&] { run(input, call); });
    }
    static std::map<std::string, CallHistory> histories;
    CallHistory& history = histories[name];
    history.add(times);
    state.counters["call_mean_us"] = times.mean();
    state.counters["call_max_us"] = history.largest();
    state.counters["call_p999_us"] = history.percentile(0.999);
    state.counters["call_samples"] = static_cast<double>(history.size());
}

void setCommonCounters(benchmark::State& state, std::size_t rate, std::size_t call)
{
    state.counters["rate"] = static_cast<double>(rate);
    state.counters["call"] = static_cast<double>(call);
    state.counters["samples"] = static_cast<double>(kIterationSamples);
}

// A benchmark whose plugin cannot be loaded is reported as failed, and the others still run.
template <typename Body> void orSkip(benchmark::State& state, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void runVelmora(benchmark::State& state, const PluginCase& c)
{
    HostedPlugin plugin(pluginWorld(), VELMORA_URI, static_cast<double>(c.rate), kMaxCall);
    for (int v = 0; v < 4; ++v) plugin.setControl("on" + std::to_string(v + 1), v < c.voices ? 1.0f : 0.0f);
    plugin.setControl("economy", c.economy ? 1.0f : 0.0f);
    plugin.activate();
    LoopedSignal signal(c.input, c.rate);
    const auto run = [&](const float* input, std::size_t count) { plugin.run(input, count); };
    warmUp(signal, c.rate, c.call, 2.0, run);

    for (auto _ : state) {
        for (std::size_t done = 0; done < kIterationSamples; done += c.call) run(signal.next(c.call), c.call);
        benchmark::ClobberMemory();
    }
    setCommonCounters(state, c.rate, c.call);
    // Two seconds of audio: 3000 calls of 32 samples at 48 kHz a repetition.
    reportCallTimes(state, nameOf(c), signal, c.rate, c.call, 2.0, run);
}

// Four mono shifters at the shifts Velmora's default voices play on the tone (A in C major).
void runComparison(benchmark::State& state, const std::string& uri, std::size_t rate)
{
    constexpr std::size_t call = 128;
    constexpr std::array<float, 4> semitones = {3.0f, 7.0f, -12.0f, -5.0f};
    std::vector<std::unique_ptr<HostedPlugin>> shifters;
    for (float shift : semitones) {
        shifters.push_back(std::make_unique<HostedPlugin>(pluginWorld(), uri, static_cast<double>(rate), kMaxCall));
        if (shifters.back()->hasControl("semitones")) shifters.back()->setControl("semitones", shift);
        shifters.back()->activate();
    }
    LoopedSignal signal(Signal::Tone, rate);
    const auto run = [&](const float* input, std::size_t count) {
        for (auto& shifter : shifters) shifter->run(input, count);
    };
    warmUp(signal, rate, call, 2.0, run);

    for (auto _ : state) {
        for (std::size_t done = 0; done < kIterationSamples; done += call) run(signal.next(call), call);
        benchmark::ClobberMemory();
    }
    setCommonCounters(state, rate, call);
    reportCallTimes(state, "comparison/" + std::to_string(rate), signal, rate, call, 1.0, run);
}

std::vector<PluginCase> pluginCases()
{
    std::vector<PluginCase> cases;
    for (std::size_t rate : {44100u, 48000u, 96000u}) {
        for (bool economy : {false, true}) {
            for (int voices = 0; voices <= 4; ++voices) cases.push_back({rate, economy, voices, Signal::Tone, 128});
            cases.push_back({rate, economy, 4, Signal::Noise, 128});
            cases.push_back({rate, economy, 4, Signal::Silence, 128});
            cases.push_back({rate, economy, 4, Signal::Tone, 32});
            cases.push_back({rate, economy, 4, Signal::Tone, 1024});
        }
    }
    return cases;
}

}  // namespace

void registerPluginBenchmarks()
{
    for (const PluginCase& c : pluginCases()) {
        benchmark::RegisterBenchmark(nameOf(c).c_str(), [c](benchmark::State& state) { orSkip(state, [&] { runVelmora(state, c); }); })
            ->Unit(benchmark::kMicrosecond);
    }
    // The comparison's URI comes from scripts/bench.sh (lv2ls); without it the rows are left out.
    const char* uri = std::getenv("VELMORA_BENCH_COMPARISON_URI");
    if (uri == nullptr || *uri == '\0') return;
    const std::string comparison = uri;
    for (std::size_t rate : {44100u, 48000u, 96000u}) {
        const std::string name = "comparison/rate:" + std::to_string(rate) + "/instances:4/call:128";
        benchmark::RegisterBenchmark(name.c_str(), [comparison, rate](benchmark::State& state) {
            orSkip(state, [&] { runComparison(state, comparison, rate); });
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace velmora::bench
