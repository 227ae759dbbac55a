#!/usr/bin/env bash
# velmora-render under valgrind on every way out (tests/scripts/render_leaks.sh), with
# valgrind installed first. Needs the build of scripts/test.sh in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v valgrind >/dev/null || bash scripts/apt-install.sh valgrind
[ -x build/tools/velmora-render ] || { echo "check-render-leaks: build/ lacks velmora-render; run scripts/test.sh"; exit 1; }
bash tests/scripts/render_leaks.sh build .
