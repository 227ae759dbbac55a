#!/usr/bin/env bash
# The README's two installs, into throwaway folders: per user (prefix inside a stand-in home
# folder: bundle in ~/.lv2, tool in ~/.local/bin) and system-wide (prefix /usr/local, staged
# with DESTDIR; also prefix /usr, as a package stages it), one after the other in both orders,
# so that neither leaves the other a destination behind. A host with only the default LV2
# folders must find the per-user bundle. Run as root, it also builds and installs per user as
# the unprivileged user nobody, as someone without root does it.
#
# Usage: install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" install "$1" "$2"

bundle_files="manifest.ttl presets.ttl velmora.so velmora.ttl"
# A build with cairo and X11 carries the panel too.
[ -e "$build/lv2/velmora.lv2/velmora_ui.so" ] && bundle_files+=" velmora_ui.so velmora_ui.ttl"
# Lists every file under $1, relative to it, on one line.
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' '); }
expected() {  # $1 the bundle folder, $2 the tool folder, $3 the manual folder, all relative
  { for f in $bundle_files; do echo "$1/velmora.lv2/$f"; done; echo "$2/velmora-render"
    echo "$3/man1/velmora-render.1"; } | sort | tr '\n' ' '
}

per_user() {
  rm -rf "$work/home"; mkdir -p "$work/home"
  env -u LV2_PATH HOME="$work/home" cmake --install "$build" --prefix "$work/home/.local" >"$work/log" 2>&1 ||
    { fail "per-user install: $(tail -3 "$work/log")"; return 0; }
  local got want
  got=$(files_under "$work/home"); want=$(expected .lv2 .local/bin .local/share/man)
  [ "$got" = "$want" ] && pass "per-user install puts the bundle in ~/.lv2, the tool in ~/.local/bin, its manual in ~/.local/share/man" ||
    fail "per-user install wrote: $got (expected $want)"
}
system_wide() {  # $1 the prefix
  rm -rf "$work/stage"
  HOME="$work/home" DESTDIR="$work/stage" cmake --install "$build" --prefix "$1" >"$work/log" 2>&1 ||
    { fail "system-wide install into $1: $(tail -3 "$work/log")"; return 0; }
  local got want
  got=$(files_under "$work/stage"); want=$(expected "${1#/}/lib/lv2" "${1#/}/bin" "${1#/}/share/man")
  [ "$got" = "$want" ] && pass "system-wide install puts the bundle in $1/lib/lv2 and the tool in $1/bin" ||
    fail "system-wide install into $1 wrote: $got (expected $want)"
}

per_user
# lilv's default search path includes ~/.lv2.
info=$(env -u LV2_PATH HOME="$work/home" lv2info "$uri" 2>/dev/null || true)
if grep -q "Bundle: *file://$work/home/.lv2/velmora.lv2/" <<<"$info"; then
  pass "a host finds the per-user bundle without LV2_PATH"
else
  fail "a host does not find the bundle in ~/.lv2"
fi
# An installed copy looks where hosts look, never in the build tree it was made in.
if env LV2_PATH="$work/empty" HOME="$work/home" "$work/home/.local/bin/velmora-render" --list-presets \
    >/dev/null 2>&1; then
  fail "the installed velmora-render found a plugin outside LV2_PATH (its build tree's bundle?)"
else
  pass "the installed velmora-render looks only where hosts look"
fi
system_wide /usr/local
per_user
# A package's staging install.
system_wide /usr

# Someone without root builds in a folder of their own and installs with --prefix ~/.local.
as_nobody() {
  local home=$work/nobody/home
  mkdir -p "$work/nobody" && chown nobody "$work/nobody" && chmod 755 "$work"
  if ! runuser -u nobody -- test -r "$source/CMakeLists.txt"; then
    echo "install: skipped the install as nobody, who cannot read $source"; return 0
  fi
  local pffft; pffft=$(ls -d "$build"/_deps/pffft/unpacked/package/src 2>/dev/null || true)
  if ! runuser -u nobody -- env -u LV2_PATH HOME="$home" bash -c '
      set -e; mkdir -p "$HOME"; cd "$HOME/.."
      cmake -S "$1" -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF \
        -DVELMORA_BUILD_BENCHMARKS=OFF ${2:+-DVELMORA_PFFFT_SOURCE_DIR="$2"}
      cmake --build build -j 2 --target velmora velmora-render
      cmake --install build --prefix ~/.local
      lv2info "$3" | grep -q "Bundle: *file://$HOME/.lv2/velmora.lv2/"
      ~/.local/bin/velmora-render --help' _ "$source" "$pffft" "$uri" >"$work/log" 2>&1; then
    fail "as nobody, building and installing per user failed: $(tail -3 "$work/log")"; return 0
  fi
  local got want
  got=$(files_under "$home"); want=$(expected .lv2 .local/bin .local/share/man)
  [ "$got" = "$want" ] && pass "nobody builds, installs per user and finds the bundle and the tool" ||
    fail "as nobody, the per-user install wrote: $got (expected $want)"
}
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then as_nobody; fi

if [ "$failures" -gt 0 ]; then echo "install: $failures check(s) failed"; exit 1; fi
echo "install: all checks passed"
