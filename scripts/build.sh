#!/usr/bin/env bash
# Configures and builds one configuration: linux (default), asan, mingw64, mingw32, fuzz (the
# libFuzzer targets of tests/fuzz, built with clang), main (the libraries and quenscan only) or
# package (the product for /usr, packed as a Debian package in build/package). The Windows
# builds make their installer too (build/mingw*/quen-driver-<version>-win*.exe).
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-linux}
jobs=${JOBS:-$(nproc)}
case "$config" in
  # The main job: the two libraries and the host tool, no tests or benchmarks.
  main)    args=(-DCMAKE_BUILD_TYPE=Release -DQUEN_BUILD_TESTS=OFF -DQUEN_BUILD_BENCH=OFF) ;;
  # The product as Debian installs it: prefix /usr, hardened as Debian builds its packages.
  package) args=(-DCMAKE_BUILD_TYPE=Release -DQUEN_BUILD_TESTS=OFF -DQUEN_BUILD_BENCH=OFF
                 -DCMAKE_INSTALL_PREFIX=/usr
                 "-DCMAKE_C_FLAGS=-fstack-protector-strong -D_FORTIFY_SOURCE=2"
                 "-DCMAKE_CXX_FLAGS=-fstack-protector-strong -D_FORTIFY_SOURCE=2"
                 "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now"
                 "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now"
                 "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now") ;;
  # Release, the build users and packagers make.
  linux)   args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DQUEN_SANITIZE=ON -DQUEN_BUILD_BENCH=OFF) ;;
  mingw64) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake) ;;
  mingw32) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake) ;;
  # Optimised lightly with line tables only: quick to build, fast enough to fuzz, and reports
  # still name file and line.
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUEN_FUZZ=ON) ;;
  *) echo "build.sh: unknown configuration '$config'" >&2; exit 2 ;;
esac
# A compiler cache, when one is installed, makes rebuilds in several checkouts cheap.
if command -v ccache >/dev/null; then
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
fi
cmake -S . -B "build/$config" -G Ninja "${args[@]}" >/dev/null
targets=()
# The fuzz configuration instruments everything but builds only the fuzz programs.
[ "$config" = fuzz ] && targets=(--target quen_fuzz_targets)
[ "$config" = main ] && targets=(--target quenscan Dunmere Ostrel OstrelVirtual)
cmake --build "build/$config" -j "$jobs" "${targets[@]}"
if [ "$config" = package ]; then
  (cd build/package && cpack -G DEB >/dev/null)
  ls build/package/*.deb
fi
