#!/usr/bin/env python3
"""Instructions per steady 128-sample block, counted exactly on x86-64 (callgrind) and on
AArch64 (qemu-user's execution log read by velmora_count_trace), for the FFT floor and for the
plugin; and where the instructions of the four-voice block go, stage by stage.

Each job runs twice, for K and for 2K counted blocks after the same warm-up; the difference of
the two counts of the whole process, divided by K, is one steady block. Addresses are mapped to
the innermost function (inlined ones included) that the build's debug information names, and
functions to stages with the table STAGES below. Instructions in the C library (memcpy, memset,
the maths functions) count for the stage of the code that called them.

scripts/count-instructions.sh builds what this needs and runs it; see there for the options.
"""
import argparse
import concurrent.futures
import datetime
import os
import pickle
import re
import subprocess
import sys
import tempfile

RATE = 48000

# Stages of the block, each a list of patterns for a function, written `NAME @ FILE` (the file
# it is defined in). An address belongs to the stage of the innermost function, inlined or not,
# that matches some pattern; addresses of functions that match none (small helpers, the host)
# go up their inline chain, and what is left is "the rest".
STAGES = [
    ("FFTs", [r"^pffft_", r"^rfft[fb]", r"^rad[fb][2-5]_ps", r"^pass[fb]?[2-5]_ps", r"^passf[2-5]_ps",
              r"^pffft_real_", r"^reversed_copy", r"^unreversed_copy", r"^pffft_zreorder", r"^pffft_cplx_"]),
    ("analysis window and power", [r"ShiftEngine::pushBlock", r"ShiftEngine::analyse", r"windowInto", r"powerOf",
                                   r"dropUnanalysableSamples"]),
    ("peak scan", [r"ShiftEngine::scanPeaks"]),
    ("peak cross products and arctangent", [r"ShiftEngine::findPeaks", r"[Aa]tan2"]),
    ("pitch", [r"PitchTracker::"]),
    ("sine and cosine", [r"[Ss]inCos", r"turnsByVoice"]),
    ("region rotation", [r"rotate\w*Region", r"rotateSlot", r"rotateStretch", r"rotate\w*Band", r"rotateFirstSlot",
                         r"mapRegions", r"loadSlot", r"pickTurns", r"slotPick"]),
    ("rotation bookkeeping", [r"ShiftEngine::renderVoices", r"RotationHistory::", r"keepHistoriesOfVoicesLeftOut", r"gatherLastRotations",
                              r"advanceRotations", r"orderByLimit", r"recordHistories", r"VoiceShifter::beginFrame"]),
    ("read-out", [r"readOut"]),
    ("overlap-add", [r"VoiceShifter::finishFrame", r"makeRoomForFrame"]),
    ("run loop", [r"HarmonizerPlugin::run\b", r"HarmonizerPlugin::processSamples", r"HarmonizerPlugin::mixStretch",
                  r"mixVoice", r"mixTaps", r"mixInPlace", r"weighInput", r"dryStretch", r"crossfadeStretch",
                  r"followPan", r"prefetch", r"HarmonizerPlugin::updateControls", r"SilenceGate",
                  r"trailingSilence", r"firstLoud", r"quietChunk", r"^\(anonymous namespace\)::run\(",
                  r"@ .*plugin/(RunLoop|VoiceMix|SilenceScan)\.cpp:"]),
]
REST = "the rest"
STAGE_PATTERNS = [(name, re.compile("|".join(patterns))) for name, patterns in STAGES]


def stage_of(chain):
    """The stage of an inline chain of function names, innermost first."""
    for function in chain:
        for name, pattern in STAGE_PATTERNS:
            if pattern.search(function):
                return name
    return REST


class Arch:
    def __init__(self, name, build, addr2line, readelf="readelf"):
        self.name = name
        self.build = os.path.abspath(build)
        self.addr2line = addr2line
        self.readelf = readelf
        self.host = os.path.join(self.build, "bench", "velmora_count")
        self.plugin = os.path.join(self.build, "lv2", "velmora.lv2", "velmora.so")


def text_range(readelf, path):
    """(start, end) of the .text section, as addresses of the ELF file."""
    out = subprocess.run([readelf, "-SW", path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == ".text":
            start, size = int(fields[3], 16), int(fields[5], 16)
            return start, start + size
    raise RuntimeError(f"no .text section in {path}")


def objects_of(stdout):
    """{realpath: load address} from the host's `object ADDRESS PATH` lines."""
    objects = {}
    for line in stdout.splitlines():
        if line.startswith("object "):
            _, address, path = line.split(" ", 2)
            objects[path] = int(address, 16)
    return objects


class Job:
    """One measurement: the host's arguments before the block count, and how it is labelled."""

    def __init__(self, kind, args, label):
        self.kind = kind      # "floor" or "plugin"
        self.args = args
        self.label = label


def host_args(arch, job, blocks):
    # The block count is written with a fixed width, so that the two runs' command lines (and
    # with them the start-up work) have the same length.
    args = [job.kind] + [arch.plugin if a == "{plugin}" else a for a in job.args] + [f"{blocks:06d}"]
    return [arch.host] + args


def tracked_objects(arch, job):
    """The objects whose code is told apart by address: the host and the plugin."""
    paths = [arch.host] + ([arch.plugin] if job.kind == "plugin" else [])
    return [os.path.realpath(p) for p in paths]


def calling_objects(arch, job):
    """The objects whose calls into other code count at the call site: the plugin, whose calls
    (memcpy, memset, the maths functions) never lead back into counted code, as the host's
    start-up does (main is called from the C library)."""
    return [os.path.realpath(arch.plugin)] if job.kind == "plugin" else []


def run_callgrind(arch, job, blocks, work):
    out = os.path.join(work, f"callgrind.{os.getpid()}.{id(job)}.{blocks}")
    command = ["valgrind", "--tool=callgrind", "--dump-instr=yes", "--compress-strings=no", "--compress-pos=no",
               f"--callgrind-out-file={out}"] + host_args(arch, job, blocks)
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{result.stderr[-2000:]}")
    tracked = {path: text_range(arch.readelf, path) for path in tracked_objects(arch, job)}
    counts = parse_callgrind(out, tracked, calling_objects(arch, job))
    os.remove(out)
    return counts


def parse_callgrind(path, tracked, callers):
    """Total and {(object, address): instructions} of a callgrind profile with one event (Ir).
    Addresses there are the objects' own; a call from the code of `callers` into untracked code
    counts its inclusive cost at the call site."""
    def inside(obj, address):
        text = tracked.get(obj)
        return text is not None and text[0] <= address < text[1]

    counts = {}
    total = None
    obj = None
    called_obj = None
    call_target = None
    with open(path) as f:
        for line in f:
            c = line[0]
            if c == "0":
                fields = line.split()
                address, cost = int(fields[0], 16), int(fields[-1])
                if call_target is not None:
                    target_obj, target = call_target
                    if obj in callers and inside(obj, address) and not inside(target_obj, target):
                        key = (obj, address)
                        counts[key] = counts.get(key, 0) + cost
                    call_target = None
                elif inside(obj, address):
                    key = (obj, address)
                    counts[key] = counts.get(key, 0) + cost
            elif line.startswith("ob="):
                obj = os.path.realpath(line[3:].strip()) if line[3:].strip() != "???" else "???"
            elif line.startswith("cob="):
                called_obj = os.path.realpath(line[4:].strip())
            elif line.startswith("calls="):
                target = int(line.split()[1], 16)
                call_target = (called_obj if called_obj is not None else obj, target)
                called_obj = None
            elif line.startswith("fn="):
                called_obj = None
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
    if total is None:
        raise RuntimeError(f"no total in {path}")
    return total, counts


def run_qemu(arch, job, blocks, work, counter):
    command = host_args(arch, job, blocks)
    emulator = ["qemu-aarch64", "-L", "/"]
    # A run without the log first: the objects' load addresses, which the reader needs up front.
    plain = subprocess.run(emulator + command, capture_output=True, text=True)
    if plain.returncode != 0:
        raise RuntimeError(f"{' '.join(emulator + command)} failed:\n{plain.stderr[-2000:]}")
    objects = objects_of(plain.stdout)
    ranges = []
    tracked = tracked_objects(arch, job)
    loaded = {os.path.realpath(p) if p != "[main]" else os.path.realpath(arch.host): base for p, base in objects.items()}
    texts = {}
    for path in tracked:
        if path not in loaded:
            raise RuntimeError(f"{path} not among the loaded objects of {' '.join(command)}")
        start, end = text_range(arch.readelf, path)
        texts[path] = (loaded[path], start, end)
        ranges.append(f"{loaded[path] + start:#x}-{loaded[path] + end:#x}")

    tag = f"{os.getpid()}.{id(job)}.{blocks}"
    fifo = os.path.join(work, f"log.{tag}")
    summary = os.path.join(work, f"counts.{tag}")
    os.mkfifo(fifo)
    reader = subprocess.Popen([counter, fifo, summary] + ranges, stderr=subprocess.PIPE, text=True)
    logged = subprocess.run(emulator + ["-singlestep", "-d", "nochain,exec", "-D", fifo] + command,
                            capture_output=True, text=True)
    _, reader_errors = reader.communicate()
    os.remove(fifo)
    if logged.returncode != 0 or reader.returncode != 0:
        raise RuntimeError(f"counting {' '.join(command)} failed:\n{logged.stderr[-2000:]}{reader_errors}")
    if objects_of(logged.stdout) != objects:
        raise RuntimeError(f"{' '.join(command)}: the objects moved between the plain and the logged run")

    total = None
    counts = {}
    with open(summary) as f:
        for line in f:
            kind, *rest = line.split()
            if kind == "total":
                total = int(rest[0])
            elif kind == "other_lines":
                raise RuntimeError(f"{' '.join(command)}: {rest[0]} lines of the log are not execution records")
            elif kind in ("self", "called"):
                address, count = int(rest[0], 16), int(rest[1])
                for path, (base, start, end) in texts.items():
                    if base + start <= address < base + end:
                        key = (path, address - base)
                        counts[key] = counts.get(key, 0) + count
                        break
    os.remove(summary)
    return total, counts


def measure(arch, job, blocks, work, counter):
    """Instructions of one steady block: (per block, {(object, address): per block})."""
    runner = run_callgrind if arch.name == "x86-64" else (lambda a, j, b, w: run_qemu(a, j, b, w, counter))
    total_once, counts_once = runner(arch, job, blocks, work)
    total_twice, counts_twice = runner(arch, job, 2 * blocks, work)
    per_address = {}
    for key in set(counts_once) | set(counts_twice):
        difference = counts_twice.get(key, 0) - counts_once.get(key, 0)
        if difference:
            per_address[key] = difference / blocks
    return (total_twice - total_once) / blocks, per_address


def functions_of(arch, obj, addresses):
    """{address: inline chain of function names, innermost first} from the debug information."""
    if not addresses:
        return {}
    chains = {}
    listing = "\n".join(f"{a:#x}" for a in sorted(addresses)) + "\n"
    out = subprocess.run([arch.addr2line, "-a", "-f", "-i", "-C", "-e", obj], input=listing, capture_output=True,
                         text=True, check=True).stdout
    # -a: each address on a line of its own, then (function, file and line) pairs, innermost first.
    address = None
    lines = out.splitlines()
    i = 0
    while i < len(lines):
        if re.fullmatch(r"0x[0-9a-f]+", lines[i]):
            address = int(lines[i], 16)
            chains[address] = []
            i += 1
        else:
            where = lines[i + 1] if i + 1 < len(lines) else "??:0"
            chains[address].append(f"{lines[i]} @ {where}")
            i += 2
    return chains


def stages_of(arch, per_address, total):
    """{stage: instructions per block}, the rest being the total less everything attributed."""
    by_object = {}
    for (obj, address), count in per_address.items():
        by_object.setdefault(obj, {})[address] = count
    stages = {name: 0.0 for name, _ in STAGES}
    stages[REST] = 0.0
    attributed = 0.0
    unmatched = {}
    for obj, counts in by_object.items():
        chains = functions_of(arch, obj, counts)
        for address, count in counts.items():
            chain = chains.get(address) or ["??"]
            stage = stage_of(chain)
            stages[stage] += count
            attributed += count
            if stage == REST:
                outermost = chain[-1].split(" @ ")[0]
                unmatched[outermost] = unmatched.get(outermost, 0) + count
    stages[REST] += total - attributed
    return stages, unmatched


def version(command, pattern):
    """The version a tool prints of itself, as `pattern` finds it in its first line."""
    try:
        first = subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "?"
    found = re.search(pattern, first)
    return found.group(1) if found else first.strip()


def heading(options):
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
    gxx = version(["g++", "--version"], r"(\d+\.\d+\.\d+)")
    cross = version(["aarch64-linux-gnu-g++", "--version"], r"(\d+\.\d+\.\d+)")
    valgrind = version(["valgrind", "--version"], r"valgrind-(\S+)")
    qemu = version(["qemu-aarch64", "--version"], r"version (.*)")
    return (f"Counted {when} UTC with `bash scripts/count-instructions.sh{' --ci' if options.ci else ''}`: "
            f"K = {options.blocks} blocks after {options.warm_up} blocks of warm-up, 48 kHz; x86-64 built with "
            f"g++ {gxx} and counted with valgrind {valgrind} (callgrind); AArch64 built with "
            f"aarch64-linux-gnu-g++ {cross} and counted with qemu-aarch64 {qemu}.")


def fmt_count(value):
    return f"{round(value):,}"


def fmt_ratio(value):
    return f"{value:.2f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--native-build", required=True)
    parser.add_argument("--cross-build", required=True)
    parser.add_argument("--blocks", type=int, default=100, help="K: the runs count K and 2K blocks")
    parser.add_argument("--warm-up", type=int, default=50, help="blocks before the counted ones")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--ci", action="store_true", help="only the floors and four voices; check the bound")
    parser.add_argument("--save", help="keep the counts in this file")
    parser.add_argument("--load", help="print the tables from counts kept with --save, counting nothing")
    parser.add_argument("--bound", type=float, default=2.3,
                        help="--ci fails when the AArch64 four-voice block exceeds this many floors")
    options = parser.parse_args()

    arches = [Arch("x86-64", options.native_build, "addr2line"),
              Arch("AArch64", options.cross_build, "aarch64-linux-gnu-addr2line")]
    counter = os.path.join(options.native_build, "bench", "velmora_count_trace")
    warm = str(options.warm_up)

    floors = [("normal", "1280"), ("economy", "1024")]
    jobs = []
    for engine, n in floors:
        jobs.append(Job("floor", [n, "ordered"], ("floor", engine, "ordered")))
        if not options.ci:
            jobs.append(Job("floor", [n, "unordered"], ("floor", engine, "unordered")))
    plugin_cases = [(e, 4, "tone") for e in ("normal", "economy")] if options.ci else \
        [(e, v, s) for e in ("normal", "economy") for s in ("tone", "noise") for v in range(5)]
    for engine, voices, signal in plugin_cases:
        jobs.append(Job("plugin", ["{plugin}", engine, str(voices), signal, warm],
                        ("plugin", engine, voices, signal)))

    # The slowest first: emulated four-voice jobs take longest.
    tasks = [(arch, job) for job in jobs for arch in arches]
    tasks.sort(key=lambda t: (t[0].name != "AArch64", t[1].kind != "plugin", -(t[1].label[2] if t[1].kind == "plugin" else 0)))
    results = {}
    if options.load:
        with open(options.load, "rb") as f:
            counted_heading, results = pickle.load(f)
        tasks = []
    else:
        counted_heading = heading(options)
    with tempfile.TemporaryDirectory(prefix="velmora-count-") as work, \
            concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = {pool.submit(measure, arch, job, options.blocks, work, counter): (arch, job)
                   for arch, job in tasks}
        for future in concurrent.futures.as_completed(futures):
            arch, job = futures[future]
            results[(arch.name, job.label)] = future.result()
            print(f"count: {arch.name} {' '.join(str(x) for x in job.label)}: {fmt_count(results[(arch.name, job.label)][0])}",
                  file=sys.stderr)

    if options.save:
        with open(options.save, "wb") as f:
            pickle.dump((counted_heading, results), f)

    def per_block(arch_name, label):
        return results[(arch_name, label)][0]

    def floor_of(arch_name, engine):
        return per_block(arch_name, ("floor", engine, "ordered"))

    rows = []
    for engine, n in floors:
        for layout in ("ordered", "unordered"):
            label = ("floor", engine, layout)
            if (arches[0].name, label) not in results:
                continue
            row = [f"FFT floor, N = {n}{', unordered' if layout == 'unordered' else ''}", "", ""]
            for arch in arches:
                value = per_block(arch.name, label)
                row += [fmt_count(value), fmt_ratio(value / floor_of(arch.name, engine))]
            rows.append(row)
    for engine, voices, signal in plugin_cases:
        label = ("plugin", engine, voices, signal)
        row = [engine, voices, signal]
        for arch in arches:
            value = per_block(arch.name, label)
            row += [fmt_count(value), fmt_ratio(value / floor_of(arch.name, engine))]
        rows.append(row)
    print(counted_heading)
    print()
    header = ["engine", "voices", "input"]
    for arch in arches:
        header += [f"{arch.name} instructions", "× floor"]
    print(table(header, rows))

    if not options.ci:
        print()
        stage_rows = {}
        for engine in ("normal", "economy"):
            for arch in arches:
                total, per_address = results[(arch.name, ("plugin", engine, 4, "tone"))]
                stages, unmatched = stages_of(arch, per_address, total)
                stage_rows[(engine, arch.name)] = (stages, total)
                top = sorted(unmatched.items(), key=lambda kv: -kv[1])[:8]
                print(f"count: {arch.name} {engine}: the rest holds " +
                      ", ".join(f"{name} {fmt_count(count)}" for name, count in top), file=sys.stderr)
        header = ["stage (4 voices, tone)"]
        for engine in ("normal", "economy"):
            suffix = "" if engine == "normal" else ", economy"
            header += [f"x86-64{suffix}", f"AArch64{suffix}", "AArch64 ÷ x86-64"]
        rows = []
        for name in [n for n, _ in STAGES] + [REST, "whole block"]:
            row = [name]
            for engine in ("normal", "economy"):
                values = []
                for arch in arches:
                    stages, total = stage_rows[(engine, arch.name)]
                    values.append(total if name == "whole block" else stages[name])
                row += [fmt_count(values[0]), fmt_count(values[1]),
                        fmt_ratio(values[1] / values[0]) if values[0] >= 1 else ""]
            rows.append(row)
        print(table(header, rows))

    if options.ci:
        ratio = per_block("AArch64", ("plugin", "normal", 4, "tone")) / floor_of("AArch64", "normal")
        if ratio > options.bound:
            print(f"count: FAIL the AArch64 four-voice block takes {ratio:.2f} × its floor, above {options.bound}",
                  file=sys.stderr)
            return 1
        print(f"count: the AArch64 four-voice block takes {ratio:.2f} × its floor (bound {options.bound})",
              file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
