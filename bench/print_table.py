#!/usr/bin/env python3
"""Turns velmora_bench's JSON output and velmora_memory's lines into the Markdown tables of
the README: the goals, whole-plugin figures against the FFT floor measured in the same run,
the outside comparison, the stages and the memory per instance.

Every CPU time is the least over the repetitions of a case (the machine's load only ever adds
time); the largest single call and the 99.9th percentile of the calls are of every call timed
for the case over all its repetitions (the benchmark gathers them; its last repetition reports
them).

Usage: print_table.py BENCH_JSON MEMORY_JSONL [COMMAND]
"""
import json
import os
import platform
import sys

BLOCK = 128
GOAL_FLOOR_RATIO = {"normal": 1.65, "economy": 1.75}
GOAL_IDLE_SHARE = 0.02


def parse_name(name):
    """'plugin/rate:48000/engine:normal' -> ('plugin', {'rate': '48000', 'engine': 'normal'})."""
    group, *fields = name.split("/")
    keys = {}
    for field in fields:
        key, _, value = field.partition(":")
        keys[key] = value if value else True
    return group, keys


def machine():
    """Processor architecture, model and whether the machine is virtual, from /proc/cpuinfo."""
    model, virtual = "unknown processor", False
    try:
        for line in open("/proc/cpuinfo"):
            key, _, value = line.partition(":")
            if key.strip() == "model name" and model == "unknown processor":
                model = value.strip()
            if key.strip() == "flags" and "hypervisor" in value.split():
                virtual = True
    except OSError:
        pass
    return f"{'a virtual ' if virtual else 'an '}{platform.machine()} machine (processor: {model})"


def cpu_seconds(run):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return run["cpu_time"] * scale


def combine(repetitions):
    """One figure per case from its repetitions: least CPU time; the largest call and the 99.9th
    percentile of the whole run, from the repetition that had seen every timed call."""
    best = dict(min(repetitions, key=cpu_seconds))
    if "call_mean_us" in best:
        best["call_mean_us"] = min(r["call_mean_us"] for r in repetitions)
        whole = max(repetitions, key=lambda r: r.get("call_samples", 0))
        best["call_max_us"] = whole["call_max_us"]
        best["call_p999_us"] = whole.get("call_p999_us", whole["call_max_us"])
        best["call_samples"] = whole.get("call_samples", 0)
    best["repetitions_measured"] = len(repetitions)
    return best


def load(path):
    """The context and one combined run per case name, in the order the cases were registered."""
    with open(path) as f:
        data = json.load(f)
    by_name = {}
    for run in data["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        by_name.setdefault(run.get("run_name", run["name"]), []).append(run)
    return data["context"], {name: combine(reps) for name, reps in by_name.items()}


def fmt(value, digits=3):
    """Three significant figures, without exponents."""
    if value == 0:
        return "0"
    magnitude = len(str(int(abs(value)))) if abs(value) >= 1 else 0
    return f"{value:.{max(digits - magnitude, 0)}f}"


def per_block_us(run):
    """CPU microseconds per 128 samples of audio."""
    return cpu_seconds(run) * 1e6 * BLOCK / run["samples"]


def cpu_per_audio_second(run):
    return cpu_seconds(run) / (run["samples"] / run["rate"])


def mean_call_us(run):
    return cpu_seconds(run) * 1e6 * run["call"] / run["samples"]


def plugin_columns(run, floor_us):
    """The ratio to the floor first (it carries over from machine to machine), then what holds on
    this machine: instances per core (× real time), CPU time per second of audio, call times."""
    share = cpu_per_audio_second(run)
    return [fmt(per_block_us(run) / floor_us, 2), fmt(1.0 / share), f"{fmt(share * 1e3)} ms",
            fmt(mean_call_us(run)), fmt(run["call_p999_us"]), fmt(run["call_max_us"])]


PLUGIN_COLUMNS = ["× floor", "instances per core (× real time)", "CPU per s of audio", "mean µs per call",
                  "99.9th percentile µs per call", "largest µs per call"]


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def khz(rate):
    return f"{int(rate) / 1000:g} kHz"


def plugin_order(keys):
    """Rate, engine, then the voice counts on the tone, noise, silence and the other call sizes."""
    call = int(keys["call"])
    kind = 0 if call == BLOCK and keys["input"] == "tone" else \
        1 if keys["input"] == "noise" else 2 if keys["input"] == "silence" else 3
    return int(keys["rate"]), keys["engine"] != "normal", kind, call, int(keys["voices"])


class Results:
    def __init__(self, runs):
        self.floor_us = {}
        self.unordered_floor_us = {}
        self.stages = {}
        self.plugin = []
        self.comparison = {}
        for name, run in runs.items():
            group, keys = parse_name(name)
            if group == "floor":
                floors = self.unordered_floor_us if keys.get("order") == "unordered" else self.floor_us
                floors[{"1280": "normal", "1024": "economy"}[keys["n"]]] = cpu_seconds(run) * 1e6
            elif group == "stage":
                self.stages[(name.split("/")[1], keys["engine"])] = run
            elif group == "plugin":
                self.plugin.append((keys, run))
            elif group == "comparison":
                self.comparison[int(keys["rate"])] = run
        self.plugin.sort(key=lambda case: plugin_order(case[0]))

    def velmora(self, rate=48000, engine="normal", voices=4, signal="tone", call=128):
        for keys, run in self.plugin:
            if (int(keys["rate"]), keys["engine"], int(keys["voices"]), keys["input"], int(keys["call"])) == \
                    (rate, engine, voices, signal, call):
                return run
        return None


def goals(results):
    rows = []
    for engine, label in (("normal", "4 voices"), ("economy", "4 voices, economy (its own 1024-point floor)")):
        run, floor = results.velmora(engine=engine), results.floor_us.get(engine)
        if run and floor:
            ratio = per_block_us(run) / floor
            goal = GOAL_FLOOR_RATIO[engine]
            unordered = results.unordered_floor_us.get(engine)
            # Three figures: the goals lie a few hundredths apart.
            against = f", {fmt(per_block_us(run) / unordered)} × the unordered floor" if unordered else ""
            rows.append([label, f"{fmt(ratio)} × floor ({fmt(per_block_us(run))} µs per block{against})",
                         f"≤ {goal} × floor", "met" if ratio <= goal else "not met"])
    for engine, label in (("normal", "idle on silence"), ("economy", "idle on silence, economy")):
        idle, busy = results.velmora(engine=engine, signal="silence"), results.velmora(engine=engine)
        if idle and busy:
            share = cpu_seconds(idle) / cpu_seconds(busy)
            rows.append([label, f"{fmt(share * 100, 2)} % of 4 voices", f"≤ {GOAL_IDLE_SHARE * 100:g} %",
                         "met" if share <= GOAL_IDLE_SHARE else "not met"])
    for engine in ("normal", "economy"):
        run = results.velmora(engine=engine, call=32)
        if run:
            rows.append([f"32-sample calls, 4 voices{', economy' if engine == 'economy' else ''}: worst call",
                         f"largest {fmt(run['call_max_us'])} µs, 99.9th percentile {fmt(run['call_p999_us'])} µs, "
                         f"mean {fmt(mean_call_us(run))} µs (of {int(run['call_samples']):,} calls)",
                         f"a call lasts {fmt(32 / 48000 * 1e6)} µs", ""])
    if not rows:
        return []
    return ["Goals (48 kHz, 128-sample calls, the steady tone):", "",
            table(["job", "measured", "goal", "status"], rows), ""]


def instances_per_core(results):
    rows = []
    for engine, label in (("normal", "4 voices"), ("economy", "4 voices, economy")):
        row = [label]
        for rate in (48000, 96000):
            run = results.velmora(rate=rate, engine=engine)
            row.append(fmt(1.0 / cpu_per_audio_second(run)) if run else "")
        if any(row[1:]):
            rows.append(row)
    if not rows:
        return []
    return ["Instances per core (the steady tone in 128-sample calls; one instance's CPU time on one core of "
            "this machine, so a host's own work and many instances sharing the caches leave fewer):", "",
            table(["job", "48 kHz", "96 kHz"], rows), ""]


def floor_lines(results):
    normal, economy = results.floor_us.get("normal"), results.floor_us.get("economy")
    if normal is None or economy is None:
        return []
    per_second = ", ".join(f"{fmt(normal * rate / BLOCK / 1e3)} ms at {khz(rate)}" for rate in (44100, 48000, 96000))
    lines = [f"FFT floor: one forward and four inverse real transforms per 128 samples, with the PFFFT library "
            f"the plugin links (same source, same compiler flags): **{fmt(normal)} µs** for N = 1280, "
            f"**{fmt(economy)} µs** for N = 1024 (economy). The engine does not depend on the sample rate, "
            f"so the floor per 128 samples is the same at every rate; per second of audio it is {per_second} "
            f"(N = 1280). Every × floor below is per 128 samples, against the floor of the same engine."]
    unordered = results.unordered_floor_us
    if "normal" in unordered and "economy" in unordered:
        lines[-1] += (f" The same transforms in PFFFT's own layout, without its reordering pass (the least any "
                      f"arrangement of the spectra could cost): {fmt(unordered['normal'])} µs for N = 1280, "
                      f"{fmt(unordered['economy'])} µs for N = 1024; the goals are read against the ordered floor.")
    return lines + [""]


def plugin_table(results):
    rows = []
    for keys, run in results.plugin:
        rows.append([khz(keys["rate"]), keys["engine"], keys["voices"], keys["input"], keys["call"]]
                    + plugin_columns(run, results.floor_us[keys["engine"]]))
    if not rows:
        return []
    header = ["rate", "engine", "voices", "input", "call"] + PLUGIN_COLUMNS
    return ["Whole plugin through lilv, loaded from the built bundle (steady input after 2 s; CPU time of "
            "`run`; the mean call is that time divided by the calls; the 99.9th percentile and the largest call "
            "are of the thread CPU times of single calls, 2 s of audio at every run of the case, all runs "
            "together, less the cost of reading the clock):",
            "", table(header, rows), ""]


def comparison_table(results):
    if not results.comparison:
        return []
    rows = []
    for rate, run in sorted(results.comparison.items()):
        own = results.velmora(rate=rate)
        if own:
            rows.append([khz(rate), "Velmora, 4 voices"] + plugin_columns(own, results.floor_us["normal"]) + ["1"])
        ratio = fmt(cpu_seconds(run) / cpu_seconds(own), 2) if own else "?"
        rows.append([khz(rate), "4 × rubberband-lv2 mono shifter"]
                    + plugin_columns(run, results.floor_us["normal"]) + [ratio])
    header = ["rate", "job"] + PLUGIN_COLUMNS + ["× Velmora 4 voices"]
    return ["Four instances of Debian's `rubberband-lv2` mono pitch shifter (shifts +3, +7, −12 and −5 "
            "semitones, other controls at their defaults) through lilv on the same tone in 128-sample calls, "
            "beside Velmora's four voices (× floor against the 1280-point floor; the shifters' single calls timed "
            "over 1 s of audio per repetition):", "", table(header, rows), ""]


STAGES = [("analysis", "analysis: framing, window, forward FFT, power"), ("peaks", "peak picking"),
          ("pitch", "pitch estimate"), ("voice", "one voice's resynthesis"),
          ("block", "whole block processor, 4 voices"), ("runloop", "run loop without spectral work, 4 voices")]


def stage_table(results):
    rows = []
    for key, label in STAGES:
        row = [label]
        for engine in ("normal", "economy"):
            run = results.stages.get((key, engine))
            if run is None:
                row += ["", ""]
                continue
            us = cpu_seconds(run) * 1e6 * (BLOCK / run["samples"] if "samples" in run else 1.0)
            row += [fmt(us), fmt(us / results.floor_us[engine], 2)]
        if any(row[1:]):
            rows.append(row)
    if not rows:
        return []
    return ["Stages, calling the instance as a plain C++ object at 48 kHz on the tone with four voices "
            "(per block of 128 samples):", "",
            table(["stage", "µs (N = 1280)", "× floor", "µs (N = 1024, economy)", "× floor"], rows), ""]


def memory_table(memory):
    if not memory:
        return []
    rows = []
    for m in sorted(memory, key=lambda m: m["rate"]):
        rows.append([khz(m["rate"]), f"{m['resident_bytes']:,}", f"{m['requested_bytes']:,}",
                     fmt(m["resident_bytes"] / m["requested_bytes"], 3), f"{m['heap_bytes']:,}",
                     m["allocations_while_running"]])
    return [f"Memory per instance ({memory[0]['instances']} instances through lilv, each activated and run for "
            "1 s with four voices): growth of the process's resident memory; the sum of the array sizes (every "
            "allocation instantiation asks for: arrays, the instance record, PFFFT's plans); the heap the "
            "allocator handed out; allocations made by activate and run of all instances.", "",
            table(["rate", "resident bytes", "sum of array sizes", "resident ÷ arrays", "heap bytes",
                   "allocations while running"], rows), ""]


def heading(context, runs, command):
    counts = {name.split("/")[0]: r.get("repetitions_measured", 1) for name, r in runs.items()}
    repetitions = counts.get("plugin", 1)
    floor = counts.get("floor", repetitions)
    load_start = context.get("load_avg", [0.0])[0]
    how = (f"the least CPU time of {repetitions} interleaved repetitions per case ({floor} for the floor), the "
           "largest call and the 99.9th percentile of all calls timed in every repetition" if repetitions > 1
           else "one repetition per case (quick mode)")
    return [f"Measured {context['date'][:16].replace('T', ' ')} UTC with `{command}` on {machine()}, "
            f"{context['num_cpus']} cores at {context['mhz_per_cpu']} MHz, shared with other work (load average "
            f"{fmt(load_start, 2)} at the start, {fmt(os.getloadavg()[0], 2)} at the end); {how}.", ""]


def main():
    context, runs = load(sys.argv[1])
    memory = [json.loads(line) for line in open(sys.argv[2]) if line.strip()]
    command = sys.argv[3] if len(sys.argv) > 3 else "bash scripts/bench.sh"
    results = Results(runs)
    out = heading(context, runs, command) + floor_lines(results) + goals(results) + instances_per_core(results) \
        + plugin_table(results) \
        + comparison_table(results) + stage_table(results) + memory_table(memory)
    print("\n".join(out).rstrip())


if __name__ == "__main__":
    main()
