#!/usr/bin/env bash
# Installs what is missing, builds every configuration (Linux, Linux with AddressSanitizer and
# UndefinedBehaviorSanitizer, Windows x86-64 and i686), runs the whole test suite natively and
# under the sanitizers, and runs the Windows x86-64 build under Wine: the platform layer's
# Windows backend with its own tests, the data source with Wine's own TWAIN source manager, and
# its native control panel on a virtual display; then the i686 build's platform tests and
# source-manager session under a 32-bit Wine. The Debian package and both Windows installers
# are installed, used and removed, and the main job runs on a fresh Debian 12 (debootstrap).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_format.sh
# The 32-bit Wine set-up on both of its paths (native i386 kernel and qemu-user), with stand-ins.
bash tests/scripts/setup_wine32_test.sh

bash scripts/build.sh linux
ctest --test-dir build/linux --output-on-failure -j "$(nproc)"
# Debian's scanimage (unpacked from sane-utils, never installed) on the SANE backend.
bash tests/sane/scanimage_frontend_test.sh build/linux
# The Linux control panel (GTK) on a virtual display, with quenscan and a TWAIN host.
bash tests/datasource/ui/gtk_dialogs_test.sh build/linux/bin
# quenscan with --show-ui: the panel with an empty feeder, its message boxes as windows (7 s).
bash tests/tools/quenscan_dialogs_test.sh build/linux/bin
# The Debian packages (the driver, the virtual scanner): lintian, then apt-get install, scans
# through the installed pieces and purge, in a private mount namespace over overlays of /usr,
# /etc and /var (about 12 s).
bash scripts/build.sh package
bash tests/packaging/debian_package_test.sh build/package
# The main job on a fresh Debian 12 (debootstrap's minbase, chroot): scripts/scan-sample.sh must
# install all it needs there itself (about 1.5 min).
bash tests/scripts/fresh_debian_main_test.sh

bash scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$(nproc)"

# Each libFuzzer target for 20 s from its seed corpus (clang build of its own).
bash tests/fuzz/run_fuzzers.sh 20

bash scripts/build.sh mingw64
bash tests/platform/win32/run_under_wine.sh build/mingw64
bash tests/iolib/engine/kernels_under_wine.sh build/mingw64
bash tests/tools/wine_source_manager_test.sh build/mingw64/bin build/linux/bin
# The TWAIN conformance suite of the x86-64 build (about 10 s).
bash tests/datasource/twain/conformance/conformance_under_wine.sh build/mingw64
bash tests/datasource/ui/native_dialogs_wine_test.sh build/mingw64/bin
# The 64-bit installer: silent install, scans through the installed source, silent uninstall
# (about 20 s; the 32-bit one runs in test_wine32.sh).
bash tests/packaging/windows_installer_test.sh build/mingw64
bash scripts/build.sh mingw32
bash scripts/test_wine32.sh build/mingw32 build/linux/bin
echo "test.sh: all configurations built and all tests passed"
