#!/usr/bin/env bash
# Makes a 32-bit Wine that runs the Windows i686 build, next to the 64-bit Wine and without
# disturbing it. Idempotent and non-interactive; run as root (scripts/test_wine32.sh calls it).
#
# Debian's wine32:i386 package is never installed: it puts an i386 /usr/lib/wine/wine in place
# that /usr/bin/wine then prefers, and on a kernel without 32-bit support every 64-bit Wine call
# would fail with "Exec format error". Only its libraries (libwine:i386, which brings
# libc6:i386) are installed; the package itself is unpacked into a private folder laid out like
# /usr, whose lib/i386-linux-gnu and share/wine lead to the system's, so that the loader finds
# its libraries and locale data relative to itself. Where the kernel cannot run i386 programs,
# qemu's user-mode emulator runs the loader: Wine starts every new process through
# <bindir>/wine-preloader, so a preloader that execs qemu runs each child under it as well.
# The 64-bit wineserver serves the 32-bit processes.
#
# The result is $WINE32_ROOT/bin (default /opt/wine32/bin) holding `wine` and `wineserver`:
# put it first in PATH with WINEARCH=win32.
set -euo pipefail

root=${WINE32_ROOT:-/opt/wine32}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# The machine is shared with other jobs that use apt: one apt call at a time.
aptGet() { "${sudo_cmd[@]}" flock /tmp/apt.lock apt-get "$@"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
say() { echo "setup_wine32: $*"; }

wineVersion=$(dpkg-query -W -f='${Version}' libwine:amd64 2>/dev/null || true)
if [[ -z $wineVersion ]]; then
  say "the 64-bit Wine (libwine) is not installed; run scripts/setup.sh first" >&2
  exit 1
fi

updated=0
update() { ((updated)) || { aptGet update -qq; updated=1; }; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "enabling the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  update
fi

# The 32-bit libraries of exactly the installed 64-bit Wine: both halves are one release.
if ! installed libwine:i386 || [[ $(dpkg-query -W -f='${Version}' libwine:i386) != "$wineVersion" ]]; then
  say "installing libwine:i386 $wineVersion"
  update
  aptGet install -y -qq --no-install-recommends "libwine:i386=$wineVersion" >/dev/null
fi

# Does the kernel run i386 programs itself? The 32-bit dynamic loader is the smallest one there is.
# (WINE32_NATIVE_LOADER names another loader to try, so that both paths can be tested anywhere.)
native=0
if "${WINE32_NATIVE_LOADER:-/lib/ld-linux.so.2}" --version >/dev/null 2>&1; then native=1; fi

qemu=
if ((!native)); then
  # Debian 12's own qemu 7.2 lacks MAP_FIXED_NOREPLACE and never finishes starting Wine; the
  # backports suite has a recent one.
  qemuVersion=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
  if [[ -z $qemuVersion ]] || ! installed qemu-user || dpkg --compare-versions "$qemuVersion" lt 1:8; then
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      # The same mirror the machine already uses for the release itself.
      mirror=$(awk 'FNR == 1 || /^[[:space:]]*$/ { uri = ""; release = 0 }
        /^URIs:/ { uri = $2 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") release = 1 }
        uri && release { print uri; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
      [[ -n $mirror ]] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' \
        /etc/apt/sources.list 2>/dev/null || true)
      if [[ -z $mirror ]]; then
        say "no Debian mirror found in the apt sources to take bookworm-backports from" >&2
        exit 1
      fi
      say "adding bookworm-backports from $mirror"
      printf '%s\n' "Types: deb" "URIs: $mirror" "Suites: bookworm-backports" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
      updated=0
    fi
    say "installing qemu-user from bookworm-backports"
    update
    aptGet install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null
  fi
  qemu=$(command -v qemu-i386)
fi

# The private folder, remade whenever the Wine release or the way of running it changed.
stamp="$wineVersion native=$native qemu=$qemu"
if [[ ! -x $root/usr/lib/wine/wine || "$(cat "$root/.stamp" 2>/dev/null)" != "$stamp" ]]; then
  say "unpacking wine32:i386 $wineVersion into $root"
  work=$(mktemp -d)
  chmod 755 "$work"  # apt downloads as its own user
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && aptGet download -qq "wine32:i386=$wineVersion" >/dev/null)
  "${sudo_cmd[@]}" rm -rf "$root"
  "${sudo_cmd[@]}" mkdir -p "$root/usr/lib" "$root/usr/share" "$root/bin"
  "${sudo_cmd[@]}" dpkg-deb -x "$work"/wine32_*_i386.deb "$root"
  "${sudo_cmd[@]}" ln -s /usr/lib/i386-linux-gnu "$root/usr/lib/i386-linux-gnu"
  "${sudo_cmd[@]}" ln -s /usr/share/wine "$root/usr/share/wine"
  "${sudo_cmd[@]}" ln -sf /usr/lib/wine/wineserver64 "$root/usr/lib/wine/wineserver"
  "${sudo_cmd[@]}" ln -s /usr/lib/wine/wineserver64 "$root/bin/wineserver"
  if [[ -n $qemu ]]; then
    printf '#!/bin/sh\nexec %s "$@"\n' "$qemu" | "${sudo_cmd[@]}" tee "$root/usr/lib/wine/wine-preloader" >/dev/null
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$qemu" "$root/usr/lib/wine/wine" | "${sudo_cmd[@]}" tee "$root/bin/wine" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$root/usr/lib/wine/wine-preloader"
  else
    printf '#!/bin/sh\nexec %s "$@"\n' "$root/usr/lib/wine/wine" | "${sudo_cmd[@]}" tee "$root/bin/wine" >/dev/null
  fi
  # A native kernel starts processes through the package's own preloader, if it ships one.
  "${sudo_cmd[@]}" chmod 755 "$root/bin/wine"
  echo "$stamp" | "${sudo_cmd[@]}" tee "$root/.stamp" >/dev/null
fi
