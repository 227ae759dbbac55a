#!/usr/bin/env bash
# Cross-builds everything (bundle, velmora-render, tests) for 64-bit Arm Linux with Debian's
# cross toolchain, after installing it and the arm64 libraries from Debian's archive.
# The tests then run on this machine through user-mode emulation:
#   ctest --test-dir build-aarch64
#
# Usage: bash scripts/cross-build.sh [BUILD_DIR] [CMAKE_OPTION...]   (BUILD_DIR: build-aarch64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-aarch64}
shift $(( $# > 0 ? 1 : 0 ))

bash scripts/install-cross-deps.sh

# The PFFFT tarball of the native build serves this one too.
cache=()
[ -d build/_deps/pffft ] && cache=(-DVELMORA_PFFFT_CACHE_DIR="$PWD/build/_deps/pffft")
echo "cross-build: configuring $build"
cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_BENCHMARKS=OFF "${cache[@]}" "$@" >/dev/null
echo "cross-build: building $build"
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
echo "cross-build: done; file $build/lv2/velmora.lv2/velmora.so:"
file -b "$build/lv2/velmora.lv2/velmora.so" 2>/dev/null || true
