#!/usr/bin/env bash
# Builds the Debian packages velmora-lv2_VERSION_amd64.deb and velmora-lv2_VERSION_arm64.deb
# into build-packages/: the bundle (the plugin and its panel) in /usr/lib/lv2/velmora.lv2, velmora-render in /usr/bin
# with its manual page, the license and the changelog in /usr/share/doc/velmora-lv2.
# The arm64 one is cross-built (cmake/aarch64-linux-gnu.cmake). Both follow the install
# rules (`cmake --install` with prefix /usr into a staging folder) and Debian's hardening
# flags; Depends comes from the binaries (dpkg-shlibdeps), plus the font the panel draws its
# text in, which it opens by name and no linker records.
#
# Usage: bash scripts/build-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-packages
package=velmora-lv2

bash scripts/install-cross-deps.sh
bash scripts/apt-install.sh dpkg-dev binutils

version=$(sed -n 's/^project(velmora VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
logged=$(sed -n "1s/^$package (\([^)]*\)).*/\1/p" packaging/changelog)
if [ -z "$version" ] || [ "$version" != "$logged" ]; then
  echo "build-packages: the project's version ($version) has no entry in packaging/changelog ($logged)"
  exit 1
fi
# Every file's date is the release's, so the packages do not change from build to build.
SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s)
export SOURCE_DATE_EPOCH
pffft_cache=()
[ -d build/_deps/pffft ] && pffft_cache=(-DVELMORA_PFFFT_CACHE_DIR="$PWD/build/_deps/pffft")

# Debian's hardening flags for ARCH (the optimisation stays the Release build's, which the
# tests check).
hardening() {  # ARCH WHICH
  DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$2" 2>/dev/null |
    tr ' ' '\n' | grep -v -x -e '-g' -e '-O2' -e '-ffile-prefix-map=.*' | tr '\n' ' '
}

build() {  # ARCH TREE
  local arch=$1 tree=$2 toolchain=()
  [ "$arch" = arm64 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
  local cflags ldflags
  cflags="$(hardening "$arch" CPPFLAGS) $(hardening "$arch" CXXFLAGS) -ffile-prefix-map=$PWD=."
  ldflags=$(hardening "$arch" LDFLAGS)
  echo "build-packages: building $arch in $tree"
  cmake --no-warn-unused-cli -S . -B "$tree" "${toolchain[@]}" "${pffft_cache[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >"$tree.log" 2>&1 &&
  cmake --build "$tree" -j "$(nproc)" --target velmora velmora_ui velmora-render >>"$tree.log" 2>&1 ||
    { tail -n 40 "$tree.log"; exit 1; }
}

# The license of Velmora, then PFFFT's, taken from the sources that were compiled in.
copyright() {  # TREE
  local notice
  notice=$(find "$1/_deps/pffft" "build/_deps/pffft" -name COPYING -path '*package/COPYING' 2>/dev/null | head -n 1 || true)
  [ -n "$notice" ] || { echo "build-packages: PFFFT's COPYING is missing" >&2; exit 1; }
  cat packaging/copyright
  echo
  echo "Files: pffft/*"
  # Each notice is the paragraph that starts with "Copyright (c)", up to "All rights reserved".
  awk 'BEGIN {RS = ""} /^Copyright \(c\)/ {gsub(/\n/, " "); sub(/^Copyright \(c\) */, ""); sub(/ *All rights reserved.*/, "")
       gsub(/  +/, " "); print (n++ ? "           " : "Copyright: ") $0}' "$notice"
  echo "License: PFFFT"
  sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$notice"
}

stage() {  # ARCH TREE STAGE
  local arch=$1 tree=$2 root=$3 strip=strip doc
  [ "$arch" = arm64 ] && strip=aarch64-linux-gnu-strip
  rm -rf "$root"
  DESTDIR="$PWD/$root" cmake --install "$tree" --prefix /usr >/dev/null
  # The manual page, compressed as policy asks (installed by the rules, else from tools/).
  if [ -z "$(find "$root/usr/share/man" -type f 2>/dev/null)" ] && [ -f tools/velmora-render.1 ]; then
    install -D -m 644 tools/velmora-render.1 "$root/usr/share/man/man1/velmora-render.1"
  fi
  find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} + 2>/dev/null || true
  doc="$root/usr/share/doc/$package"
  mkdir -p "$doc"
  copyright "$tree" >"$doc/copyright"
  gzip -9n <packaging/changelog >"$doc/changelog.gz"
  # Binaries without symbols or build notes, as Debian ships them.
  while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q '^ELF'; then
      case "$file" in
        *.so) "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$file" ;;
        *) "$strip" --remove-section=.comment --remove-section=.note "$file" ;;
      esac
    fi
  done < <(find "$root" -type f -print0)
  find "$root" -type d -exec chmod 755 {} +
  find "$root" -type f -exec chmod 644 {} +
  chmod 755 "$root"/usr/bin/*
}

control() {  # ARCH STAGE
  local arch=$1 root=$2 work depends size binaries=()
  work=$(mktemp -d)
  mkdir "$work/debian"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/debian/control"
  while IFS= read -r -d '' file; do
    file -b "$file" | grep -q '^ELF' && binaries+=("-e$PWD/$file")
  done < <(find "$root" -type f -print0)
  depends=$(cd "$work" && dpkg-architecture -f -a "$arch" -c dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  rm -rf "$work"
  [ -n "$depends" ] || { echo "build-packages: dpkg-shlibdeps found no dependencies for $arch"; exit 1; }
  depends="$depends, fonts-dejavu-core"
  size=$(du -k -s --apparent-size "$root" | cut -f1)
  mkdir -p "$root/DEBIAN"
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" \
      -e "s/@DEPENDS@/$depends/" packaging/control.in >"$root/DEBIAN/control"
  (cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  echo "build-packages: $arch depends on $depends"
}

mkdir -p "$out"
for arch in amd64 arm64; do
  build "$arch" "$out/$arch"
  stage "$arch" "$out/$arch" "$out/stage-$arch"
  control "$arch" "$out/stage-$arch"
  deb="$out/${package}_${version}_${arch}.deb"
  dpkg-deb --root-owner-group -Zxz --build "$out/stage-$arch" "$deb" >/dev/null
  echo "build-packages: $deb"
done
