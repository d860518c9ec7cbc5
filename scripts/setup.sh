#!/usr/bin/env bash
# Installs what the asked-for configurations need on Debian 12 (usage: setup.sh [main|linux|asan|
# fuzz|mingw64|mingw32|package|all]...; default all). Idempotent and non-interactive: it only calls
# apt-get when a package is missing.
set -euo pipefail

# What each configuration needs: `main` is the libraries and the host tool (the main job),
# the others add what their builds and tests use. Without an argument: everything.
main=(build-essential cmake ninja-build pkg-config libpng-dev libtiff-dev libusb-1.0-0-dev libcli11-dev
  libgtk-3-dev libjpeg-dev libcairo2-dev)
# libpng16-16 and libjpeg62-turbo: what the scanimage unpacked by the SANE frontend test links.
# python3: the dialog tests read the pointer's shape and turn screenshots into PNG with it (the
# cursor checks are skipped without it, so it is named here rather than left to GTK's -dev chain).
# fonts-dejavu-extra: DejaVu Sans Condensed, the face the GTK dialogs ask for after the caller's;
# without it they fall back to the wider DejaVu Sans and lay out unlike a developer's machine.
# debootstrap: the fresh Debian 12 the main job is tried on.
tests=(git clang-format libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev
  xvfb xauth xdotool x11-apps x11-utils lintian libpng16-16 libjpeg62-turbo poppler-utils file python3
  fonts-dejavu-extra debootstrap)
fuzz=(clang libclang-rt-14-dev)
windows=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 xvfb xauth xdotool
  x11-apps fonts-wqy-microhei nsis)

configs=("$@")
((${#configs[@]})) || configs=(all)
packages=("${main[@]}")
for config in "${configs[@]}"; do
  case "$config" in
    main) ;;
    # The Debian package: the main job's build, packed with dpkg-shlibdeps (CPack finds the
    # libraries to scan with `file`), checked by lintian.
    package) packages+=(lintian file) ;;
    linux | asan) packages+=("${tests[@]}") ;;
    fuzz) packages+=("${tests[@]}" "${fuzz[@]}") ;;
    mingw64 | mingw32) packages+=("${tests[@]}" "${windows[@]}") ;;
    all) packages+=("${tests[@]}" "${fuzz[@]}" "${windows[@]}") ;;
    *) echo "setup: unknown configuration '$config' (main, linux, asan, fuzz, mingw64, mingw32, package, all)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
