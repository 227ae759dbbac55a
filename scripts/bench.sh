#!/usr/bin/env bash
# Installs what is missing, builds the plugin and the benchmarks (Release), runs them and prints
# the performance table (Markdown, as in the README).
#
# Usage: bash scripts/bench.sh [--quick] [velmora_bench options...]
#   --quick   one short repetition of every case (about 30 s; figures are rougher)
#   other options go to velmora_bench, e.g. --benchmark_filter=plugin/rate:48000
# The results stay in build/bench-results/: bench.json (every repetition), console.txt
# (Google Benchmark's own report), memory.jsonl, table.md and panel-idle.md.
set -euo pipefail
cd "$(dirname "$0")/.."
command="bash scripts/bench.sh${*:+ $*}"

# Five repetitions, interleaved in random order so that the load of a shared machine spreads
# over every case alike; the table takes the least CPU time of the five.
# About two and a half minutes in all.
timing=(--benchmark_min_time=0.15 --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
if [ "${1:-}" = "--quick" ]; then
  shift
  timing=(--benchmark_min_time=0.03 --benchmark_repetitions=1)
fi

bash scripts/install-deps.sh
# The outside comparison: four instances of Debian's mono pitch shifter.
bash scripts/apt-install.sh rubberband-lv2
echo "bench: configuring build/ (Release)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "bench: building"
cmake --build build -j "${VELMORA_BUILD_JOBS:-4}" --target velmora velmora_bench velmora_memory >/dev/null

results=build/bench-results
mkdir -p "$results"
comparison="$(lv2ls | grep -m1 'rubberband#mono$' || true)"
[ -n "$comparison" ] || echo "bench: rubberband-lv2's mono shifter not found by lv2ls; its rows are left out"

echo "bench: running velmora_bench ${timing[*]} $*"
VELMORA_BENCH_COMPARISON_URI="$comparison" build/bench/velmora_bench "${timing[@]}" \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json "$@" >"$results/console.txt"
echo "bench: measuring memory per instance"
: >"$results/memory.jsonl"
for rate in 48000 96000; do build/bench/velmora_memory "$rate" 8 >>"$results/memory.jsonl"; done

python3 bench/print_table.py "$results/bench.json" "$results/memory.jsonl" "$command" | tee "$results/table.md"

# The panel's idle calls with nothing changing, under a private X server (a table of its own).
if cmake --build build -j "${VELMORA_BUILD_JOBS:-4}" --target velmora_ui velmora_panel_idle >/dev/null 2>&1; then
  echo "bench: the panel's idle calls"
  build/bench/velmora_panel_idle | tee "$results/panel-idle.md"
else
  echo "bench: the panel or its benchmark is not built here (Xvfb, X11 and cairo: scripts/install-deps.sh); left out"
fi
