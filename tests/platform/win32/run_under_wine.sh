#!/usr/bin/env bash
# Runs the platform layer's Windows tests under Wine in a fresh prefix, without a display and
# without input, and ends the prefix's Wine server afterwards.
#
# Usage: run_under_wine.sh [BUILD_DIR]   (default build/mingw64; the x86-64 Windows build)
# With WINEARCH=win32 the prefix is a 32-bit one for the i686 build (default BUILD_DIR build/mingw32), and
# a `wine` that runs 32-bit programs must come first in PATH (scripts/test_wine32.sh does that).
# Extra GoogleTest arguments may be given in GTEST_ARGS, e.g. GTEST_ARGS=--gtest_filter=Files*.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
defaultBuild=$root/build/mingw64
[[ ${WINEARCH:-win64} != win32 ]] || defaultBuild=$root/build/mingw32
build=${1:-$defaultBuild}
[[ $build = /* ]] || build=$PWD/$build
bin=$build/bin
tests=(platform_win32_test.exe platform_win32_devices_test.exe)

if ! command -v wine >/dev/null; then
  echo "run_under_wine: wine is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
for file in "${tests[@]}" platform_win32_mutex_holder.exe platformwintestlib.dll; do
  [[ -f $bin/$file ]] || { echo "run_under_wine: $bin/$file missing (build the tests first)" >&2; exit 1; }
done

export WINEARCH=${WINEARCH:-win64}
source "$root/tests/wine_gtest.sh"
if ! quen_wine_prefix "$build/wine-platform" "$build/wine-platform.boot.log"; then
  echo "run_under_wine: the Wine prefix could not be made" >&2
  cat "$build/wine-platform.boot.log" >&2
  exit 1
fi

status=0
for test in "${tests[@]}"; do
  log=$build/${test%.exe}.wine.log
  rc=0
  start=$SECONDS
  # shellcheck disable=SC2086 # GTEST_ARGS holds separate arguments
  quen_wine_gtest "$bin" "$test" "$log" 600 ${GTEST_ARGS:-} || rc=$?
  if [[ $rc -ne 0 ]]; then
    if [[ $rc -eq 124 ]]; then echo "run_under_wine: $test timed out" >&2; fi
    echo "run_under_wine: $test failed (exit $rc, $((SECONDS - start)) s); full log: $log" >&2
    status=1
  else
    echo "run_under_wine: $test passed ($((SECONDS - start)) s under Wine)"
  fi
done
exit $status
