#!/usr/bin/env bash
# The Debian packages: builds both (scripts/build-packages.sh), runs lintian on them (no
# error allowed), checks that every binary in the arm64 one is an AArch64 object and renders
# what the tested build renders, then installs the amd64 one into this machine, finds the
# plugin with lv2ls and its panel with lv2info, renders with lv2apply and the installed
# velmora-render, removes the package and checks that nothing of it is left.
#
# Usage: bash scripts/check-packages.sh   (as root or with sudo; compares with build/ if present)
set -euo pipefail
cd "$(dirname "$0")/.."
package=velmora-lv2
uri=https://velmora.audio/plugins/velmora
recording=/usr/share/sounds/alsa/Front_Center.wav
python=/usr/bin/python3
[ -x "$python" ] || python=python3
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

bash scripts/build-packages.sh
bash scripts/apt-install.sh lintian lilv-utils file alsa-utils
version=$(sed -n "1s/^$package (\([^)]*\)).*/\1/p" packaging/changelog)
amd64=build-packages/${package}_${version}_amd64.deb
arm64=build-packages/${package}_${version}_arm64.deb

work=$(mktemp -d)
hidden=""
cleanup() {
  [ -n "$hidden" ] && mv "$hidden" build-packages/amd64/lv2
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "check-packages: FAIL $*"; failures=$((failures + 1)); }
pass() { echo "check-packages: ok   $*"; }

# lintian: errors fail the check, everything else is shown.
lintian_log="$work/lintian.txt"
lintian --pedantic "$amd64" "$arm64" >"$lintian_log" 2>&1 || true
grep -v 'running with root privileges' "$lintian_log" | sed 's/^/check-packages: lintian: /' || true
if grep -q '^E:' "$lintian_log"; then fail "lintian reports errors"; else pass "lintian reports no error"; fi

# Each package's ELF files are objects of its architecture.
check_machine() {  # DEB MACHINE
  local root="$work/${1##*/}" elf=0 wrong=0 file machine
  mkdir -p "$root"
  dpkg-deb -x "$1" "$root"
  while IFS= read -r -d '' file; do
    machine=$(readelf -h "$file" 2>/dev/null | sed -n 's/^ *Machine: *//p' || true)
    [ -n "$machine" ] || continue
    elf=$((elf + 1))
    [ "$machine" = "$2" ] || { wrong=$((wrong + 1)); echo "check-packages: ${file#"$root"} is $machine"; }
  done < <(find "$root" -type f -print0)
  # The plugin, its panel and velmora-render.
  if [ "$elf" -eq 3 ] && [ "$wrong" -eq 0 ]; then pass "${1##*/}: all three binaries are $2"
  else fail "${1##*/}: $elf binaries, $wrong of another machine than $2"; fi
}
check_machine "$amd64" "Advanced Micro Devices X86-64"
check_machine "$arm64" "AArch64"

# A float copy of the recording, so that hosts that keep the input's format lose no bits.
"$python" - "$recording" "$work/in.wav" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    assert w.getsampwidth() == 2 and w.getnchannels() == 1
    rate, frames = w.getframerate(), w.readframes(w.getnframes())
samples = [s / 32768.0 for s in struct.unpack("<%dh" % (len(frames) // 2), frames)]
data = struct.pack("<%df" % len(samples), *samples)
fmt = struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32)
open(sys.argv[2], "wb").write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + fmt +
                              b"data" + struct.pack("<I", len(data)) + data)
PY
compare=build-packages/amd64/tools/velmora-compare
[ -x "$compare" ] || cmake --build build-packages/amd64 --target velmora-compare >/dev/null
settings=(--set on3=1 --set on4=1 --set key=4 --set scale=2 --set just=1 --set delay2=80)

# The packaged arm64 programs, run under emulation, against the tested native build.
if [ -x build/tools/velmora-render ]; then
  build/tools/velmora-render "$work/in.wav" "$work/tested.wav" --bundle build/lv2/velmora.lv2 "${settings[@]}" >/dev/null
  root="$work/${arm64##*/}"
  if qemu-aarch64 -L / "$root/usr/bin/velmora-render" "$work/in.wav" "$work/arm64.wav" \
       --bundle "$root/usr/lib/lv2/velmora.lv2" "${settings[@]}" >/dev/null &&
     "$compare" "$work/tested.wav" "$work/arm64.wav" >/dev/null; then
    pass "the arm64 package renders bit for bit what the tested native build renders"
  else
    fail "the arm64 package's render differs from the tested native build's"
  fi
else
  echo "check-packages: no native build in build/ (bash scripts/test.sh): bit comparison skipped"
fi

# Install, use and remove the amd64 package. The package's build tree is moved aside as well,
# so that only the installed files can answer.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
  $sudo dpkg --purge "$package" >/dev/null
fi
[ ! -e /usr/lib/lv2/velmora.lv2 ] || { fail "/usr/lib/lv2/velmora.lv2 exists without the package"; exit 1; }
hidden="$work/build-tree-lv2"
mv build-packages/amd64/lv2 "$hidden"
mapfile -t files < <(dpkg-deb -c "$amd64" | awk '{print substr($6, 2)}' | grep -v '/$')
if $sudo apt-get install -y --no-install-recommends "$PWD/$amd64" >"$work/apt.log" 2>&1; then
  pass "apt-get installs $amd64"
  if env -u LV2_PATH lv2ls | grep -qx "$uri"; then pass "lv2ls lists $uri"; else fail "lv2ls does not list $uri"; fi
  # The panel: declared for the plugin, its binary in place, linking neither lilv nor sndfile.
  panel=/usr/lib/lv2/velmora.lv2/velmora_ui.so
  info=$(env -u LV2_PATH lv2info "$uri" 2>/dev/null || true)
  if grep -q 'Class:.*X11UI' <<<"$info" && [ -f "$panel" ] &&
     ! readelf -d "$panel" | grep -E 'NEEDED.*(lilv|sndfile)'; then
    pass "the installed bundle declares its X11 panel, velmora_ui.so, which links neither lilv nor sndfile"
  else
    fail "the installed panel is missing, undeclared or links lilv or sndfile"
  fi
  depends=$(dpkg-query -W -f='${Depends}' "$package")
  if grep -q 'fonts-dejavu-core' <<<"$depends" && grep -q 'libcairo2' <<<"$depends"; then
    pass "the package depends on cairo and on the panel's font"
  else
    fail "the package's Depends lacks cairo or fonts-dejavu-core: $depends"
  fi
  if env -u LV2_PATH lv2apply -i "$work/in.wav" -o "$work/lv2apply.wav" "$uri" >"$work/lv2apply.log" 2>&1 &&
     env -u LV2_PATH velmora-render "$work/in.wav" "$work/render.wav" --block 1 --keep-length >/dev/null &&
     "$compare" "$work/lv2apply.wav" "$work/render.wav" >/dev/null; then
    pass "lv2apply and the installed velmora-render render the same bits with the installed plugin"
  else
    fail "lv2apply and the installed velmora-render disagree or failed: $(tail -n 3 "$work/lv2apply.log")"
  fi
  if [ -x build/tools/velmora-render ]; then
    env -u LV2_PATH velmora-render "$work/in.wav" "$work/installed.wav" "${settings[@]}" >/dev/null
    if "$compare" "$work/tested.wav" "$work/installed.wav" >/dev/null; then
      pass "the installed package renders bit for bit what the tested build renders"
    else
      fail "the installed package's render differs from the tested build's"
    fi
  fi
  if [ -f /usr/share/man/man1/velmora-render.1.gz ]; then
    pass "the manual page is installed"
  elif [ -f tools/velmora-render.1 ]; then
    fail "tools/velmora-render.1 is not installed as /usr/share/man/man1/velmora-render.1.gz"
  else
    echo "check-packages: tools/velmora-render.1 is not written yet: no manual page to install"
  fi
else
  fail "apt-get could not install $amd64: $(tail -n 5 "$work/apt.log")"
fi
$sudo dpkg --purge "$package" >/dev/null 2>&1 || fail "dpkg could not remove $package"
left=()
for f in "${files[@]}"; do [ -e "$f" ] && left+=("$f"); done
for d in /usr/lib/lv2/velmora.lv2 /usr/share/doc/$package; do [ -e "$d" ] && left+=("$d"); done
if [ "${#left[@]}" -eq 0 ]; then pass "removing the package leaves none of its ${#files[@]} files"
else fail "left after removal: ${left[*]}"; fi

[ "$failures" -eq 0 ] || { echo "check-packages: $failures check(s) failed"; exit 1; }
echo "check-packages: all checks passed"
