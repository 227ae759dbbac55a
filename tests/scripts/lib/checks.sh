# The opening that the script tests share: the build and source folders from the arguments, the
# build's own tools, a working folder removed on exit, and the pass/fail bookkeeping.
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
