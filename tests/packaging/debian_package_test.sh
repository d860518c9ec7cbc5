#!/usr/bin/env bash
# The Debian packages as a user gets them: lintian checks both, `apt-get install ./<package>.deb`
# installs the product quen-driver alone into this very system, where the virtual scanner, asked
# for, is refused with a clear message; then the virtual scanner's package quen-driver-virtual
# joins it, the installed quenscan scans the virtual scanner through the installed Dunmere.ds and
# Ostrel, a small SANE frontend scans through the installed backend, and `apt-get purge` of both
# must leave no file of either behind. All of it happens in a private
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
virtualDebs=("$build"/quen-driver-virtual_"$expectedVersion"_*.deb)
if ((${#debs[@]} != 1 || ${#virtualDebs[@]} != 1)); then
  echo "debian_package_test: expected one quen-driver_${expectedVersion}_*.deb and one" \
    "quen-driver-virtual_${expectedVersion}_*.deb in $build (scripts/build.sh package)" >&2
  exit 1
fi
deb=${debs[0]} virtualDeb=${virtualDebs[0]}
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
if lintian --fail-on error,warning "$deb" "$virtualDeb" >"$work/lintian.log" 2>&1; then
  pass "lintian finds no error or warning in either package"
else
  fail "lintian: $(grep -E '^[EW]:' "$work/lintian.log" | head -20)"
fi
[[ $version == "$expectedVersion" ]] && pass "package version $version is the project's" ||
  fail "package version $version, project $expectedVersion"
# The virtual scanner only works with the I/O library of its own build.
virtualDepends=$(dpkg-deb -f "$virtualDeb" Depends)
[[ $(dpkg-deb -f "$virtualDeb" Version) == "$version" && $virtualDepends == *"quen-driver (= $version)"* ]] &&
  pass "quen-driver-virtual $version depends on quen-driver (= $version)" ||
  fail "quen-driver-virtual: version $(dpkg-deb -f "$virtualDeb" Version), Depends: $virtualDepends"
if dpkg-deb -c "$deb" | grep -q OstrelVirtual; then
  fail "quen-driver carries the virtual scanner: $(dpkg-deb -c "$deb" | grep OstrelVirtual)"
else
  pass "quen-driver carries no virtual scanner"
fi

cc -std=c11 -Wall -Wextra -Werror -I"$root" "$root/tests/packaging/sane_backend_check.c" \
  -o "$work/sane_backend_check" -ldl

# The part that runs inside the namespace; it reports through the same ok/FAIL lines.
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1 deb=$2 virtualDeb=$3 version=$4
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

# apt-get install ./FILE installs into this system; stops the test when it fails.
aptInstall() {
  if apt-get install -y -q --no-install-recommends "$1" >"$work/apt-install.log" 2>&1; then
    pass "apt-get install ./$(basename "$1")"
  else
    fail "apt-get install ./$(basename "$1"): $(tail -5 "$work/apt-install.log")"
    exit 1
  fi
}

aptInstall "$deb"
dpkg-query -L quen-driver | sort >"$work/files.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
privateDir=/usr/lib/$multiarch/quen-driver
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

# The product alone: the virtual scanner, asked for, is named as missing, and no device listed.
[[ ! -e $privateDir/libOstrelVirtual.so ]] && pass "quen-driver alone installs no virtual scanner" ||
  fail "quen-driver installed $privateDir/libOstrelVirtual.so"
rc=0
QUEN_VIRTUAL_SCANNER="QuenScan M3" quenscan -L </dev/null >"$work/missing.log" 2>&1 || rc=$?
if ((rc < 128)) && grep -q "virtual scanner was asked for.*$privateDir/libOstrelVirtual.so cannot be loaded" \
  "$work/missing.log" && ! grep -q "QuenScan M3" "$work/missing.log"; then
  pass "without quen-driver-virtual, quenscan -L names the missing module (exit $rc)"
else
  fail "quenscan -L without the virtual scanner, exit $rc: $(cat "$work/missing.log")"
fi

aptInstall "$virtualDeb"
dpkg-query -L quen-driver-virtual | sort >>"$work/files.txt"
[[ -f $privateDir/libOstrelVirtual.so ]] && pass "installed $privateDir/libOstrelVirtual.so" ||
  fail "not installed: $privateDir/libOstrelVirtual.so"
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

if apt-get purge -y -q quen-driver quen-driver-virtual >"$work/apt-purge.log" 2>&1; then
  pass "apt-get purge quen-driver quen-driver-virtual"
else
  fail "apt-get purge: $(tail -5 "$work/apt-purge.log")"
fi
for package in quen-driver quen-driver-virtual; do
  [[ $(dpkg-query -W -f='${db:Status-Status}' $package 2>/dev/null || echo not-installed) == not-installed ]] &&
    pass "dpkg knows $package no more" || fail "dpkg still knows $package"
done
# Every path of the packages is gone, but for folders that other packages share.
left=0
while IFS= read -r path; do
  [[ -e $path || -L $path ]] || continue
  if [[ -d $path && ! -L $path ]] && [[ -n $(dpkg-query -S "$path" 2>/dev/null) ]]; then continue; fi
  fail "left after purge: $path"
  left=1
done < <(sort -u "$work/files.txt")
((left)) || pass "purge leaves no file of the packages ($(sort -u "$work/files.txt" | wc -l) paths checked)"
exit $((failures > 0))
INSIDE

rc=0
unshare --mount --propagation private bash "$work/inside.sh" "$work" "$deb" "$virtualDeb" "$version" || rc=$?
((rc == 0)) || failures=$((failures + 1))
if ((failures)); then
  echo "debian_package_test: $failures failed" >&2
  exit 1
fi
echo "debian_package_test: all passed in $((SECONDS - start)) s"
