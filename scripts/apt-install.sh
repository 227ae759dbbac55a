#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet, one line per step; apt's own
# output goes to a log file that is shown only when apt fails.
# Usage: bash scripts/apt-install.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ "${#missing[@]}" -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
log="${TMPDIR:-/tmp}/velmora-apt.log"
export DEBIAN_FRONTEND=noninteractive

run_apt() {
  if ! $sudo "$@" >>"$log" 2>&1; then
    echo "apt-install: '$*' failed; its log ($log) ends:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# One index update per machine boot is enough; later calls reuse it.
stamp="${TMPDIR:-/tmp}/velmora-apt-updated"
if [ ! -e "$stamp" ] || [ "${VELMORA_APT_UPDATE:-}" = 1 ]; then
  echo "apt-install: updating the package index"
  run_apt apt-get update
  touch "$stamp"
fi
echo "apt-install: installing ${missing[*]}"
run_apt apt-get install -y --no-install-recommends "${missing[@]}"
