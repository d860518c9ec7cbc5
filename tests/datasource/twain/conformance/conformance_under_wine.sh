#!/usr/bin/env bash
# Runs the TWAIN conformance suite of a Windows build under Wine in a fresh prefix, without a
# display and without input. The suite's twain_32.dll double must be the one loaded, not Wine's
# own manager of that name.
#
# Usage: conformance_under_wine.sh [BUILD_DIR]   (default build/mingw64; with WINEARCH=win32
# build/mingw32, and a `wine` that runs 32-bit programs first in PATH, as scripts/test_wine32.sh
# sets up)
set -euo pipefail

root=$(cd "$(dirname "$0")/../../../.." && pwd)
defaultBuild=$root/build/mingw64
[[ ${WINEARCH:-win64} != win32 ]] || defaultBuild=$root/build/mingw32
build=${1:-$defaultBuild}
[[ $build = /* ]] || build=$PWD/$build
bin=$build/bin
test=dunmere_conformance_test.exe

if ! command -v wine >/dev/null; then
  echo "conformance_under_wine: wine is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
for file in "$test" Dunmere.ds Ostrel.dll OstrelVirtual.dll TWAINDSM.dll twain_32.dll; do
  [[ -f $bin/$file ]] || { echo "conformance_under_wine: $bin/$file missing (build it first)" >&2; exit 1; }
done

export WINEARCH=${WINEARCH:-win64}
source "$root/tests/wine_gtest.sh"
if ! quen_wine_prefix "$build/wine-conformance" "$build/wine-conformance.boot.log"; then
  echo "conformance_under_wine: the Wine prefix could not be made" >&2
  cat "$build/wine-conformance.boot.log" >&2
  exit 1
fi
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;twain_32=n"

log=$build/${test%.exe}.wine.log
start=$SECONDS
rc=0
quen_wine_gtest "$bin" "$test" "$log" 600 || rc=$?
if [[ $rc -ne 0 ]]; then
  [[ $rc -ne 124 ]] || echo "conformance_under_wine: $test timed out" >&2
  echo "conformance_under_wine: $test failed (exit $rc, $((SECONDS - start)) s); full log: $log" >&2
  exit 1
fi
echo "conformance_under_wine: $test passed ($((SECONDS - start)) s under Wine, $WINEARCH)"
