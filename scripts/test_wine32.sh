#!/usr/bin/env bash
# Runs the Windows i686 build, the product's own architecture, under a 32-bit Wine: the platform
# layer's Windows tests, the block-assembly kernel tests, the source-manager session, whose
# pages must equal the Linux build's, the TWAIN conformance suite and the 32-bit installer.
# Sets up the 32-bit Wine first (scripts/setup_wine32.sh; idempotent).
#
# Usage: test_wine32.sh [I686_BUILD_DIR] [LINUX_BIN_DIR]   (default build/mingw32, build/linux/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/mingw32}
linuxBin=${2:-build/linux/bin}
start=$SECONDS

bash scripts/setup_wine32.sh
export PATH=${WINE32_ROOT:-/opt/wine32}/bin:$PATH WINEARCH=win32
bash tests/platform/win32/run_under_wine.sh "$build"
bash tests/iolib/engine/kernels_under_wine.sh "$build"
bash tests/tools/wine_source_manager_test.sh "$build/bin" "$linuxBin"
bash tests/datasource/twain/conformance/conformance_under_wine.sh "$build"
bash tests/packaging/windows_installer_test.sh "$build"
echo "test_wine32: the i686 build passed under 32-bit Wine in $((SECONDS - start)) s"
