#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian 12, skipping what is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config npm
  lv2-dev liblilv-dev lilv-utils libsndfile1-dev serdi sordi
  libgtest-dev libbenchmark-dev
  lv2file ecasound ffmpeg
  python3 python3-numpy python3-matplotlib
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
