#!/usr/bin/env bash
# Installs what is missing, builds every configuration (Linux, Linux with AddressSanitizer and
# UndefinedBehaviorSanitizer, Windows x86-64 and i686) and runs the whole test suite natively
# and under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/build.sh linux
ctest --test-dir build/linux --output-on-failure -j "$(nproc)"

bash scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$(nproc)"

bash scripts/build.sh mingw64
bash scripts/build.sh mingw32
echo "test.sh: all configurations built and all tests passed"
