#!/usr/bin/env bash
# Runs the block-assembly kernel tests of a Windows build under Wine in a prefix of their own:
# every vector form against the portable one on each level this processor has, and the
# assembler against its step-by-step model with each level forced in turn, the portable one
# included. Ends the prefix's Wine server afterwards.
#
# Usage: kernels_under_wine.sh [BUILD_DIR]   (default build/mingw64)
# With WINEARCH=win32 the prefix is a 32-bit one for the i686 build (default BUILD_DIR
# build/mingw32), and a `wine` that runs 32-bit programs must come first in PATH.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
defaultBuild=$root/build/mingw64
[[ ${WINEARCH:-win64} != win32 ]] || defaultBuild=$root/build/mingw32
build=${1:-$defaultBuild}
[[ $build = /* ]] || build=$PWD/$build
test=iolib_kernels_win32_test.exe

command -v wine >/dev/null || { echo "kernels_under_wine: wine is not installed" >&2; exit 1; }
[[ -f $build/bin/$test ]] || { echo "kernels_under_wine: $build/bin/$test missing" >&2; exit 1; }

export WINEARCH=${WINEARCH:-win64}
source "$root/tests/wine_gtest.sh"
start=$SECONDS
quen_wine_prefix "$build/wine-kernels" "$build/wine-kernels.boot.log" || true
log=$build/${test%.exe}.wine.log
rc=0
quen_wine_gtest "$build/bin" "$test" "$log" 300 || rc=$?
# Which levels ran: the kernel test names each one it compares.
levels=$(grep -o 'levels under test: .*' "$log" | tr -d '\r' || true)
if [[ $rc -ne 0 ]]; then
  echo "kernels_under_wine: $test failed (exit $rc, $((SECONDS - start)) s); full log: $log" >&2
  exit 1
fi
echo "kernels_under_wine: $test passed (${levels:-levels not reported}; $((SECONDS - start)) s)"
