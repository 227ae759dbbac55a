# The opening that the script tests share: the build and source folders from the arguments, the
# build's own tools, a working folder removed on exit, a home folder and an LV2 path of the
# script's own, and the pass/fail bookkeeping.
# Usage, from a script test:  . "$(dirname "$0")/lib/checks.sh" NAME BUILD_DIR SOURCE_DIR
check_name=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
render="$build/tools/velmora-render"
compare="$build/tools/velmora-compare"
uri=https://velmora.audio/plugins/velmora
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "$check_name: FAIL $*"; failures=$((failures + 1)); }
pass() { echo "$check_name: ok   $*"; }

# Whatever runs here finds LV2 bundles only where this script says: a host started from it
# never sees a bundle that a test running beside it installs in ~/.lv2 or a system folder.
mkdir "$work/home"
export HOME="$work/home"
export LV2_PATH="$build/lv2"
# For hosts that need the system's LV2 vocabularies (class names, units) or other plugins: the
# build's bundle first, then every bundle of /usr/lib/lv2 but a copy of this plugin, such as
# the package another check installs there meanwhile.
with_system_lv2() {
  local own="$work/system-lv2" bundle
  if [ ! -d "$own" ]; then
    mkdir "$own"
    for bundle in /usr/lib/lv2/*/; do
      grep -qsF "<$uri>" "${bundle}manifest.ttl" || ln -s "${bundle%/}" "$own/"
    done
  fi
  export LV2_PATH="$build/lv2:$own"
}
