#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian 12, skipping what is there.
set -euo pipefail

# Tools count as present when their command is found, wherever they came from.
declare -A tools=(
  [cmake]=cmake [g++]=g++ [make]=make [pkg-config]=pkg-config [npm]=npm
  [lv2apply]=lilv-utils [serdi]=serdi [sordi]=sordi [lv2file]=lv2file
  [ecasound]=ecasound [ffmpeg]=ffmpeg
)
# Libraries and data (alsa-utils ships the voice recording the golden renders use) count as present when their Debian package is installed.
libraries=(alsa-utils lv2-dev liblilv-dev libsndfile1-dev libgtest-dev libbenchmark-dev python3-numpy python3-matplotlib)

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

echo "install-deps: installing ${missing[*]}"
bash "$(dirname "$0")/apt-install.sh" "${missing[@]}"
