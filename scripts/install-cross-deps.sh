#!/usr/bin/env bash
# Installs what building for arm64 and running its programs under emulation need on Debian 12:
# the native build's tools, the cross compiler, qemu-user and the arm64 libraries (multiarch),
# the panel's X11 and cairo and its tests' XTest and X-Resource among them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
packages=(g++-aarch64-linux-gnu qemu-user file liblilv-dev:arm64 libsndfile1-dev:arm64 libgtest-dev:arm64
          libx11-dev:arm64 libcairo2-dev:arm64 libxtst-dev:arm64 libxres-dev:arm64)
update=""
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "install-cross-deps: adding the arm64 architecture"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo dpkg --add-architecture arm64
fi
# The index must know the new architecture's packages.
apt-cache show liblilv-dev:arm64 >/dev/null 2>&1 || update=1
VELMORA_APT_UPDATE=${update:-${VELMORA_APT_UPDATE:-}} bash scripts/apt-install.sh "${packages[@]}"
