#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
echo "test: configuring build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
echo "test: building"
cmake --build build -j "$(nproc)"
echo "test: running every test"
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
