#!/usr/bin/env bash
# The Debian package as a user gets it: lintian checks it, `apt-get install ./<package>.deb`
# installs it into this very system, the installed quenscan scans the virtual scanner through
# the installed Dunmere.ds and Ostrel, a small SANE frontend scans through the installed backend,
# and `apt-get purge` must leave no file of the package behind. All of it happens in a private
# mount namespace whose /usr, /etc and /var are overlays on the real ones, so the real system
# (and every other process on the machine) never sees the package; inside it, apt, dpkg, the
# loader and the run paths work on the real paths. Needs root (CI runs as root) and unshare.
#
# Usage: debian_package_test.sh [PACKAGE_BUILD_DIR]   (default build/package, made by
#        scripts/build.sh package)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/package}" && pwd)
start=$SECONDS
expectedVersion=$(sed -n 's/^project(QuenDriver VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
shopt -s nullglob
debs=("$build"/quen-driver_"$expectedVersion"_*.deb)
if ((${#debs[@]} != 1)); then
  echo "debian_package_test: expected one quen-driver_${expectedVersion}_*.deb in $build (scripts/build.sh package)" >&2
  exit 1
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
if [[ $(id -u) != 0 ]]; then
  echo "debian_package_test: needs root (apt-get install in a private mount namespace)" >&2
  exit 1
fi

work=$build/package-test
rm -rf "$work"
mkdir -p "$work"
failures=0
pass() { echo "  ok   $1"; }
fail() { echo "  FAIL $1" >&2; failures=$((failures + 1)); }

# lintian: no error and no warning (informational tags are allowed).
if lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  pass "lintian finds no error or warning"
else
  fail "lintian: $(grep -E '^[EW]:' "$work/lintian.log" | head -20)"
fi
[[ $version == "$expectedVersion" ]] && pass "package version $version is the project's" ||
  fail "package version $version, project $expectedVersion"

cc -std=c11 -Wall -Wextra -Werror -I"$root" "$root/tests/packaging/sane_backend_check.c" \
  -o "$work/sane_backend_check" -ldl

# The part that runs inside the namespace; it reports through the same ok/FAIL lines.
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1 deb=$2 version=$3
failures=0
pass() { echo "  ok   $1"; }
fail() { echo "  FAIL $1" >&2; failures=$((failures + 1)); }
for dir in usr etc var; do
  mkdir -p "$work/overlay/$dir-upper" "$work/overlay/$dir-work"
  mount -t overlay "overlay-$dir" \
    -o "lowerdir=/$dir,upperdir=$work/overlay/$dir-upper,workdir=$work/overlay/$dir-work" "/$dir"
done
export DEBIAN_FRONTEND=noninteractive
unset LD_LIBRARY_PATH
# The source's single-instance lock lives here: other scans on the machine are not ours.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

if apt-get install -y -q --no-install-recommends "$deb" >"$work/apt-install.log" 2>&1; then
  pass "apt-get install ./$(basename "$deb")"
else
  fail "apt-get install: $(tail -5 "$work/apt-install.log")"
  exit 1
fi
dpkg-query -L quen-driver | sort >"$work/files.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for file in /usr/bin/quenscan /usr/lib/twain/dunmere/Dunmere.ds \
  "/usr/lib/$multiarch/quen-driver/libOstrel.so.1" "/usr/lib/$multiarch/sane/libsane-dunmere.so.1" \
  /etc/sane.d/dunmere.conf /etc/sane.d/dll.d/dunmere /usr/lib/udev/rules.d/70-quen-scanners.rules \
  /usr/lib/udev/quen-scanner-ids /usr/share/man/man1/quenscan.1.gz \
  /usr/share/doc/quen-driver/copyright /usr/share/doc/quen-driver/README.md; do
  [[ -e $file ]] && pass "installed $file" || fail "not installed: $file"
done
soname=$(objdump -p "/usr/lib/$multiarch/quen-driver/libOstrel.so.1" | awk '$1 == "SONAME" { print $2 }')
[[ $soname == libOstrel.so.1 ]] && pass "the I/O library's soname is $soname" || fail "soname '$soname'"
grep -q '/usr/lib/udev/quen-scanner-ids' /usr/lib/udev/rules.d/70-quen-scanners.rules &&
  pass "the udev rule calls the installed helper" || fail "the udev rule names no installed helper"

got=$(quenscan --version)
[[ $got == "quenscan $version" ]] && pass "quenscan --version: $got" || fail "quenscan --version: $got"
export QUEN_SYSTEM_ROOT=$work/system-root
if QUEN_VIRTUAL_SCANNER="QuenScan M3" quenscan -L </dev/null >"$work/list.log" 2>&1 &&
  grep -q "QuenScan M3" "$work/list.log"; then
  pass "the installed quenscan lists the virtual scanner through the installed Ostrel"
else
  fail "quenscan -L: $(cat "$work/list.log")"
fi
if quenscan --virtual "QuenScan M3" --calibrate </dev/null >"$work/calibrate.log" 2>&1 &&
  quenscan --virtual "QuenScan M3" --frame 0 0 3.5 2.2 -o "$work/card.png" </dev/null \
    >"$work/scan.log" 2>&1 && [[ $(head -c 8 "$work/card.png" | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]]; then
  pass "the installed quenscan scans through /usr/lib/twain/dunmere/Dunmere.ds ($(stat -c %s "$work/card.png") bytes of PNG)"
else
  fail "scan with the installed quenscan: $(cat "$work/calibrate.log" "$work/scan.log" 2>/dev/null)"
fi
export QUEN_SYSTEM_ROOT=$work/sane-root
if QUEN_VIRTUAL_SCANNER="QuenScan M3" QUEN_VIRTUAL_SHEET=calibration-card,sample-card \
  "$work/sane_backend_check" "/usr/lib/$multiarch/sane/libsane-dunmere.so.1" dunmere \
  "$work/sane-page.pnm" >"$work/sane.log" 2>&1; then
  pass "the installed SANE backend scans: $(tail -1 "$work/sane.log")"
else
  fail "scan through the installed SANE backend: $(cat "$work/sane.log")"
fi

if apt-get purge -y -q quen-driver >"$work/apt-purge.log" 2>&1; then
  pass "apt-get purge quen-driver"
else
  fail "apt-get purge: $(tail -5 "$work/apt-purge.log")"
fi
[[ $(dpkg-query -W -f='${db:Status-Status}' quen-driver 2>/dev/null || echo not-installed) == not-installed ]] &&
  pass "dpkg knows the package no more" || fail "dpkg still knows quen-driver"
# Every path of the package is gone, but for folders that other packages share.
left=0
while IFS= read -r path; do
  [[ -e $path || -L $path ]] || continue
  if [[ -d $path && ! -L $path ]] && [[ -n $(dpkg-query -S "$path" 2>/dev/null) ]]; then continue; fi
  fail "left after purge: $path"
  left=1
done <"$work/files.txt"
((left)) || pass "purge leaves no file of the package ($(wc -l <"$work/files.txt") paths checked)"
exit $((failures > 0))
INSIDE

rc=0
unshare --mount --propagation private bash "$work/inside.sh" "$work" "$deb" "$version" || rc=$?
((rc == 0)) || failures=$((failures + 1))
if ((failures)); then
  echo "debian_package_test: $failures failed" >&2
  exit 1
fi
echo "debian_package_test: all passed in $((SECONDS - start)) s"
