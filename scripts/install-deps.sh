#!/usr/bin/env bash
# Installs what Velmora needs on Debian 12, skipping what is there. apt's own output goes to a
# log file that is shown only when apt fails (scripts/apt-install.sh), so each step is a line.
#
# Usage: bash scripts/install-deps.sh [demo]
#   (none)  everything that building, testing, benchmarking and the demo need
#   demo    only what scripts/demo.sh needs: building the plugin and velmora-render, and
#           Python with numpy and matplotlib for the figure
set -euo pipefail
profile=${1:-all}

# Tools count as present when their command is found, wherever they came from; libraries
# and data when their Debian package is installed.
declare -A tools=([cmake]=cmake [g++]=g++ [make]=make [pkg-config]=pkg-config [npm]=npm)
libraries=(lv2-dev liblilv-dev libsndfile1-dev python3-numpy python3-matplotlib)
# The panel: X11 and cairo, and the font it draws its text in.
libraries+=(libx11-dev libcairo2-dev fonts-dejavu-core)
case "$profile" in
  demo) ;;
  all)
    # The tests' LV2 tools and hosts, GoogleTest, Google Benchmark, and alsa-utils, which ships
    # the voice recording that the golden renders use.
    tools+=([lv2apply]=lilv-utils [serdi]=serdi [sordi]=sordi [lv2file]=lv2file [ecasound]=ecasound
            [ffmpeg]=ffmpeg)
    libraries+=(alsa-utils libgtest-dev libbenchmark-dev)
    # The panel's tests: a private X server, real input (XTest), the server's resource counts,
    # and a real host that embeds the panel on a JACK server of its own.
    tools+=([Xvfb]=xvfb [jalv.gtk3]=jalv [jackd]=jackd2)
    libraries+=(libxtst-dev libxres-dev) ;;
  *) echo "install-deps: unknown profile '$profile' (use 'demo' or nothing)" >&2; exit 2 ;;
esac

missing=()
for command in "${!tools[@]}"; do
  command -v "$command" >/dev/null 2>&1 || missing+=("${tools[$command]}")
done
for package in "${libraries[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ -x /usr/bin/python3 ] || missing+=(python3)

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
bash "$(dirname "$0")/apt-install.sh" "${missing[@]}"
